// Start-up failure and what survives a restart.
import assert from "node:assert/strict";
import { mkdtemp, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";

import { hostBinary, makeUserFolders, runProcess, startHost, userEnv, waitFor } from "./harness/host.mjs";

// The interface shows its window itself once it has started; a second launch
// shows it in any case.
async function showMain(host) {
  await host.launchAgain([]);
  await waitFor(() => host.execute("return document.visibilityState === 'visible'"), { what: "main shown" });
}

const newFolders = async () => makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));

test("a failure while building the application context exits with status 101 and says so", async () => {
  const folders = await newFolders();
  const result = await runProcess(hostBinary, [], { env: userEnv(folders, { PENNOVA_FAULT_CONTEXT: "1" }) });
  assert.equal(result.code, 101);
  const lines = result.stderr.trim().split("\n");
  assert.equal(lines.length, 1);
  assert.equal(lines[0], "failed to build the application: context fault switch is on");
});

test("window size and position survive a restart", async () => {
  const folders = await newFolders();
  let host = await startHost({ folders });
  try {
    await showMain(host);
    const id = await host.mainWindowId();
    await host.run("xdotool", ["windowsize", id, "1000", "700"]);
    await host.run("xdotool", ["windowmove", id, "120", "90"]);
    // The page fills the window below the menu bar.
    await waitFor(() => host.execute("return innerWidth === 1000 && innerHeight > 650"), { what: "the resize" });
    const stateFile = path.join(host.appData, ".window-state.json");
    // The size and the move may be saved apart: wait for both.
    const saved = await waitFor(
      async () => {
        const state = JSON.parse(await readFile(stateFile, "utf8"));
        return state.main?.width === 1000 && state.main.x === 120 && state.main.y === 90 ? state : null;
      },
      { what: "the window state file" },
    );
    assert.equal(saved.main.height, 700);
    await host.stop({ keepFolders: true });

    host = await startHost({ folders });
    await showMain(host);
    assert.equal(await host.execute("return innerWidth"), 1000);
    const geometry = (await host.run("xdotool", ["getwindowgeometry", await host.mainWindowId()])).stdout;
    assert.match(geometry, /Position: 120,90 /);
    assert.match(geometry, /Geometry: 1000x700/);
  } finally {
    await host.stop();
  }
});
