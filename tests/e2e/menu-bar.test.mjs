// The menu bar in the real host, driven with real input (xdotool): its
// shortcuts and clicks reach the page of the active window as the event
// "menu-bar:action", and the page's marks reach the menu.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { newWindowShown, shownWindows, sleep, startHost, waitFor } from "./harness/host.mjs";

describe("menu bar", () => {
  let host;
  let windowId;
  before(async () => {
    host = await startHost();
    await host.invoke("plugin:window|show", { label: "main" });
    await host.executeAsync(`const done = arguments[0];
      window.__menuEvents = [];
      window.__PENNOVA__.event.listen("menu-bar:action", (e) => window.__menuEvents.push(e.payload)).then(() => done());`);
    windowId = await host.mainWindowId();
    await host.run("xdotool", ["windowactivate", "--sync", windowId]);
    await host.run("xdotool", ["windowfocus", "--sync", windowId]);
  });
  after(async () => {
    await host?.stop();
  });

  const events = () => host.execute("return window.__menuEvents.splice(0)");
  // The marks as the page would push them (the signed-out screen disables the
  // note actions).
  const enable = (...ids) =>
    host.invoke("sync_menu_state", { payload: { actions: ids.map((id) => ({ id, enabled: true, checked: false })) } });

  test("Ctrl+N reaches the page as the action note.create", async () => {
    await enable("note.create");
    await host.run("xdotool", ["key", "--clearmodifiers", "ctrl+n"]);
    assert.deepEqual(await waitFor(async () => (await events()).at(0), { what: "the menu event" }), { id: "note.create" });
  });

  test("a disabled item's shortcut sends nothing until the page enables it", async () => {
    await host.invoke("sync_menu_state", { payload: { actions: [["note.replace", false, false]] } });
    await host.run("xdotool", ["key", "--clearmodifiers", "ctrl+shift+f"]);
    // The behaviour under test is that nothing is sent: a late event is
    // given this long to arrive before the events are read.
    await sleep(400);
    assert.deepEqual(await events(), []);
    assert.deepEqual(
      await host.invoke("sync_menu_state", { payload: { actions: [{ id: "note.replace", enabled: true, checked: false }] } }),
      { ok: true, value: null },
    );
    await host.run("xdotool", ["key", "--clearmodifiers", "ctrl+shift+f"]);
    assert.deepEqual(await waitFor(async () => (await events()).at(0), { what: "the menu event" }), { id: "note.replace" });
  });

  // WebKit hands the page its keys one at a time; a shortcut that acted at
  // once would reach the page before the last letters and close the note
  // without them.
  test("Ctrl+W typed right after letters reaches the page after every letter", async () => {
    await enable("note.close-active");
    await host.execute(`
      const box = document.createElement("textarea");
      box.id = "menu-probe";
      box.style.cssText = "position:fixed;top:80px;left:80px;width:300px;height:80px;z-index:9999";
      document.body.append(box);
      window.__keyOrder = [];
      box.addEventListener("keydown", (e) => { if (e.key.length === 1 && !e.ctrlKey) window.__keyOrder.push(e.key); });
      window.__PENNOVA__.event.listen("menu-bar:action", (e) => window.__keyOrder.push("action " + e.payload.id));
      box.focus();
      return true;`);
    const letters = "abcdefghijklmnopqrst";
    for (let round = 0; round < 3; round++) {
      await host.execute(
        "window.__keyOrder.length = 0; const b = document.getElementById('menu-probe'); b.value = ''; b.focus(); return true",
      );
      await host.run("xdotool", ["type", "--delay", "1", letters]);
      await host.run("xdotool", ["key", "--clearmodifiers", "ctrl+w"]);
      const order = await waitFor(
        async () => {
          const seen = await host.execute("return window.__keyOrder.slice()");
          return seen.includes("action note.close-active") && seen.length > letters.length ? seen : null;
        },
        { what: "the letters and the action" },
      );
      assert.deepEqual(order, [...letters, "action note.close-active"], `round ${round + 1}`);
    }
    await events();
    await host.execute("document.getElementById('menu-probe').remove(); return true");
  });

  test("a click on New Note in the Note menu reaches the active window", async () => {
    await enable("note.create");
    const geometry = await host.run("xdotool", ["getwindowgeometry", "--shell", windowId]);
    const pos = Object.fromEntries(
      geometry.stdout
        .trim()
        .split("\n")
        .map((l) => l.split("=")),
    );
    // The bar's second menu ("Note") sits right of the application's menu.
    const before = await shownWindows(host);
    await host.run("xdotool", ["mousemove", "--sync", String(Number(pos.X) + 95), String(Number(pos.Y) + 12), "click", "1"]);
    await newWindowShown(host, before, "the Note menu");
    // "New Note", the menu's first item, just below the bar.
    await host.run("xdotool", ["mousemove", "--sync", String(Number(pos.X) + 140), String(Number(pos.Y) + 45), "click", "1"]);
    assert.deepEqual(await waitFor(async () => (await events()).at(0), { what: "the menu event" }), { id: "note.create" });
  });

  test("a bad payload is refused with the argument error", async () => {
    const answer = await host.invoke("sync_menu_state", { payload: { actions: [{ id: "note.create" }] } });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /sync_menu_state/);
  });
});
