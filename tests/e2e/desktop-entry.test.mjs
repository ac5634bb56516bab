// The handler of pennova: links that scripts/install-desktop-entry.sh
// registers: its Exec line follows the desktop-entry format whatever the
// program's path, and a link opened with xdg-open on a desktop that is
// neither GNOME nor KDE (no desktop variables: xdg-open's generic path, which
// splits Exec at blanks and removes no quotes) reaches the running program.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { installBrowserStandIn, withoutDesktop } from "./harness/browser-stand-in.mjs";
import { hostBinary, repoRoot, runProcess, startHost, waitFor } from "./harness/host.mjs";
import { authorizeRequest, pointHostAtService, startService } from "./harness/service.mjs";

const installScript = path.join(repoRoot, "scripts", "install-desktop-entry.sh");
const link = "pennova://oauth/callback?code=c0de&state=s7a7e";

// A user of their own: data and config folders, no desktop, a display name
// set (xdg-open opens nothing without one; no display is reached here).
async function makeUser() {
  const root = await mkdtemp(path.join(tmpdir(), "pennova-desktop-entry-"));
  const env = withoutDesktop({
    PATH: process.env.PATH,
    HOME: root,
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    DISPLAY: ":999",
  });
  return { root, env };
}

async function install(user, program) {
  const run = await runProcess("bash", [installScript, program], { env: user.env });
  assert.equal(run.code, 0, run.stderr);
  const entry = path.join(user.env.XDG_DATA_HOME, "applications", "co.kavri.pennova.desktop");
  return { entry, text: await readFile(entry, "utf8") };
}

// A program at `program` that writes the arguments it was started with.
async function recordingProgram(program, log) {
  await mkdir(path.dirname(program), { recursive: true });
  await writeFile(program, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done > '${log.replaceAll("'", "'\\''")}'\n`);
  await chmod(program, 0o755);
}

async function argumentsRecorded(log) {
  return waitFor(
    async () => {
      const text = await readFile(log, "utf8").catch(() => null);
      return text === null ? null : text.split("\n").filter(Boolean);
    },
    { timeout: 10000, what: `the program's arguments in ${log}` },
  );
}

describe("the desktop entry's Exec line", () => {
  const cases = [
    { name: "a plain path", folder: "build", exec: (p) => p, launchers: ["gio", "xdg-open"] },
    { name: "a path with a blank", folder: "my builds", exec: (p) => `"${p}"`, launchers: ["gio"] },
    {
      name: "a path with characters the format reserves",
      folder: `it's $HOME "quoted"`,
      // In quotes: \" and \$, each backslash written twice in the string.
      exec: (p) => `"${p.replaceAll('"', '\\\\"').replaceAll("$", "\\\\$")}"`,
      launchers: ["gio"],
    },
  ];
  for (const c of cases) {
    test(`${c.name}: written by the format's rules and started with the link as its one argument`, async () => {
      const user = await makeUser();
      try {
        const program = path.join(user.root, c.folder, "pennova");
        const log = path.join(user.root, "arguments.txt");
        await recordingProgram(program, log);
        const { entry, text } = await install(user, program);
        assert.match(text, /^Exec=.* %u$/m);
        assert.equal(/^Exec=(.*) %u$/m.exec(text)[1], c.exec(program));
        const valid = await runProcess("desktop-file-validate", [entry]);
        assert.equal(valid.code, 0, valid.stdout + valid.stderr);
        for (const launcher of c.launchers) {
          await rm(log, { force: true });
          // GIO reads the entry as the format says; xdg-open outside GNOME and
          // KDE runs its first word as the program.
          const started =
            launcher === "gio"
              ? await runProcess("gio", ["launch", entry, link], { env: user.env })
              : await runProcess("xdg-open", [link], { env: user.env });
          assert.equal(started.code, 0, `${launcher}: ${started.stderr}`);
          assert.deepEqual(await argumentsRecorded(log), [link], launcher);
        }
      } finally {
        await rm(user.root, { recursive: true, force: true });
      }
    });
  }
});

describe("signing in through xdg-open without a desktop", () => {
  let service;
  let host;
  before(async () => {
    service = await startService();
    host = await startHost();
    await pointHostAtService(host, service.origin);
  });
  after(async () => {
    await host?.stop();
    await service?.stop();
  });

  test("the browser hands the service's pennova: redirect to xdg-open, which reaches the running program", async () => {
    // The browser first (it names the user's web browser), then the program
    // as the handler of pennova: links, as scripts/run.sh installs it.
    const browser = await installBrowserStandIn(host.folders, { email: "generic@example.org", handOver: "xdg-open" });
    const installed = await runProcess("bash", [installScript], { env: withoutDesktop(host.sessionEnv()) });
    assert.equal(installed.code, 0, installed.stderr);
    const entry = await readFile(path.join(host.folders.data, "applications", "co.kavri.pennova.desktop"), "utf8");
    assert.match(entry, new RegExp(`^Exec=${hostBinary.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")} %u$`, "m"));

    await host.executeAsync(`const done = arguments[0]; window.__links = [];
      window.__PENNOVA__.event.listen("deep-link://new-url", (e) => window.__links.push(...e.payload)).then(() => done());`);
    const { url: authorizeHref, state } = authorizeRequest(service.origin);
    assert.deepEqual(await host.invoke("plugin:opener|open_url", { url: authorizeHref }), { ok: true, value: null });

    const [received] = await waitFor(() => host.execute("return window.__links.length ? window.__links : null"), {
      timeout: 20000,
      what: "the callback deep link",
    }).catch(async (error) => {
      throw new Error(`${error.message}; the browser did: ${JSON.stringify(await browser.visits())}`);
    });
    const callback = new URL(received);
    assert.equal(`${callback.protocol}//${callback.host}${callback.pathname}`, "pennova://oauth/callback");
    assert.equal(callback.searchParams.get("state"), state);
    const visit = await browser.firstVisit();
    assert.deepEqual({ callback: visit.callback, handedOver: visit.handedOver }, { callback: received, handedOver: true });
  });
});
