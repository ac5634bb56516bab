// The web interface in the real desktop host under Xvfb: it knows it runs in
// the host on Linux, the hidden main window shows itself once the session has
// been read, closing it only hides it, the stored theme is painted in light
// and dark, and presses on the top strip ask the host to move the window.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { pixelStats } from "../kit-page/harness.mjs";
import { pageOffsetInWindow, repoRoot, startHost, waitFor } from "./harness/host.mjs";

const shotDir = path.join(repoRoot, "build", "web-screenshots");
const win = (host, command, args = {}) => host.invoke(`plugin:window|${command}`, args);
const visible = async (host) => (await win(host, "is_visible", { label: "main" })).value;

async function mainWindowId(host) {
  const found = await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"]);
  const id = found.stdout.split("\n").find(Boolean);
  assert.ok(id, "the main window is on screen");
  return id;
}

// Waits until the page at `address` has rendered its first screen.
async function rendered(host, slot) {
  await waitFor(
    () =>
      host.execute(
        "return Boolean(window.__PENNOVA__) && !document.getElementById('startup-shell') && document.querySelector(arguments[0]) !== null",
        `[data-slot="${slot}"]`,
      ),
    { what: `the ${slot} screen` },
  );
}

async function open(host, address, slot) {
  // A mark on the old page tells it apart from the new one.
  await host.execute("window.__leaving = true; location.replace(arguments[0])", address);
  await waitFor(() => host.execute("return window.__leaving !== true"), { what: `the page at ${address}` });
  await rendered(host, slot);
}

describe("the interface in the desktop host", () => {
  let host;
  before(async () => {
    host = await startHost();
    await waitFor(() => host.execute("return !document.getElementById('startup-shell')"), { what: "the first render" });
  });
  after(async () => {
    await host?.stop();
  });

  it("shows the hidden main window once the session has been read", async () => {
    await waitFor(() => visible(host), { what: "the main window to show" });
    // Every new page shows its window again: the host never does.
    await win(host, "hide", { label: "main" });
    assert.equal(await visible(host), false);
    await open(host, "/?orgId=o1", "sign-in-screen");
    await waitFor(() => visible(host), { what: "the reloaded page to show its window" });
  });

  it("knows it runs in the desktop host on Linux: a drag on the top strip moves the window", async () => {
    await open(host, "/", "sign-in-screen");
    await win(host, "show", { label: "main" });
    await waitFor(() => visible(host), { what: "the main window to show" });
    const position = async () => (await win(host, "outer_position", { label: "main" })).value;
    // Real pointer input: a press below the top strip, away from the edges,
    // leaves the window where it is; a press on the strip drags it along.
    const offset = await pageOffsetInWindow(host);
    // Each step of the drag is made once the one before has been handled: the
    // page saw the pointer there (its last pointer event, page coordinates),
    // or, once the host moves the window, the window stands where the pointer
    // took it.
    // Every pointer event the page saw, in order: a press on the strip can be followed at once by
    // the engine's own move at the window's edge when the host starts moving the window, so a
    // step looks at everything seen since it was made, not only the last event.
    const seen = () =>
      host.execute(`if (!window.__pointerSeen) {
          window.__pointerSeen = [];
          for (const kind of ["pointermove", "pointerdown", "pointerup"])
            addEventListener(kind, (e) => { window.__pointerSeen.push({ kind, x: Math.round(e.clientX), y: Math.round(e.clientY), buttons: e.buttons }); }, true);
        }
        return window.__pointerSeen;`);
    const drag = async (x, y) => {
      await seen();
      const id = await mainWindowId(host);
      const from = await position();
      for (const [args, kind, dx, dy, buttons] of [
        [["mousemove", "--window", id, String(x + offset.x), String(y + offset.y)], "pointermove", 0, 0, 0],
        [["mousedown", "1"], "pointerdown", 0, 0, 1],
        [["mousemove_relative", "--", "40", "30"], "pointermove", 40, 30, 1],
        [["mousemove_relative", "--", "60", "50"], "pointermove", 100, 80, 1],
        [["mouseup", "1"], "pointerup", 100, 80, 0],
      ]) {
        const before = (await seen()).length;
        await host.run("xdotool", args);
        const want = { kind, x: x + dx, y: y + dy, buttons };
        let last = {};
        await waitFor(
          async () => {
            last = { page: (await seen()).slice(before), window: await position() };
            // (Within a pixel: the page's offset in the window is read in whole pixels.)
            const inPage = last.page.some(
              (page) =>
                page.kind === want.kind &&
                page.buttons === want.buttons &&
                Math.abs(page.x - want.x) <= 1 &&
                Math.abs(page.y - want.y) <= 1,
            );
            const moved = dx !== 0 && last.window.x === from.x + dx && last.window.y === from.y + dy;
            return inPage || moved;
          },
          { what: `${kind} at ${x + dx},${y + dy} in the page, or the window moved by ${dx},${dy}`, shown: () => JSON.stringify(last) },
        );
      }
    };
    const start = await position();
    await drag(400, 300);
    assert.deepEqual(await position(), start);
    await drag(200, 12);
    await waitFor(
      async () => {
        const now = await position();
        return now.x === start.x + 100 && now.y === start.y + 80;
      },
      { what: "the window to follow the drag" },
    );
  });

  it("closing the main window hides it, every time", async () => {
    await open(host, "/?orgId=o1", "sign-in-screen");
    for (let round = 0; round < 2; round++) {
      await win(host, "show", { label: "main" });
      await waitFor(() => visible(host), { what: "the main window to show" });
      assert.deepEqual(await win(host, "close", { label: "main" }), { ok: true, value: null });
      await waitFor(async () => !(await visible(host)), { what: "the main window to hide" });
      assert.deepEqual((await win(host, "get_all_windows")).value, ["main"]);
    }
    await win(host, "show", { label: "main" });
  });

  for (const theme of ["light", "dark"]) {
    it(`paints the stored ${theme} theme`, async () => {
      // The device record decides in the host; local storage paints first.
      const record = JSON.stringify(theme);
      const db = (await host.invoke("plugin:sql|load", { db: "sqlite:notes.db" })).value;
      const saved = await host.invoke("plugin:sql|execute", {
        db,
        query: "UPDATE settings SET value = $1 WHERE type = 'local_settings' AND key = 'theme' AND organization_id = ''",
        values: [record],
      });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      await host.execute("localStorage.setItem('ui-theme', arguments[0])", theme);
      await open(host, "/?orgId=o1", "sign-in-screen");
      await win(host, "show", { label: "main" });
      await waitFor(() => visible(host), { what: "the main window to show" });
      const readTheme = () =>
        host.execute(
          "return [document.documentElement.className, document.documentElement.style.colorScheme, localStorage.getItem('ui-theme')]",
        );
      const state = await waitFor(
        async () => {
          const now = await readTheme();
          return now.every((value) => value === theme) ? now : null;
        },
        { what: `the ${theme} theme applied` },
      ).catch(readTheme);
      assert.deepEqual(state, [theme, theme, theme]);
      mkdirSync(shotDir, { recursive: true });
      const file = path.join(shotDir, `start-page-${theme}.png`);
      const shot = await host.run("import", ["-window", await mainWindowId(host), `PNG24:${file}`]);
      assert.equal(shot.code, 0, shot.stderr);
      const png = readFileSync(file);
      const { luminance } = pixelStats(png);
      if (theme === "dark") assert.ok(luminance < 40, `a dark page, mean luminance ${luminance}`);
      else assert.ok(luminance > 235, `a light page, mean luminance ${luminance}`);
    });
  }
});
