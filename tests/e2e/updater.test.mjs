// Self-update in the real host: a test build of this version finds 1.2.0 on a
// local update server, shows its notices while it downloads and installs the
// signed package, and restarts into the new program, which then asks the
// server as version 1.2.0. (The driver's session ends with the restart, so
// the new program is heard through its own update check.)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { buildPackage, makeKeyPair, manifestPath, signFile, startUpdateServer } from "../update-server/update-server.mjs";
import { hostBinary, repoRoot, startHost, waitFor } from "./harness/host.mjs";

// The programs this file updates between, built beforehand by scripts/test.sh
// (no test builds its own): the test build in build/, which accepts a
// loopback update server named in its environment; the same program as
// version 1.2.0 (the test build's target pennova_next); and the program built
// with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan (the
// tree of the sanitized unit tests). PENNOVA_E2E_NEXT_HOST and
// PENNOVA_E2E_SANITIZED_HOST name other builds of the last two.
function prebuilt(binary, how) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: ${how} (scripts/test.sh builds it)`);
  return binary;
}
function currentHost() {
  const cache = path.join(repoRoot, "build", "CMakeCache.txt");
  const settings = existsSync(cache) ? readFileSync(cache, "utf8") : "";
  const matches = ["PENNOVA_UPDATE_ALLOW_LOOPBACK:BOOL=ON", "PENNOVA_TEST_BUILD:BOOL=ON", "PENNOVA_VERSION_OVERRIDE:STRING=\n"].every(
    (line) => settings.includes(line),
  );
  if (!matches || /^PENNOVA_SANITIZE:BOOL=ON$/m.test(settings)) {
    throw new Error("build/ is not a test build of this version: BUILD_TYPE=RelWithDebInfo PENNOVA_TEST_BUILD=ON scripts/build.sh");
  }
  return prebuilt(hostBinary, "BUILD_TYPE=RelWithDebInfo PENNOVA_TEST_BUILD=ON scripts/build.sh");
}
const nextHost = () =>
  prebuilt(
    process.env.PENNOVA_E2E_NEXT_HOST || path.join(repoRoot, "build", "next-version", "pennova"),
    "cmake --build build --target pennova_next",
  );
const sanitizedHost = () =>
  prebuilt(
    process.env.PENNOVA_E2E_SANITIZED_HOST || path.join(repoRoot, "build-asan", "pennova"),
    "cmake --build build-asan --target pennova",
  );
// The host ends through exit() while GTK, WebKit and fontconfig still hold
// their one-time allocations, so a leak report there would be theirs: here
// only memory errors and undefined behaviour count (the sanitized unit tests
// of scripts/test.sh check leaks too).
const sanitizerEnv = {
  ASAN_OPTIONS: "detect_leaks=0",
  UBSAN_OPTIONS: `print_stacktrace=1:suppressions=${path.join(repoRoot, "tests", "sanitizers", "ubsan.supp")}`,
};
const sanitizerReport = /AddressSanitizer|LeakSanitizer|runtime error:/;

const sha256 = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

const pageText = (host) => host.execute("return document.body.textContent");

// Clicks the page's button with this text (the driver cannot click in this build).
const clickButton = (host, label) =>
  host.execute(
    `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
     if (!b) return false; b.click(); return true;`,
    label,
  );

// A new profile updates automatically: its download starts by itself, and the
// download notice replaces "Update 1.2.0 available. Downloading..." within a
// moment, which a check of the page every few hundred milliseconds can miss.
// With automatic updates off the announcement stays and offers "Update". Either
// way the download is under way once this returns.
async function awaitDownloadStart(host, { timeout }) {
  const seen = await waitFor(
    async () => {
      const text = await pageText(host);
      if (text.includes("Downloading update...")) return "downloading";
      if (text.includes("Update 1.2.0 available")) return "announced";
      return null;
    },
    { timeout, what: "the update's announcement or its download" },
  ).catch(async (error) => {
    const text = await pageText(host).catch((reason) => `(unreadable: ${reason.message})`);
    throw new Error(`${error.message}\n--- the page ---\n${text.slice(0, 600)}\n--- host output ---\n${host.output().slice(-4000)}`);
  });
  if (seen === "announced") await clickButton(host, "Update");
  await waitFor(async () => (await pageText(host)).includes("Downloading update..."), { timeout, what: "the download notice" });
}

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
  let keys;

  before(async () => {
    const currentBinary = currentHost();
    nextBinary = nextHost();
    work = mkdtempSync(path.join(tmpdir(), "pennova-update-e2e-"));
    keys = makeKeyPair(path.join(work, "keys"));
    const pkg = buildPackage(nextBinary, path.join(work, "pennova-1.2.0.tar.gz"));
    server = await startUpdateServer({
      version: "1.2.0",
      packageFile: pkg,
      signature: signFile(keys, pkg, { version: "1.2.0" }),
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
    await awaitDownloadStart(host, { timeout: 20_000 });
    await waitFor(async () => (await pageText(host)).includes("Update ready"), { timeout: 30_000, what: "Update ready" });
    assert.equal(
      await host.execute(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Restart")`),
      true,
    );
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

  it("the installed program answers its new version through get_app_metadata", async () => {
    await host.stop();
    host = await startHost({
      binary: installed,
      env: { PENNOVA_UPDATE_ORIGIN: server.origin, PENNOVA_UPDATE_PUBKEY: keys.setting },
    });
    assert.deepEqual(await host.invoke("get_app_metadata"), { ok: true, value: { version: "1.2.0", buildNumber: null } });
  });
});

// Quitting while a download runs: the host stops the updater (cancelling the
// transfer and joining its thread) before it tears the shell down, so the
// download's progress never reaches a destroyed shell. Under the sanitizers a
// late message would be reported as a use after free.
describe("quitting during an update download", { timeout: 300_000 }, () => {
  let work;
  let server;
  let host;
  let binary;

  before(async () => {
    const sanitized = sanitizedHost();
    const nextBinary = nextHost();
    work = mkdtempSync(path.join(tmpdir(), "pennova-update-quit-"));
    const keys = makeKeyPair(path.join(work, "keys"));
    const pkg = buildPackage(nextBinary, path.join(work, "pennova-1.2.0.tar.gz"));
    server = await startUpdateServer({
      version: "1.2.0",
      packageFile: pkg,
      signature: signFile(keys, pkg, { version: "1.2.0" }),
      trickle: { bytes: 64 * 1024, everyMs: 100 }, // a download of several seconds
    });
    mkdirSync(path.join(work, "bin"));
    binary = path.join(work, "bin", "pennova");
    copyFileSync(sanitized, binary);
    host = await startHost({
      binary,
      env: { PENNOVA_UPDATE_ORIGIN: server.origin, PENNOVA_UPDATE_PUBKEY: keys.setting, ...sanitizerEnv },
    });
  });

  after(async () => {
    await host?.stop();
    await server?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("ends cleanly, cancels the download and installs nothing", async () => {
    const before = sha256(binary);
    const pid = processOf(binary);
    // The sanitizer build starts and checks slowly, most of all beside other
    // end-to-end files.
    await awaitDownloadStart(host, { timeout: 90_000 });
    await waitFor(() => server.stats.sent >= 256 * 1024, { timeout: 60_000, what: "progress of the download" });
    // The page asks to quit; the answer never comes, the process ends. The call is made
    // after the driver's reply has gone out, so the driver does not lose its page mid-answer.
    await host.execute(`setTimeout(() => window.__PENNOVA__.core.invoke("plugin:process|exit", { code: 0 }), 50); return true;`);
    await waitFor(
      () => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      },
      { timeout: 60_000, what: "the host to end" },
    );
    assert.doesNotMatch(host.output(), sanitizerReport);
    await waitFor(() => server.stats.aborted === 1, { timeout: 30_000, what: "the server to see the download given up" });
    assert.ok(server.stats.sent < statSync(path.join(work, "pennova-1.2.0.tar.gz")).size);
    assert.equal(sha256(binary), before);
  });
});
