// Local storage survives a restart of the host. The driver's session gives
// its web view a throw-away store, so these runs go without it: the host runs
// as a user starts it, and the test reaches the page of window "main" through
// WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER).
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readdir, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import WebSocket from "ws";

import {
  appId,
  freePort,
  hostBinary,
  killGroup,
  makeUserFolders,
  removeFolders,
  spawnInSession,
  userEnv,
  waitFor,
} from "./harness/host.mjs";

// The host under Xvfb in a private D-Bus session, without the driver.
async function startPlainHost(folders) {
  await mkdir(path.join(folders.root, "run"), { recursive: true, mode: 0o700 });
  const port = await freePort();
  const env = userEnv(folders, { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` });
  const proc = spawnInSession([hostBinary], "1440x900x24", {
    env,
    detached: true,
    stdio: "ignore",
  });
  try {
    const page = await inspectMain(port);
    return { page, stop: async () => (page.close(), killGroup(proc)) };
  } catch (error) {
    await killGroup(proc);
    throw error;
  }
}

// A connection to the inspector of the application's page; `evaluate` runs
// an expression there and answers its value.
async function inspectMain(port) {
  const socketPath = await waitFor(
    async () => {
      const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      return /pennova-app:\/\/localhost\//.test(listing) && listing.match(/\/socket\/\d+\/\d+\/WebPage/)?.[0];
    },
    { timeout: 20000, what: "the inspector's page list" },
  );
  const ws = new WebSocket(`ws://127.0.0.1:${port}${socketPath}`);
  const pending = new Map();
  let target;
  ws.on("message", (data) => {
    const message = JSON.parse(String(data));
    if (message.method === "Target.targetCreated") target = message.params.targetInfo.targetId;
    if (message.method !== "Target.dispatchMessageFromTarget") return;
    const reply = JSON.parse(message.params.message);
    pending.get(reply.id)?.(reply);
    pending.delete(reply.id);
  });
  await new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  });
  await waitFor(() => target, { what: "the page target" });
  let nextId = 0;
  const evaluate = (expression) =>
    new Promise((resolve, reject) => {
      const id = ++nextId;
      pending.set(id, (reply) => {
        const result = reply.result;
        if (!result || result.wasThrown) reject(new Error(`evaluate failed: ${JSON.stringify(reply)}`));
        else resolve(result.result.value);
      });
      const message = JSON.stringify({ id, method: "Runtime.evaluate", params: { expression, returnByValue: true } });
      ws.send(JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: target, message } }));
    });
  await waitFor(() => evaluate("document.readyState === 'complete' && Boolean(window.__PENNOVA__)"), { what: "the start page" });
  return { evaluate, close: () => ws.close() };
}

// Whether a file below `dir` holds `text` (WebKit keeps local storage in
// SQLite as UTF-16).
async function storedOnDisk(dir, text) {
  const needles = [Buffer.from(text, "utf16le"), Buffer.from(text, "utf8")];
  const entries = await readdir(dir, { recursive: true, withFileTypes: true }).catch(() => []);
  for (const entry of entries) {
    if (!entry.isFile()) continue;
    const bytes = await readFile(path.join(entry.parentPath, entry.name)).catch(() => Buffer.alloc(0));
    if (needles.some((needle) => bytes.includes(needle))) return true;
  }
  return false;
}

test("local storage survives a restart of the host", async () => {
  const folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
  const value = `kept-${process.pid}-${Date.now()}`;
  let host;
  try {
    host = await startPlainHost(folders);
    await host.page.evaluate(`localStorage.setItem('restart-check', ${JSON.stringify(value)}), true`);
    // The store writes in the background; the run ends once the value is on disk.
    await waitFor(() => storedOnDisk(path.join(folders.data, appId, ".webkit"), value), {
      what: "local storage written to the application data folder",
    });
    await host.stop();

    host = await startPlainHost(folders);
    assert.equal(await host.page.evaluate("localStorage.getItem('restart-check')"), value);
  } finally {
    await host?.stop();
    await removeFolders(folders);
  }
});
