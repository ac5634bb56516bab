// Window "main" is created hidden and shown only on the page's request. The
// page asks on its own soon after it starts, so the host's test-only switch
// PENNOVA_TEST_HOLD_FIRST_SHOW holds that first request back.
import assert from "node:assert/strict";
import { test } from "node:test";

import { startHost, waitFor } from "./harness/host.mjs";

async function visibleWindows(host) {
  const found = await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"]);
  return found.stdout.trim().split("\n").filter(Boolean);
}

test("window main is created hidden at 880 x 650 and shown only when the page asks", async () => {
  // The host answers the page's first show request without showing.
  const host = await startHost({ env: { PENNOVA_TEST_HOLD_FIRST_SHOW: "1" } });
  try {
    await waitFor(() => host.output().includes("pennova-test: held show of main"), { what: "the page's show request" });
    assert.equal(await host.execute("return document.visibilityState"), "hidden");
    assert.deepEqual(await visibleWindows(host), []);

    assert.deepEqual(await host.invoke("plugin:window|show"), { ok: true, value: null });
    await waitFor(() => host.execute("return document.visibilityState === 'visible'"), { what: "main shown" });
    // The page fills the window below the menu bar.
    const [width, height] = await host.execute("return [innerWidth, innerHeight]");
    assert.equal(width, 880);
    assert.ok(height > 600 && height < 650, `page height ${height}`);
    const geometry = (await host.run("xdotool", ["getwindowgeometry", await host.mainWindowId()])).stdout;
    assert.match(geometry, /Geometry: 880x650/);
  } finally {
    await host.stop();
  }
});
