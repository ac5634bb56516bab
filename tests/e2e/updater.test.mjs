// Self-update in the real host: a test build of this version finds 1.2.0 on a
// local update server, shows its notices while it downloads and installs the
// signed package, and restarts into the new program, which then asks the
// server as version 1.2.0. (The driver's session ends with the restart, so
// the new program is heard through its own update check.)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { buildPackage, makeKeyPair, manifestPath, signFile, startUpdateServer } from "../update-server/update-server.mjs";
import { repoRoot, startHost, waitFor } from "./harness/host.mjs";

// A host build that accepts a loopback update server named in its environment.
function buildTestHost(name, version) {
  const dir = path.join(repoRoot, "build", "update-e2e", name);
  execFileSync(
    "cmake",
    ["-S", repoRoot, "-B", dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", `-DPENNOVA_VERSION_OVERRIDE=${version}`, "-DPENNOVA_UPDATE_ALLOW_LOOPBACK=ON"],
    { stdio: "ignore" },
  );
  execFileSync("ninja", ["-C", dir, "pennova"], { stdio: "ignore" });
  return path.join(dir, "pennova");
}

const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

const pageText = (host) => host.execute("return document.body.textContent");

// Clicks the page's button with this text (the driver cannot click in this build).
const clickButton = (host, label) =>
  host.execute(
    `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
     if (!b) return false; b.click(); return true;`,
    label,
  );

function processOf(binary) {
  const out = execFileSync("pgrep", ["-f", "-n", binary], { encoding: "utf8" }).trim();
  return Number(out);
}

describe("self-update in the host", { timeout: 300_000 }, () => {
  let work;
  let server;
  let host;
  let installed;
  let nextBinary;

  before(async () => {
    const currentBinary = buildTestHost("current", "");
    nextBinary = buildTestHost("next", "1.2.0");
    work = mkdtempSync(path.join(tmpdir(), "pennova-update-e2e-"));
    const keys = makeKeyPair(path.join(work, "keys"));
    const pkg = buildPackage(nextBinary, path.join(work, "pennova-1.2.0.tar.gz"));
    server = await startUpdateServer({
      version: "1.2.0",
      packageFile: pkg,
      signature: signFile(keys, pkg),
      notes: "Faster search",
      delayMs: 1500, // long enough to see the download notice
    });
    // The update replaces the program it runs from: a copy of our own.
    mkdirSync(path.join(work, "bin"));
    installed = path.join(work, "bin", "pennova");
    copyFileSync(currentBinary, installed);
    host = await startHost({
      binary: installed,
      env: { PENNOVA_UPDATE_ORIGIN: server.origin, PENNOVA_UPDATE_PUBKEY: keys.setting, PENNOVA_CONSOLE: "1" },
    });
  });

  after(async () => {
    await host?.stop();
    await server?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("announces 1.2.0, shows the download and then Update ready", async () => {
    const before = sha256(installed);
    await waitFor(async () => (await pageText(host)).includes("Update 1.2.0 available"), {
      timeout: 20_000,
      what: "the available notice",
    });
    // Automatic updates start by themselves; otherwise the notice offers the button.
    await clickButton(host, "Update");
    await waitFor(async () => (await pageText(host)).includes("Downloading update..."), { what: "the download notice" });
    await waitFor(async () => (await pageText(host)).includes("Update ready"), { timeout: 30_000, what: "Update ready" });
    assert.equal(await host.execute(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Restart")`), true);
    assert.equal(server.hits.get("/packages/pennova-1.2.0.tar.gz"), 1);
    assert.notEqual(sha256(installed), before);
    assert.equal(sha256(installed), sha256(nextBinary));
  });

  it("tells the windows, waits 2 s and restarts into the installed program", async () => {
    const pid = processOf(installed);
    // The running process still maps the program that the update replaced.
    assert.match(readlinkSync(`/proc/${pid}/exe`), / \(deleted\)$/);
    // On the restart notice the page asks the update server once more, which
    // the server counts: proof that the page heard it before the restart.
    await host.execute(
      `window.__PENNOVA__.event.listen("pennova:app-will-restart", () => {
         window.__PENNOVA__.core.invoke("plugin:updater|check", {});
       });`,
    );
    const manifestHits = server.hits.get(manifestPath);
    const clicked = Date.now();
    assert.equal(await clickButton(host, "Restart"), true);
    await waitFor(() => readlinkSync(`/proc/${pid}/exe`) === installed, { timeout: 20_000, what: "the restart" });
    assert.ok(Date.now() - clicked >= 2000, "the restart waits for the windows");
    assert.equal(server.hits.get(manifestPath), manifestHits + 1);
    // The restarted program's own start-up check names its version.
    await waitFor(() => server.agents.includes("Pennova/1.2.0"), { timeout: 30_000, what: "a check by version 1.2.0" });
    assert.deepEqual([...new Set(server.agents)], ["Pennova/0.1.21", "Pennova/1.2.0"]);
  });
});
