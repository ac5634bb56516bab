// The host's shell in the real window: start-up, embedded interface, the
// bridge and its checks, events between windows, the asset protocol, deep
// links, reopen and link handling. One host for the whole file.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { mkdir, symlink, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { installFakeOpener, makeUserFolders, repoRoot, runProcess, sleep, startHost, waitFor } from "./harness/host.mjs";
import { mkdtemp, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";

let host;
let opener;
let server;
let serverHits = [];

before(async () => {
  const folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
  opener = await installFakeOpener(folders);
  host = await startHost({ folders });
  server = createServer((req, res) => {
    serverHits.push(req.url);
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end(
      `<p>remote</p><script>window.webkit.messageHandlers.pennova.postMessage({token: "", command: "get_app_metadata", args: "{}"}).then(() => document.title = "reached", () => document.title = "refused")</script>`,
    );
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
});

after(async () => {
  server?.closeAllConnections();
  server?.close();
  await host?.stop();
});

// The interface may rewrite its address within the application's scheme.
const onAppPage = "location.href.startsWith('pennova-app://localhost/')";

const fetchInPage = (url, init = {}) =>
  host.executeAsync(
    `const [url, init, done] = arguments;
     fetch(url, init).then(async (r) => {
       const bytes = new Uint8Array(await r.arrayBuffer());
       done({ status: r.status, type: r.headers.get("content-type"), range: r.headers.get("content-range"),
              csp: r.headers.get("content-security-policy"), length: bytes.length,
              text: new TextDecoder().decode(bytes) });
     }, (e) => done({ error: String(e) }));`,
    url,
    init,
  );

describe("start-up", () => {
  test("creates the data folder and loads the interface in window main", async () => {
    assert.ok(existsSync(host.appData), "application data folder exists");
    const page = await host.execute("return [location.href, Object.keys(window.__PENNOVA__), Object.keys(window.__PENNOVA__.core).sort()]");
    assert.deepEqual(page, ["pennova-app://localhost/", ["core", "event"], ["channel", "convertFileSrc", "invoke"]]);
  });

  test("route addresses answer the start page and hashed assets answer themselves", async () => {
    const index = await fetchInPage("/index.html");
    assert.equal(index.status, 200);
    assert.match(index.type, /^text\/html/);
    for (const route of ["/focused/abc", "/auth", "/focused/abc/bubble?orgId=o"]) {
      const page = await fetchInPage(route);
      assert.equal(page.status, 200, route);
      assert.equal(page.text, index.text, route);
    }
    const script = /src="(\/assets\/[^"]+\.js)"/.exec(index.text);
    assert.ok(script, "the start page loads a hashed script");
    const asset = await fetchInPage(script[1]);
    assert.equal(asset.status, 200);
    assert.match(asset.type, /^text\/javascript/);
    assert.notEqual(asset.text, index.text);
  });

  test("pages carry a content security policy that admits the start page's inline scripts", async () => {
    const index = await fetchInPage("/index.html");
    assert.match(index.csp, /script-src 'self' 'wasm-unsafe-eval'/);
    assert.match(index.csp, /img-src 'self' asset: data: blob: https:/);
    for (const [, body] of index.text.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)) {
      const hash = createHash("sha256").update(body).digest("base64");
      assert.ok(index.csp.includes(`'sha256-${hash}'`), "inline script hash listed");
    }
    // The policy's refusal is reported as a violation event; the script
    // would have run, or been refused, at the append already.
    const blocked = await host.executeAsync(`const done = arguments[0];
      window.__inlineRan = false;
      document.addEventListener("securitypolicyviolation", (e) => done({ ran: window.__inlineRan, directive: e.effectiveDirective }), { once: true });
      setTimeout(() => done({ ran: window.__inlineRan, directive: "no violation reported within 10 s" }), 10000);
      const s = document.createElement("script"); s.textContent = "window.__inlineRan = true"; document.head.append(s);`);
    assert.equal(blocked.ran, false, "an inline script without its hash does not run");
    assert.match(blocked.directive, /^script-src/, "the refusal is the script policy's");
  });
});

describe("command bridge", () => {
  test("get_app_metadata answers version and null build number, keys in order, extra keys ignored", async () => {
    const text = await host.executeAsync(`const done = arguments[0];
      window.__PENNOVA__.core.invoke("get_app_metadata", { unrelated: 1 }).then((v) => done(JSON.stringify(v)), (e) => done("rejected: " + e));`);
    assert.equal(text, '{"version":"0.1.21","buildNumber":null}');
  });

  const rejections = [
    ["GET_APP_METADATA", "Command GET_APP_METADATA not found"],
    ["plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"],
    ["plugin:window|maximize", "Command plugin:window|maximize not allowed by ACL"],
    ["plugin:webview|set_webview_zoom", "Command plugin:webview|set_webview_zoom not allowed by ACL"],
    ["plugin:tray|new", "Command new not found"],
  ];
  for (const [command, text] of rejections) {
    test(`${command} is rejected with its text`, async () => {
      assert.deepEqual(await host.invoke(command), { ok: false, error: text, type: "string" });
    });
  }

  test("window start_dragging passes the table", async () => {
    const answer = await host.invoke("plugin:window|start_dragging");
    assert.ok(answer.ok || !/not allowed by ACL/.test(answer.error), JSON.stringify(answer));
  });
});

describe("events", () => {
  test("a page event reaches the listeners of a second window until it unlistens", async () => {
    const main = await host.driver.request("GET", host.driver.session("/window"));
    const { handle } = await host.driver.request("POST", host.driver.session("/window/new"), { type: "window" });
    try {
      await host.driver.request("POST", host.driver.session("/window"), { handle });
      await waitFor(() => host.execute("return document.readyState === 'complete' && Boolean(window.__PENNOVA__)"), {
        what: "the second window",
      });
      await host.executeAsync(`const done = arguments[0];
        window.__got = [];
        window.__PENNOVA__.event.listen("notes-sync", (e) => window.__got.push(e)).then((unlisten) => { window.__unlisten = unlisten; done(); });`);
      await host.driver.request("POST", host.driver.session("/window"), { handle: main });
      await host.executeAsync(`const done = arguments[0]; window.__PENNOVA__.event.emit("notes-sync", { noteId: "n1" }).then(done);`);
      await host.driver.request("POST", host.driver.session("/window"), { handle });
      const got = await waitFor(() => host.execute("return window.__got.length ? window.__got : null"), {
        what: "the event in the second window",
      });
      assert.deepEqual(
        got.map((e) => [e.event, e.payload]),
        [["notes-sync", { noteId: "n1" }]],
      );
      // The host handles the page's calls in order: an answer to a call made
      // after the unlisten means the host has taken the unlisten too.
      await host.executeAsync(
        `const done = arguments[0]; window.__unlisten(); window.__PENNOVA__.core.invoke("get_app_metadata").then(() => done(), done);`,
      );
      await host.driver.request("POST", host.driver.session("/window"), { handle: main });
      await host.executeAsync(`const done = arguments[0]; window.__PENNOVA__.event.emit("notes-sync", { noteId: "n2" }).then(done);`);
      // The behaviour under test is that the stopped listener hears nothing:
      // a late delivery is given this long before the count is read.
      await sleep(300);
      await host.driver.request("POST", host.driver.session("/window"), { handle });
      assert.equal(await host.execute("return window.__got.length"), 1);
    } finally {
      await host.driver.request("POST", host.driver.session("/window"), { handle });
      await host.driver.request("DELETE", host.driver.session("/window"));
      await host.driver.request("POST", host.driver.session("/window"), { handle: main });
    }
  });
});

describe("asset protocol", () => {
  const assetFetch = (file, init) =>
    host.executeAsync(
      `const [file, init, done] = arguments;
       fetch(window.__PENNOVA__.core.convertFileSrc(file), init).then(async (r) => done({
         status: r.status, range: r.headers.get("content-range"), text: await r.text() }), (e) => done({ error: String(e) }));`,
      file,
      init ?? {},
    );

  before(async () => {
    const attachments = path.join(host.appData, "attachments");
    await mkdir(path.join(attachments, "deep", "er"), { recursive: true });
    await writeFile(path.join(attachments, "a1.txt"), "0123456789");
    await writeFile(path.join(attachments, "deep", "er", "b 2.txt"), "nested");
    await writeFile(path.join(attachments, ".hidden"), "secret");
    await writeFile(path.join(host.appData, "notes.db"), "database");
    await symlink(path.join(host.appData, "notes.db"), path.join(attachments, "link-to-db.txt"));
  });

  test("serves files below attachments, whole and by range", async () => {
    const attachments = path.join(host.appData, "attachments");
    assert.deepEqual(await assetFetch(path.join(attachments, "a1.txt")), { status: 200, range: null, text: "0123456789" });
    assert.deepEqual(await assetFetch(path.join(attachments, "deep", "er", "b 2.txt")), {
      status: 200,
      range: null,
      text: "nested",
    });
    assert.deepEqual(await assetFetch(path.join(attachments, "a1.txt"), { headers: { Range: "bytes=2-5" } }), {
      status: 206,
      range: "bytes 2-5/10",
      text: "2345",
    });
  });

  for (const [name, file] of /** @type {[string, (dir: string) => string][]} */ ([
    ["notes.db", (d) => path.join(d, "notes.db")],
    ["a hidden file below attachments", (d) => path.join(d, "attachments", ".hidden")],
    ["a link out of attachments", (d) => path.join(d, "attachments", "link-to-db.txt")],
    ["a path climbing out of attachments", (d) => `${d}/attachments/../notes.db`],
    ["a file elsewhere", () => "/etc/hostname"],
  ])) {
    test(`refuses ${name} with 403 and an empty body`, async () => {
      assert.deepEqual(await assetFetch(file(host.appData)), { status: 403, range: null, text: "" });
    });
  }
});

describe("sender checks and navigation", () => {
  test("an about:blank frame cannot call the bridge", async () => {
    const result = await host.executeAsync(`const done = arguments[0];
      const frame = document.createElement("iframe");
      frame.src = "about:blank";
      frame.onload = () => {
        const w = frame.contentWindow;
        const hasApi = Boolean(w.__PENNOVA__);
        w.webkit.messageHandlers.pennova.postMessage({ token: "", command: "get_app_metadata", args: "{}", body: null })
          .then(() => done({ hasApi, reached: true }), (e) => done({ hasApi, error: e.message }));
      };
      document.body.append(frame);`);
    assert.deepEqual(result, { hasApi: false, error: "Command get_app_metadata not allowed from this page" });
  });

  test("the top page without the run's token is refused too", async () => {
    const error = await host.executeAsync(`const done = arguments[0];
      window.webkit.messageHandlers.pennova.postMessage({ token: "guess", command: "get_app_metadata", args: "{}" })
        .then(() => done("reached"), (e) => done(e.message));`);
    assert.equal(error, "Command get_app_metadata not allowed from this page");
  });

  test("an http frame is blocked and a navigation to http goes to the opener, not the window", async () => {
    const base = `http://127.0.0.1:${server.address().port}`;
    serverHits = [];
    await host.execute(`const f = document.createElement("iframe"); f.src = arguments[0]; document.body.append(f);`, `${base}/frame`);
    await host.execute(`setTimeout(() => { location.href = arguments[0]; }, 0);`, `${base}/page`);
    const opened = await waitFor(async () => ((await opener.opened()).includes(`${base}/page`) ? await opener.opened() : null), {
      what: "the opener",
    });
    assert.ok(opened.includes(`${base}/page`));
    // A refused load may pass through a blank page before the start page is back.
    await waitFor(() => host.execute(`return location.href === "pennova-app://localhost/" && Boolean(window.__PENNOVA__)`), {
      what: "the start page",
    });
    assert.ok(!serverHits.includes("/frame"), "the remote frame was never requested");
    assert.equal(await host.execute("return document.title === 'reached'"), false);
  });

  test("a top-level page of another scheme is replaced by the start page", async () => {
    await host.execute(`window.__before = true; setTimeout(() => { location.href = "about:blank"; }, 0);`);
    await waitFor(() => host.execute(`return !window.__before && ${onAppPage} && Boolean(window.__PENNOVA__)`), {
      what: "the start page again",
    });
  });

  test("an external link that opens a new window goes to the system opener", async () => {
    const url = "https://example.com/docs?a=1";
    await host.execute(
      `const a = document.createElement("a"); a.href = arguments[0]; a.target = "_blank"; a.textContent = "x";
      document.body.append(a); a.click(); a.remove();`,
      url,
    );
    await waitFor(async () => (await opener.opened()).includes(url), { what: "the opener" });
    assert.equal(await host.execute("return location.href"), "pennova-app://localhost/");
  });
});

describe("second launches", () => {
  test("a deep link of the application's scheme reaches every window; other schemes are not taken", async () => {
    await host.executeAsync(`const done = arguments[0]; window.__links = [];
      window.__PENNOVA__.event.listen("deep-link://new-url", (e) => window.__links.push(e.payload)).then(() => done());`);
    const url = "pennova://oauth/callback?code=c&state=s";
    const second = await host.launchAgain([url]);
    assert.equal(second.code, 0);
    const links = await waitFor(() => host.execute("return window.__links.length ? window.__links : null"), {
      what: "deep-link://new-url",
    });
    assert.deepEqual(links, [[url]]);
    assert.deepEqual(await host.invoke("plugin:deep-link|get_current"), { ok: true, value: [url] });

    await host.launchAgain(["https://example.com/not-ours"]);
    // The behaviour under test is that the address is not delivered: a late
    // delivery is given this long before the links are read.
    await sleep(300);
    assert.equal(await host.execute("return window.__links.length"), 1);
    assert.deepEqual(await host.invoke("plugin:deep-link|get_current"), { ok: true, value: [url] });
  });

  test("the desktop entry has the system hand pennova: addresses to the running program", async () => {
    const install = await runProcess("bash", [path.join(repoRoot, "scripts", "install-desktop-entry.sh")], {
      env: host.sessionEnv(),
    });
    assert.equal(install.code, 0, install.stderr);
    const entry = await readFile(path.join(host.folders.data, "applications", "co.kavri.pennova.desktop"), "utf8");
    assert.match(entry, /^MimeType=x-scheme-handler\/pennova;$/m);
    // The program's path, quoted only when it needs to be.
    assert.match(entry, /^Exec=(?:"[^"]*\/build\/pennova"|[^\s"]*\/build\/pennova) %u$/m);
    const handler = await host.run("xdg-mime", ["query", "default", "x-scheme-handler/pennova"]);
    assert.equal(handler.stdout.trim(), "co.kavri.pennova.desktop");

    await host.executeAsync(`const done = arguments[0]; window.__opened = [];
      window.__PENNOVA__.event.listen("deep-link://new-url", (e) => window.__opened.push(...e.payload)).then(() => done());`);
    const url = "pennova://oauth/callback?code=g&state=h";
    const open = await host.run("gio", ["open", url]);
    assert.equal(open.code, 0, open.stderr);
    const opened = await waitFor(() => host.execute("return window.__opened.length ? window.__opened : null"), {
      what: "the address from the system",
    });
    assert.deepEqual(opened, [url]);
  });

  const hideMain = async () => {
    const answer = await host.invoke("plugin:window|hide", { label: "main" });
    assert.ok(answer.ok, JSON.stringify(answer));
    await waitFor(() => host.execute("return document.visibilityState === 'hidden'"), { what: "main hidden" });
  };

  test("a plain second launch shows and focuses the hidden main window at 880 x 650", async () => {
    await hideMain();
    const second = await host.launchAgain([]);
    assert.equal(second.code, 0);
    await waitFor(() => host.execute("return document.visibilityState === 'visible'"), { what: "main shown" });
    // The page fills the window below the menu bar.
    assert.deepEqual(await host.execute("return [innerWidth, innerHeight > 600 && innerHeight < 650, document.hasFocus()]"), [
      880,
      true,
      true,
    ]);
    assert.match((await host.run("xdotool", ["getwindowgeometry", await host.mainWindowId()])).stdout, /Geometry: 880x650/);
  });

  test("a second launch while another window is visible leaves main hidden", async () => {
    const main = await host.driver.request("GET", host.driver.session("/window"));
    const { handle } = await host.driver.request("POST", host.driver.session("/window/new"), { type: "window" });
    try {
      await hideMain();
      await host.launchAgain([]);
      // The behaviour under test is that main stays hidden: a late show is
      // given this long before its visibility is read.
      await sleep(500);
      assert.equal(await host.execute("return document.visibilityState"), "hidden");
    } finally {
      await host.driver.request("POST", host.driver.session("/window"), { handle });
      await host.driver.request("DELETE", host.driver.session("/window"));
      await host.driver.request("POST", host.driver.session("/window"), { handle: main });
    }
    await host.launchAgain([]);
    await waitFor(() => host.execute("return document.visibilityState === 'visible'"), { what: "main shown" });
  });

  test("main refuses to shrink below 768 x 400", async () => {
    const id = await host.mainWindowId();
    await host.run("xdotool", ["windowsize", id, "500", "300"]);
    await waitFor(() => host.execute("return innerWidth < 880"), { what: "the resize" });
    assert.deepEqual(await host.execute("return [innerWidth, innerHeight]"), [768, 400]);
  });

  test("takes a screenshot of the window", async () => {
    const png = await host.screenshot();
    assert.equal(png.subarray(1, 4).toString(), "PNG");
  });
});
