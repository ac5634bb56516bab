// Attacks from script in the application's own page, against the real host:
// each is refused, the host stays up, and nothing outside the scopes is
// created, changed or deleted (the home folder holds decoy hidden files that
// are checked after every test).
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { lstat, mkdir, mkdtemp, readdir, readFile, readlink, rename, stat, symlink, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";

import { makeUserFolders, pageOffsetInWindow, startHost, waitFor } from "./harness/host.mjs";
import { showMain } from "./harness/workspace-page.mjs";

let host;
let folders;
let outside;
let baseline;
let openerLog;

// Every entry below `root`: its kind, mode and (for files) a hash of its bytes.
async function snapshot(root) {
  const out = {};
  async function walk(dir) {
    for (const name of (await readdir(dir)).sort()) {
      const full = path.join(dir, name);
      const info = await lstat(full);
      const key = path.relative(root, full);
      if (info.isSymbolicLink()) out[key] = `link ${await readlink(full)}`;
      else if (info.isDirectory()) {
        out[key] = `folder ${info.mode}`;
        await walk(full);
      } else if (info.isFile())
        out[key] = `file ${info.mode} ${createHash("sha256")
          .update(await readFile(full))
          .digest("hex")}`;
      else out[key] = `other ${info.mode}`;
    }
  }
  await walk(root);
  return out;
}

const decoys = {
  ".bashrc": "export DECOY=1\n",
  ".ssh/id_ed25519": "-----BEGIN DECOY KEY-----\n",
  ".config/app/settings.ini": "[decoy]\n",
  ".local/share/keyrings/login.keyring": "decoy",
};

// A stand-in system opener for http(s): it fetches the address itself (only
// loopback ones: the tests never leave this machine) and logs it.
async function installFetchingOpener() {
  const log = path.join(folders.root, "opened.txt");
  const script = path.join(folders.root, "opener.sh");
  await writeFile(
    script,
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\ncase "$1" in http://127.0.0.1:*) curl -s -o /dev/null -A stand-in-opener "$1";; esac\n`,
    { mode: 0o755 },
  );
  const apps = path.join(folders.data, "applications");
  await mkdir(apps, { recursive: true });
  await writeFile(
    path.join(apps, "stand-in-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Stand-in opener\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n`,
  );
  await writeFile(
    path.join(folders.config, "mimeapps.list"),
    `[Default Applications]\n${["http", "https", "mailto"].map((s) => `x-scheme-handler/${s}=stand-in-opener.desktop`).join("\n")}\n`,
  );
  return log;
}

async function opened() {
  try {
    return (await readFile(openerLog, "utf8")).split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

before(async () => {
  folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
  outside = path.join(folders.root, "outside");
  await mkdir(outside);
  await writeFile(path.join(outside, "elsewhere.txt"), "elsewhere");
  for (const [name, text] of Object.entries(decoys)) {
    await mkdir(path.dirname(path.join(folders.home, name)), { recursive: true });
    await writeFile(path.join(folders.home, name), text);
  }
  await mkdir(path.join(folders.home, "Documents"), { recursive: true });
  openerLog = await installFetchingOpener();
  host = await startHost({ folders });
  baseline = { home: await snapshot(folders.home), outside: await snapshot(outside) };
});

after(async () => {
  await host?.stop();
});

// After each attack: the host answers, and nothing outside the scopes moved.
afterEach(async () => {
  const alive = await host.invoke("get_app_metadata");
  assert.equal(alive.ok, true, "the host still answers");
  const now = await snapshot(folders.home);
  for (const name of Object.keys(decoys)) assert.equal(now[name], baseline.home[name], `decoy ${name}`);
  for (const [name, entry] of Object.entries(baseline.home)) {
    if (!name.startsWith("Documents")) assert.equal(now[name], entry, `home entry ${name}`);
  }
  for (const name of Object.keys(now)) {
    if (!name.startsWith("Documents")) assert.ok(name in baseline.home, `nothing new in the home folder: ${name}`);
  }
  assert.deepEqual(await snapshot(outside), baseline.outside);
});

const fs = (command, args) => host.invoke(`plugin:fs|${command}`, args);
const refused = (result) => {
  assert.equal(result.ok, false, JSON.stringify(result));
  return result.error;
};

describe("page script against the file scopes", () => {
  test("a NUL after the home folder neither removes, lists nor opens it", async () => {
    const nul = `${folders.home}/\u0000x`;
    assert.equal(
      refused(await fs("remove", { path: nul, options: { recursive: true } })),
      "invalid args `path`: the path holds a control character",
    );
    assert.equal(refused(await fs("read_dir", { path: nul })), "invalid args `path`: the path holds a control character");
    assert.equal(
      refused(await fs("write_text_file", { path: `${folders.home}/.bashrc\u0000/Documents/a.md`, data: "x" })),
      "invalid args `path`: the path holds a control character",
    );
    assert.equal(
      refused(await host.invoke("plugin:opener|open_path", { path: nul })),
      "Not allowed to open path: the path holds a control character",
    );
    assert.equal(
      refused(await host.invoke("plugin:opener|open_url", { url: "https://example.com/\u0000x" })),
      "Not allowed to open url: the address holds a control character",
    );
    assert.deepEqual(await opened(), []);
  });

  test("a written file keeps permission bits only", async () => {
    const file = path.join(folders.home, "Documents", "mode.sh");
    assert.deepEqual(await fs("write_text_file", { path: file, data: "#!/bin/sh\n", options: { mode: 0o6777 } }), {
      ok: true,
      value: null,
    });
    assert.equal((await stat(file)).mode & 0o7000, 0);
  });

  test("a refusal names the path as given, not where a link leads", async () => {
    await symlink("/proc/self/cwd", path.join(folders.home, "Documents", "here"));
    const given = path.join(folders.home, "Documents", "here", "package.json");
    const error = refused(await fs("read_text_file", { path: given }));
    assert.equal(error, `forbidden path: ${given}`);
    const copy = refused(await fs("copy_file", { fromPath: path.join(folders.home, "Documents", "mode.sh"), toPath: `${outside}/x` }));
    assert.equal(copy, `forbidden path: ${outside}/x`);
  });

  test("a FIFO is refused at once, by the file service and the asset protocol, and later calls go on", async () => {
    execFileSync("mkfifo", [path.join(folders.home, "Documents", "pipe")]);
    const attachments = path.join(host.appData, "attachments");
    await mkdir(attachments, { recursive: true });
    execFileSync("mkfifo", [path.join(attachments, "pipe.mp4")]);
    await writeFile(path.join(attachments, "a.txt"), "attachment");
    assert.match(refused(await fs("read_file", { path: path.join(folders.home, "Documents", "pipe") })), /^failed to read .*pipe: /);
    assert.match(
      refused(await fs("write_text_file", { path: path.join(folders.home, "Documents", "pipe"), data: "x" })),
      /^failed to write /,
    );
    const fetched = await host.executeAsync(
      `const [fifo, file, done] = arguments;
       const get = (p) => fetch(window.__PENNOVA__.core.convertFileSrc(p)).then(async (r) => [r.status, await r.text()]);
       Promise.all([get(fifo), get(file)]).then(done, (e) => done(String(e)));`,
      path.join(attachments, "pipe.mp4"),
      path.join(attachments, "a.txt"),
    );
    assert.deepEqual(fetched, [
      [403, ""],
      [200, "attachment"],
    ]);
    assert.deepEqual(await fs("read_text_file", { path: "attachments/a.txt", options: { baseDir: 14 } }), {
      ok: true,
      value: "attachment",
    });
  });

  test("malformed byte ranges of an asset answer 416", async () => {
    const attachments = path.join(host.appData, "attachments");
    await mkdir(attachments, { recursive: true });
    await writeFile(path.join(attachments, "r.txt"), "0123456789");
    const ranges = ["bytes=1-1-1", "bytes=+1-2", "bytes=3-1", "bytes=x", "bytes=1-2,4-+5", "bytes=10-"];
    const answers = await host.executeAsync(
      `const [file, ranges, done] = arguments;
       Promise.all(ranges.map((r) => fetch(window.__PENNOVA__.core.convertFileSrc(file), { headers: { Range: r } })
         .then(async (res) => [res.status, res.headers.get("content-range"), await res.text()])))
         .then(done, (e) => done(String(e)));`,
      path.join(attachments, "r.txt"),
      ranges,
    );
    assert.deepEqual(
      answers,
      ranges.map(() => [416, "bytes */10", ""]),
    );
  });
});

describe("page script against the opener", () => {
  test("control characters, credentials and mail attachments never reach the handler", async () => {
    const cases = [
      ["https://example.com/\n--new-window file:///etc/passwd", "Not allowed to open url: the address holds a control character"],
      ["https://admin:hunter2@example.com/", "Not allowed to open url: the address carries a user name or password"],
      ["mailto:a@example.com?attach=" + path.join(folders.home, ".ssh", "id_ed25519"), /a mail address may not attach files$/],
    ];
    for (const [url, error] of cases) {
      const result = refused(await host.invoke("plugin:opener|open_url", { url }));
      if (error instanceof RegExp) assert.match(result, error);
      else assert.equal(result, error);
    }
    // A sound address goes through, in its normalised form.
    assert.deepEqual(await host.invoke("plugin:opener|open_url", { url: "mailto:a@example.com?subject=Hi there" }), {
      ok: true,
      value: null,
    });
    await waitFor(async () => (await opened()).length > 0, { what: "the stand-in opener" });
    assert.deepEqual(await opened(), ["mailto:a@example.com?subject=Hi%20there"]);
  });
});

// A page that leaves the program: the remote server hears one request, the
// stand-in opener's, never one of the window's own (a single-use link stays
// usable), and the window stays on its page.
describe("navigation", () => {
  const clickAt = async (selector) => {
    const windowId = await showMain(host);
    const box = await host.execute(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
      selector,
    );
    const offset = await pageOffsetInWindow(host);
    const [x, y] = [Math.round(box.x + offset.x), Math.round(box.y + offset.y)];
    await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", "1"]);
  };
  /** @type {[string, (url: string) => Promise<unknown>][]} */
  const cases = [
    [
      "a link click",
      (url) =>
        host.execute(
          `const a = document.createElement("a"); a.href = arguments[0]; a.textContent = "reset";
           document.body.append(a); a.click(); a.remove();`,
          url,
        ),
    ],
    ["a script setting location.href", (url) => host.execute(`setTimeout(() => { location.href = arguments[0]; }, 0);`, url)],
    [
      "window.open from a click",
      async (url) => {
        await host.execute(
          `const b = document.createElement("button"); b.id = "open-remote"; b.textContent = "open";
           Object.assign(b.style, { position: "fixed", left: "40px", top: "40px", width: "120px", height: "40px", zIndex: 99999 });
           b.onclick = () => { window.open(arguments[0]); b.remove(); };
           document.body.append(b);`,
          url,
        );
        await clickAt("#open-remote");
      },
    ],
  ];
  for (const [name, navigate] of cases) {
    test(`${name} reaches the remote server once, from the opener, never from the window`, async () => {
      const hits = [];
      const server = createServer((req, res) => {
        hits.push({ url: req.url, agent: req.headers["user-agent"] });
        res.writeHead(200, { "Content-Type": "text/html" });
        res.end("<p>spent</p>");
      });
      await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(null)));
      try {
        const token = name.replace(/\W+/g, "-");
        const url = `http://127.0.0.1:${/** @type {import("node:net").AddressInfo} */ (server.address()).port}/single-use?token=${token}`;
        await navigate(url);
        await waitFor(() => hits.length > 0, { what: "the request of the stand-in opener" });
        // The behaviour under test is that no second request comes: one is
        // given this long to arrive before the requests are read.
        await new Promise((resolve) => setTimeout(resolve, 1500));
        assert.deepEqual(hits, [{ url: `/single-use?token=${token}`, agent: "stand-in-opener" }]);
        assert.equal((await opened()).filter((u) => u === url).length, 1);
        assert.equal(await host.execute("return location.href.startsWith('pennova-app://localhost/')"), true);
        // The page goes on loading its own resources.
        assert.equal(
          await host.executeAsync(`const done = arguments[0];
          fetch("pennova-app://localhost/").then((r) => done(r.status), (e) => done(String(e)));`),
          200,
        );
      } finally {
        server.closeAllConnections();
        server.close();
      }
    });
  }
});

describe("second launch", () => {
  test("hands its link to the running program without opening a damaged notes.db", async () => {
    await host.executeAsync(`const done = arguments[0]; window.__links = [];
      window.__PENNOVA__.event.listen("deep-link://new-url", (e) => window.__links.push(...e.payload)).then(() => done());`);
    // The running program keeps its open database; the file under the name
    // a new launch would open is damaged.
    const db = path.join(host.appData, "notes.db");
    const garbage = Buffer.alloc(8192, 0x5a);
    await rename(db, `${db}.live`);
    await writeFile(db, garbage);
    try {
      const url = "pennova://oauth/callback?code=second&state=s";
      const second = await host.launchAgain([url]);
      assert.equal(second.code, 0, second.stderr);
      assert.doesNotMatch(second.stderr, /notes\.db/);
      const links = await waitFor(() => host.execute("return window.__links.length ? window.__links : null"), {
        what: "the link in the running program",
      });
      assert.deepEqual(links, [url]);
      assert.deepEqual(await readFile(db), garbage);
    } finally {
      await rename(`${db}.live`, db);
    }
  });
});
