// Note drag and drop in the real host with real X input: a pointer press, a
// run of small moves and a release (xdotool), as a person drags; WebKit turns
// them into the page's HTML5 drag events. The results are read from notes.db.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import Database from "better-sqlite3";
import { drag, windowOrigin } from "./harness/drag.mjs";
import { pageAtRest, repoRoot, sleep, startHost, waitFor } from "./harness/host.mjs";
import { buildWorkspacePage, injectWorkspace, showMain } from "./harness/workspace-page.mjs";
import { floatingWindows } from "./harness/x-windows.mjs";

const ORG = "e2e-org";
const binary = process.env.PENNOVA_HOST_BINARY || undefined;
const shotDir = path.join(repoRoot, "build", "note-dnd-screenshots");

function query(host, sql, ...args) {
  const db = new Database(path.join(host.appData, "notes.db"), { readonly: true });
  try {
    return db.prepare(sql).all(...args);
  } finally {
    db.close();
  }
}

const folderOf = (host, noteId) => query(host, "SELECT folder_id FROM notes WHERE id = ?", noteId)[0]?.folder_id ?? null;
const focusedSessions = (host) =>
  query(host, "SELECT id, tabs_json FROM window_sessions WHERE organization_id = ? AND kind = 'focused'", ORG).map((row) => ({
    id: row.id,
    tabs: JSON.parse(row.tabs_json),
  }));
const mainTabs = (host) =>
  JSON.parse(query(host, "SELECT tabs_json FROM window_sessions WHERE id = ?", `main-${ORG}`)[0]?.tabs_json ?? "[]");

// Nothing on the page moving (a transition, say), for a picture during a
// drag. Read at once rather than after the page's next frames, as pageAtRest
// does: a script waiting on the page's frames during a drag upsets the later
// drag out of every window.
async function stillDuringDrag(host) {
  let moving = [];
  await waitFor(
    async () =>
      (moving = await host.execute(
        `return document.getAnimations()
           .filter((a) => a.playState === "running" && a.effect && a.effect.getComputedTiming().endTime !== Infinity)
           .map((a) => (a.animationName || a.transitionProperty || "an animation") + " on " + (a.effect.target?.tagName ?? "?"));`,
      )).length === 0,
    { what: "nothing moving on the page during the drag", shown: () => moving.join(", ") },
  );
}

async function seed(host, script, ...args) {
  const result = await host.executeAsync(
    `const done = arguments[arguments.length - 1];
     const page = window.__wsPage;
     (async () => { ${script} })().then(done, (error) => done({ error: String(error) }));`,
    ...args,
  );
  assert.ok(!result?.error, result?.error);
  return result;
}

async function openWorkspace(host, home, theme = "light") {
  await host.driver.navigate(home);
  await waitFor(() => host.execute("return document.readyState === 'complete'"), { what: "the start page" });
  // The page's stored theme would win over the asked one.
  await host.execute('window.localStorage.removeItem("ui-theme")');
  await injectWorkspace(host, `orgId=${ORG}&theme=${theme}`);
  await waitFor(() => host.execute('return Boolean(document.querySelector("[data-slot=left-sidebar]"))'), { what: "the sidebar" });
}

describe("note drag and drop in the real host", () => {
  let host;
  let windowId;
  let home;
  let ids;

  before(async () => {
    buildWorkspacePage();
    mkdirSync(shotDir, { recursive: true });
    host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    home = await host.driver.currentUrl();
    await host.driver.navigate(home);
    await injectWorkspace(host, `orgId=${ORG}&mount=0`);
    ids = await seed(
      host,
      `const org = arguments[0];
       const note = (title) => page.noteService.create({ organizationId: org, title, content: title + " text" });
       const travel = await page.folderService.create({ organizationId: org, title: "Travel" });
       const europe = await page.folderService.create({ organizationId: org, title: "Europe", parentFolderId: travel.id });
       const packing = await note("Packing list");
       const inFolder = await note("Hotel booking");
       const a = await note("Alpha"), b = await note("Bravo"), c = await note("Charlie");
       return { travel: travel.id, europe: europe.id, packing: packing.id, hotel: inFolder.id, a: a.id, b: b.id, c: c.id };`,
      ORG,
    );
    windowId = await showMain(host);
    await openWorkspace(host, home);
  });

  after(async () => {
    if (host) {
      const errors = host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [];
      await host.stop();
      assert.deepEqual(errors, []);
    }
  });

  it("drags a note from the sidebar into a folder, and no drag image stays on screen", async () => {
    await drag(host, windowId, `[data-sidebar-note-id="${ids.packing}"]`, `[data-folder-id="${ids.travel}"] > [role="button"]`, {
      beforeRelease: async () => {
        // While the drag is over the folder: the folder is highlighted and the dragged row faded.
        await waitFor(
          () => host.execute("return Boolean(document.querySelector(arguments[0]))", `[data-folder-id="${ids.travel}"][data-drop-over]`),
          {
            what: "the folder's drop highlight",
          },
        );
        assert.ok(
          await host.execute(
            "return Boolean(document.querySelector(arguments[0]))",
            `[data-sidebar-note-id="${ids.packing}"][data-dragging]`,
          ),
        );
        await stillDuringDrag(host);
        writeFileSync(path.join(shotDir, "dragging-over-folder-light.png"), await host.screenshot());
      },
    });
    await waitFor(() => folderOf(host, ids.packing) === ids.travel, { what: "the note in the folder in notes.db" });
    // The folder opens and shows the note inside it.
    await waitFor(
      () =>
        host.execute(
          "return Boolean(document.querySelector(arguments[0]))",
          `[data-folder-id="${ids.travel}"] [data-sidebar-note-id="${ids.packing}"]`,
        ),
      { what: "the note's row inside the opened folder" },
    );
    // The drop is finished: the drag image that followed the pointer is gone
    // (a drop finished with more than one action leaves it floating for good).
    let floating = [];
    await waitFor(
      async () => {
        floating = await floatingWindows(host);
        return floating.length === 0;
      },
      { timeout: 5000, what: "no floating window left after the drop" },
    ).catch((error) => {
      error.message += `: ${JSON.stringify(floating)}`;
      throw error;
    });
    assert.doesNotMatch(host.output(), /gdk_drop_finish/);
    await pageAtRest(host);
    writeFileSync(path.join(shotDir, "dropped-into-folder.png"), await host.screenshot());
  });

  it("drops into the innermost folder: a subfolder's row inside its parent's panel", async () => {
    await drag(host, windowId, `[data-sidebar-note-id="${ids.hotel}"]`, `[data-folder-id="${ids.europe}"] > [role="button"]`);
    await waitFor(() => folderOf(host, ids.hotel) === ids.europe, { what: "the note in the subfolder" });
    assert.equal(folderOf(host, ids.packing), ids.travel);
  });

  it("dragging a note from a folder onto the notes section takes it out of the folder", async () => {
    await drag(host, windowId, `[data-sidebar-note-id="${ids.packing}"]`, '[data-notes-section="true"]', { fy: 0.8 });
    await waitFor(() => folderOf(host, ids.packing) === null, { what: "the note out of its folder" });
  });

  it("dropping on empty sidebar space changes nothing and opens no window", async () => {
    const before = query(host, "SELECT id, folder_id FROM notes WHERE organization_id = ? ORDER BY id", ORG);
    await drag(host, windowId, `[data-sidebar-note-id="${ids.a}"]`, '[data-slot="left-sidebar"] [data-slot="sidebar-content"]', {
      fy: 0.97,
    });
    // The drag has ended in the page once the dragged row is drawn normally again.
    await waitFor(() => host.execute('return !document.querySelector("[data-dragging]")'), { what: "the drag's end" });
    // The behaviour under test is that nothing happens after the end: a
    // late move or tear-out is given this long to show before the checks.
    await sleep(300);
    assert.deepEqual(query(host, "SELECT id, folder_id FROM notes WHERE organization_id = ? ORDER BY id", ORG), before);
    assert.deepEqual(focusedSessions(host), []);
  });

  it("reorders tabs by dragging the first onto the right edge of the last", async () => {
    // Three notes opened in tabs, in this order, through the page's own clicks with Ctrl.
    for (const id of [ids.a, ids.b, ids.c]) {
      await drag(host, windowId, `[data-sidebar-note-id="${id}"]`, '[data-tab-strip="true"]', { fx: 0.97 });
      await waitFor(() => mainTabs(host).includes(id), { what: `tab ${id}` });
    }
    assert.deepEqual(mainTabs(host), [ids.a, ids.b, ids.c]);
    await openWorkspace(host, home, "dark");
    await drag(host, windowId, `[data-note-tab-id="${ids.a}"]`, `[data-note-tab-id="${ids.c}"]`, {
      fx: 0.85,
      beforeRelease: async () => {
        await waitFor(
          () =>
            host.execute(
              "return Boolean(document.querySelector(arguments[0]))",
              `[data-note-tab-id="${ids.c}"] [data-tab-drop-indicator="right"]`,
            ),
          {
            what: "the drop indicator at the right edge of the last tab",
          },
        );
        await stillDuringDrag(host);
        writeFileSync(path.join(shotDir, "dragging-tab-dark.png"), await host.screenshot());
      },
    });
    await waitFor(() => JSON.stringify(mainTabs(host)) === JSON.stringify([ids.b, ids.c, ids.a]), {
      what: "the tabs B, C, A",
    }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(mainTabs(host))}`);
    });
    await waitFor(
      async () =>
        JSON.stringify(
          await host.execute('return [...document.querySelectorAll("[data-note-tab-id]")].map((e) => e.dataset.noteTabId)'),
        ) === JSON.stringify([ids.b, ids.c, ids.a]),
      { what: "the strip showing B, C, A" },
    );
  });

  it("dropping a tab on the note area of its own window, where no target lies, tears it out into a focused window", async () => {
    const tabs = mainTabs(host);
    assert.ok(tabs.length > 0, "a tab to drag");
    const torn = tabs[tabs.length - 1];
    await drag(host, windowId, `[data-note-tab-id="${torn}"]`, '[data-testid="pennova-editor-content"]', { fy: 0.5 });
    // No dragend comes for such a drop here; the pointer moving on ends it.
    await host.run("xdotool", ["mousemove_relative", "--", "5", "5"]);
    await waitFor(() => host.execute('return !document.querySelector("[data-dragging]")'), { what: "the drag's end" });
    const focused = await waitFor(() => focusedSessions(host).find((session) => session.tabs.includes(torn)), {
      what: "a focused window session with the torn-out note",
    });
    assert.deepEqual(focused.tabs, [torn]);
    await waitFor(() => !mainTabs(host).includes(torn), { what: "the tab gone from the main window" });
    assert.equal(focusedSessions(host).length, 1, "exactly one focused window");
  });

  // Last: WebKit here never hears that its drag ended outside every window,
  // and the window's later presses go unheard.
  it("a tab dragged out of every window opens exactly one focused window", async () => {
    const visible = async () => {
      const ids = (await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"])).stdout.trim().split("\n").filter(Boolean);
      const shown = [];
      for (const id of ids) {
        const geometry = (await host.run("xdotool", ["getwindowgeometry", id])).stdout;
        if (/Geometry: 470x520/.test(geometry)) shown.push(id);
      }
      return shown;
    };
    const tabs = mainTabs(host);
    const sessionsBefore = focusedSessions(host).map((session) => session.id);
    const windowsBefore = await visible();
    const labelsBefore = (await host.invoke("plugin:window|get_all_windows")).value;
    assert.ok(tabs.length > 0, "a tab to drag");
    const dragged = tabs[0];
    const origin = await windowOrigin(host, windowId);
    // An empty place of the screen right of the main window (1200 wide on a 1440 wide screen).
    await drag(host, windowId, `[data-note-tab-id="${dragged}"]`, { screen: { x: origin.x + 1320, y: origin.y + 400 } });
    // Nothing hears that drop here: the main window learns of the end once the
    // pointer comes back to it with no button held, as a person moves on.
    await host.run("xdotool", ["mousemove", "--window", windowId, "300", "700"]);
    await host.run("xdotool", ["mousemove_relative", "--", "4", "4"]);

    const added = await waitFor(
      () => {
        const fresh = focusedSessions(host).filter((session) => !sessionsBefore.includes(session.id));
        return fresh.length > 0 ? fresh : null;
      },
      { what: "a focused window session with the dragged note" },
    );
    assert.deepEqual(
      added.map((session) => session.tabs),
      [[dragged]],
    );
    await waitFor(() => !mainTabs(host).includes(dragged), { what: "the tab gone from the main window" });
    const shown = await waitFor(
      async () => {
        const fresh = (await visible()).filter((id) => !windowsBefore.includes(id));
        return fresh.length > 0 ? fresh : null;
      },
      { what: "the focused window on the screen" },
    );
    // The behaviour under test is that one window comes, not two: a second
    // one is given this long to show before the windows are counted.
    await sleep(300);
    assert.equal(shown.length, 1, "exactly one new window on the screen");
    assert.deepEqual(
      (await host.invoke("plugin:window|get_all_windows")).value.filter((label) => !labelsBefore.includes(label)),
      [`focused-${added[0].id}`],
    );
  });
});
