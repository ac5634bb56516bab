// The window, web-view and process services through the bridge, from the
// page of the real host under Xvfb: a focused window created on an
// application route, its show, hide, focus and keep-above, the cancellable
// close request, and a restart that brings the program back.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { sleep, startHost, waitFor } from "./harness/host.mjs";

const win = (host, command, args = {}) => host.invoke(`plugin:window|${command}`, args);

describe("windows from the page", () => {
  let host;
  before(async () => {
    host = await startHost();
  });
  after(async () => {
    await host?.stop();
  });

  test("create_webview_window opens focused-x on an application route", async () => {
    const created = await host.invoke("plugin:webview|create_webview_window", {
      options: {
        label: "focused-x",
        url: "/focused/x?orgId=org-1",
        title: "Focused note",
        width: 480,
        height: 360,
        minWidth: 320,
        minHeight: 240,
        titleBarStyle: "overlay",
        trafficLightPosition: { x: 14, y: 20 },
        transparent: true,
        x: 120,
        y: 90,
      },
    });
    assert.deepEqual(created, { ok: true, value: null });
    const labels = await win(host, "get_all_windows");
    assert.deepEqual([...labels.value].sort(), ["focused-x", "main"]);
    await waitFor(async () => (await win(host, "is_visible", { label: "focused-x" })).value === true, {
      what: "the focused window to show",
    });
    const position = await win(host, "outer_position", { label: "focused-x" });
    assert.deepEqual(position.value, { x: 120, y: 90 });
    const monitor = await win(host, "current_monitor", { label: "focused-x" });
    assert.deepEqual(monitor.value.size, { width: 1440, height: 900 });
    assert.equal(monitor.value.scaleFactor, 1);
    assert.equal((await win(host, "available_monitors")).value.length, 1);
  });

  test("only focused windows on application pages are created", async () => {
    const refusals = [
      [{ label: "settings", url: "/" }, "only focused windows can be created, not settings"],
      [{ label: "focused-y", url: "https://example.com/" }, "a focused window shows a page of the application, not https://example.com/"],
      [{ label: "focused-x", url: "/focused/x" }, "a window with label focused-x already exists"],
    ];
    for (const [options, error] of refusals) {
      assert.deepEqual(await host.invoke("plugin:webview|create_webview_window", { options }), { ok: false, error, type: "string" });
    }
  });

  test("show, hide, focus and always-on-top act on the window", async () => {
    const label = "focused-x";
    assert.equal((await win(host, "hide", { label })).ok, true);
    assert.equal((await win(host, "is_visible", { label })).value, false);
    assert.equal((await win(host, "show", { label })).ok, true);
    assert.equal((await win(host, "is_visible", { label })).value, true);
    assert.equal((await win(host, "set_focus", { label })).ok, true);
    await waitFor(async () => (await win(host, "is_focused", { label })).value === true, { what: "focus" });

    assert.equal((await win(host, "set_always_on_top", { label, value: true })).ok, true);
    assert.equal((await win(host, "is_always_on_top", { label })).value, true);
    const state = await host.run("sh", ["-c", "xprop -id $(xdotool search --name '^Focused note$' | head -1) _NET_WM_STATE"]);
    assert.match(state.stdout, /_NET_WM_STATE_ABOVE/);
    assert.equal((await win(host, "set_always_on_top", { label, value: false })).ok, true);
    assert.equal((await win(host, "is_always_on_top", { label })).value, false);
    assert.equal((await win(host, "set_visible_on_all_workspaces", { label, value: true })).ok, true);
  });

  test("a close request goes to a listening page, which may keep its window", async () => {
    // Window "main" listens (the application's own page does too, and hides
    // the window): the window stays.
    assert.equal((await win(host, "show", { label: "main" })).ok, true);
    const closed = await host.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.__closeRequests = [];
      window.__PENNOVA__.event.listen("window://close-requested", (event) => {
        window.__closeRequests.push(event.payload);
      }).then(() => window.__PENNOVA__.core.invoke("plugin:window|close", { label: "main" }))
        .then(() => done("closed"), (e) => done(String(e)));`);
    assert.equal(closed, "closed");
    const requests = () => host.execute("return window.__closeRequests");
    const heard = await waitFor(
      async () => {
        const seen = await requests();
        return seen.length ? seen : null;
      },
      {
        what: "the close request in the page",
        shown: async () => JSON.stringify(await requests()),
      },
    );
    assert.deepEqual(heard, [{ label: "main" }]);
    assert.ok((await win(host, "get_all_windows")).value.includes("main"));

    // The focused window's page does not listen: the request closes it.
    assert.equal((await win(host, "close", { label: "focused-x" })).ok, true);
    await waitFor(async () => !(await win(host, "get_all_windows")).value.includes("focused-x"), {
      what: "the focused window to close",
    });

    // destroy closes without asking the page.
    const options = { label: "focused-z", url: "/focused/z" };
    assert.equal((await host.invoke("plugin:webview|create_webview_window", { options })).ok, true);
    assert.equal((await win(host, "destroy", { label: "focused-z" })).ok, true);
    assert.deepEqual((await win(host, "get_all_windows")).value, ["main"]);
  });
});

describe("process restart", () => {
  let host;
  before(async () => {
    host = await startHost();
  });
  after(async () => {
    await host?.stop();
  });

  const busOwner = async () => {
    const r = await host.run("gdbus", [
      "call",
      "--session",
      "--dest",
      "org.freedesktop.DBus",
      "--object-path",
      "/org/freedesktop/DBus",
      "--method",
      "org.freedesktop.DBus.GetNameOwner",
      "co.kavri.pennova",
    ]);
    return r.code === 0 ? r.stdout.trim() : null;
  };

  test("restart brings the program back", async () => {
    const before = await busOwner();
    assert.ok(before, "the program owns its name on the session bus");
    await host.invoke("plugin:window|show", { label: "main" });
    // The page may not hear an answer: the program ends right after it (the
    // 3 s are a bound on the wait for that answer, not a wait for something).
    await Promise.race([host.invoke("plugin:process|restart").catch(() => null), sleep(3000)]);
    const after = await waitFor(
      async () => {
        const owner = await busOwner();
        return owner && owner !== before ? owner : null;
      },
      { timeout: 20000, what: "the restarted program on the session bus" },
    );
    assert.notEqual(after, before);
  });
});
