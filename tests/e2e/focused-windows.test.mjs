// Focused windows in the real host, signed in to the real service on
// loopback: a note opened from the main window shows in its own small window,
// the window is kept above others (checked with xprop), and closing it, by
// closing its last tab or by the window's close request, keeps what was just
// typed and deletes the window's session. Tabs dragged with the pointer tear
// out into a new focused window (dropped where nothing takes them) or move
// into a focused window that is already open. Input is real X input (xdotool).
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";
import { drag, windowOrigin } from "./harness/drag.mjs";
import { repoRoot, sleep, startHost, waitFor, windowPoint } from "./harness/host.mjs";
import { unlockKeyring } from "./harness/keyring.mjs";
import { expectPainted, showTheme } from "./harness/screen.mjs";
import { pointHostAtService, startService } from "./harness/service.mjs";
import { signInThroughBrowser } from "./harness/sign-in.mjs";
import { clickSelector, showMain } from "./harness/workspace-page.mjs";
import { hostSql } from "./harness/notes-db.mjs";

const shotDir = path.join(repoRoot, "build", "focused-window-screenshots");
const CONTENT = '[data-testid="pennova-editor-content"]';
const TITLE = '[data-testid="pennova-editor-title-input"]';
let service;
let host;
let mainId;
let orgId;

const sql = (kind, query, values = []) => hostSql(host, kind, query, values);

async function type(text) {
  const done = await host.run("xdotool", ["type", "--delay", "40", text]);
  assert.equal(done.code, 0, done.stderr);
}

async function key(...keys) {
  const done = await host.run("xdotool", ["key", ...keys]);
  assert.equal(done.code, 0, done.stderr);
}

const driver = () => host.driver;
const handles = () => driver().request("GET", driver().session("/window/handles"));
const switchTo = (handle) => driver().request("POST", driver().session("/window"), { handle });
const labels = async () => (await host.invoke("plugin:window|get_all_windows")).value;
const visibleWindows = async () =>
  (await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"])).stdout.trim().split("\n").filter(Boolean);

/** Switches the driver to the focused window and gives its X window and label. */
async function enterFocusedWindow() {
  const other = await waitFor(async () => (await handles()).find((h) => h !== mainHandle) ?? null, { what: "the focused window's page" });
  await switchTo(other);
  const xid = await waitFor(
    async () => {
      for (const id of await visibleWindows()) {
        if (id === mainId) continue;
        const geometry = await host.run("xdotool", ["getwindowgeometry", id]);
        if (/Geometry: 470x520/.test(geometry.stdout)) return id;
      }
      return null;
    },
    { what: "the focused X window" },
  );
  const label = (await labels()).find((l) => l.startsWith("focused-"));
  return { xid, label };
}

async function stateOf(xid) {
  return (await host.run("xprop", ["-id", xid, "_NET_WM_STATE"])).stdout;
}

/** Waits until the page shows what was typed, as a person looks before going on. */
function waitForShown(script, text, what) {
  return waitFor(() => host.execute(script, text), { timeout: 30000, what });
}

async function newNoteInMain(title, body) {
  await host.run("xdotool", ["windowfocus", "--sync", mainId]);
  await clickSelector(host, mainId, 'button[aria-label="Create note"]');
  await waitFor(() => host.execute("return document.activeElement?.matches(arguments[0]) ?? false", TITLE), {
    what: "the new note's title",
  }).catch(async (error) => {
    await shoot("debug-create");
    await host.run("import", ["-window", "root", path.join(shotDir, "debug-root.png")]);
    error.message += ` active: ${await host.execute("return document.activeElement?.outerHTML.slice(0, 200) + ' | ' + document.hasFocus()")}`;
    throw error;
  });
  // On this loaded display the keys typed just after the new note shows
  // are at times not heard; as a person would, the title is clicked and
  // typed once more then.
  for (let attempt = 1; ; attempt++) {
    await type(title);
    const shown = await waitFor(() => host.execute(`return document.querySelector('${TITLE}')?.value === arguments[0]`, title), {
      timeout: 10000,
      what: `the title ${title} typed`,
    }).catch(async (error) => {
      if (attempt === 2) {
        error.message += ` (it reads ${JSON.stringify(await host.execute(`return document.querySelector('${TITLE}')?.value`))})`;
        throw error;
      }
      return false;
    });
    if (shown) break;
    await host.run("xdotool", ["windowfocus", "--sync", mainId]);
    await clickSelector(host, mainId, TITLE);
    await key("ctrl+a");
  }
  await key("Return");
  await type(body);
  await waitForShown(
    `return document.querySelector('${CONTENT}')?.textContent.includes(arguments[0]) ?? false`,
    body,
    `the text ${body} typed`,
  );
  const [note] = await waitFor(
    async () => {
      const rows = await sql("select", "SELECT id, content FROM notes WHERE title = $1 AND deleted_at IS NULL", [title]);
      return rows.length === 1 && rows[0].content.includes(body) ? rows : null;
    },
    { what: `note ${title} saved` },
  );
  return note;
}

const focusedSessions = () => sql("select", "SELECT id, tabs_json FROM window_sessions WHERE kind = 'focused'");

async function shoot(name) {
  mkdirSync(shotDir, { recursive: true });
  writeFileSync(path.join(shotDir, `${name}.png`), await host.screenshot());
}

/** Pictures of the page the driver is on, in the light and the dark theme, `<name>-<theme>.png`. */
async function shootBothThemes(name) {
  // Colours change at once for the pictures, without the buttons' transitions.
  await host.execute(
    "const s = document.createElement('style'); s.id = 'e2e-no-transitions'; s.textContent = '*, *::before, *::after { transition: none !important; }'; document.head.append(s);",
  );
  for (const theme of ["light", "dark"]) {
    await host.execute(
      "document.documentElement.classList.remove('light', 'dark'); document.documentElement.classList.add(arguments[0]);",
      theme,
    );
    await shoot(`${name}-${theme}`);
  }
  await host.execute(
    "document.documentElement.classList.remove('dark'); document.documentElement.classList.add('light'); document.getElementById('e2e-no-transitions').remove();",
  );
}

const mainTabs = async () =>
  JSON.parse((await sql("select", "SELECT tabs_json FROM window_sessions WHERE id = $1", [`main-${orgId}`]))[0]?.tabs_json ?? "[]");

/** The shown X windows of the host with their place and size. */
async function shownWindows() {
  const windows = [];
  for (const id of await visibleWindows()) {
    const shell = (await host.run("xdotool", ["getwindowgeometry", "--shell", id])).stdout;
    const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(shell)?.[1]);
    windows.push({ id, x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") });
  }
  return windows;
}

/** Focused-window sized X windows shown now that were not among `before`. */
async function newFocusedWindows(before) {
  return (await shownWindows()).filter((w) => w.width === 470 && w.height === 520 && !before.some((b) => b.id === w.id));
}

/** Opens a note of the sidebar in a tab of the main window: a real drag of its row onto the tab strip. */
async function openInTab(noteId) {
  await drag(host, mainId, `[data-sidebar-note-id="${noteId}"]`, '[data-tab-strip="true"]', { fx: 0.97 });
  await waitFor(async () => (await mainTabs()).includes(noteId), { what: `note ${noteId} in a tab of the main window` }).catch(
    async (error) => {
      error.message += ` sessions: ${JSON.stringify(await sql("select", "SELECT id, kind, organization_id, tabs_json FROM window_sessions"))}`;
      throw error;
    },
  );
  await waitFor(() => host.execute("return !document.querySelector('[data-dragging]')"), { what: "the drag's end" });
}

/** The work area of the screen, as the host reports it. */
async function workArea() {
  const { workArea: area } = (await host.invoke("plugin:window|primary_monitor")).value;
  return { x: area.position.x, y: area.position.y, width: area.size.width, height: area.size.height };
}

/** Switches the driver to the page of window `label`. */
async function switchToPageOf(label) {
  return waitFor(
    async () => {
      for (const h of await handles()) {
        if (h === mainHandle) continue;
        await switchTo(h);
        const path = await host.execute("return location.pathname").catch(() => "");
        if (path.startsWith(`/focused/${encodeURIComponent(label.slice("focused-".length))}`)) return h;
      }
      return null;
    },
    { what: `the page of ${label}` },
  );
}

/** Waits until the page the driver is on shows `text` in its editor. */
function waitForEditorText(text) {
  return waitFor(
    () => host.execute("return document.querySelector(arguments[0])?.textContent.includes(arguments[1]) ?? false", CONTENT, text),
    {
      what: `the editor showing ${text}`,
    },
  );
}

/** Closes a focused window the way its close button does, and waits until it is gone. */
async function closeFocusedWindow(label) {
  await host.invoke("plugin:window|close", { label });
  await waitFor(async () => !(await labels()).includes(label), { what: `${label} to close` });
}

before(async () => {
  service = await startService();
  // The host says when each window reaches the screen and where its window controls lie.
  host = await startHost({ env: { PENNOVA_TEST_LOG_WINDOWS: "1" } });
  await unlockKeyring(host);
  await pointHostAtService(host, service.origin);
  mainId = await showMain(host);
  await signInThroughBrowser(host, mainId, { email: "focused@example.org", name: "Focused Windows" });
  mainHandle = await driver().request("GET", driver().session("/window"));
  [{ active_organization_id: orgId }] = await waitFor(() => sql("select", "SELECT active_organization_id FROM auth_sessions"), {
    what: "the stored session",
  });
});

// Each test starts with the main window alone, even after one that failed half-way.
let mainHandle;
afterEach(async () => {
  if (!host || !mainHandle) return;
  await switchTo(mainHandle);
  for (const label of (await labels()).filter((l) => l.startsWith("focused-"))) await closeFocusedWindow(label);
});

after(async () => {
  await host?.stop();
  await service?.stop();
});

test("a note opened in a focused window shows there, stays on top, and keeps its text when the last tab closes", async () => {
  const note = await newNoteInMain("Trip plan", "Pack the tent");
  await clickSelector(host, mainId, 'button[aria-label="Open note in focused window"]');
  const { xid, label } = await enterFocusedWindow();

  const [session] = await focusedSessions();
  assert.equal(label, `focused-${session.id}`);
  assert.deepEqual(JSON.parse(session.tabs_json), [note.id]);
  assert.equal(
    await host.execute("return location.pathname + location.search"),
    `/focused/${encodeURIComponent(session.id)}?orgId=${encodeURIComponent(orgId)}`,
  );
  await waitFor(
    () => host.execute("return document.querySelector(arguments[0])?.textContent.includes('Pack the tent') ?? false", CONTENT),
    {
      what: "the note in the focused window",
    },
  );
  const size = await host.execute("return [window.innerWidth, window.innerHeight]");
  assert.deepEqual(size, [470, 520]);

  // Always on top, by a real click on the window's button.
  assert.doesNotMatch(await stateOf(xid), /_NET_WM_STATE_ABOVE/);
  await host.run("xdotool", ["windowfocus", "--sync", xid]);
  await clickSelector(host, xid, '[data-slot="always-on-top"]');
  await waitFor(async () => /_NET_WM_STATE_ABOVE/.test(await stateOf(xid)), { what: "_NET_WM_STATE_ABOVE" }).catch(async (error) => {
    const button = await host.execute(
      "const b = document.querySelector('[data-slot=\"always-on-top\"]'); return b && { disabled: b.disabled, pressed: b.getAttribute('aria-pressed'), rect: JSON.stringify(b.getBoundingClientRect()), err: document.body.innerText.slice(0, 300) };",
    );
    error.message += `\n${JSON.stringify(button)} ${await stateOf(xid)} ${JSON.stringify(await host.run("xdotool", ["getwindowgeometry", xid]))}`;
    throw error;
  });
  assert.equal(await host.execute("return document.querySelector('[data-slot=\"always-on-top\"]').getAttribute('aria-pressed')"), "true");
  const [stored] = await sql("select", "SELECT always_on_top FROM window_sessions WHERE id = $1", [session.id]);
  assert.equal(Number(stored.always_on_top), 1);

  await shootBothThemes("focused-window");

  // Typed text, then the last tab closed at once (Ctrl+W): the window closes and the text is kept.
  await host.run("xdotool", ["windowfocus", "--sync", xid]);
  await clickSelector(host, xid, `${CONTENT} p`);
  await key("ctrl+End");
  await type(" and the stove");
  await waitForShown(
    `return document.querySelector('${CONTENT}')?.textContent.includes(arguments[0]) ?? false`,
    "Pack the tent and the stove",
    "the typed text",
  );
  await key("ctrl+w");
  await switchTo(mainHandle);
  await waitFor(async () => !(await labels()).includes(label), { what: "the empty focused window to close" });
  const [saved] = await sql("select", "SELECT content FROM notes WHERE id = $1", [note.id]);
  assert.match(saved.content, /Pack the tent and the stove/);
  assert.deepEqual(await focusedSessions(), []);
  assert.ok((await sql("select", "SELECT id FROM window_sessions WHERE kind = 'main'")).length > 0, "the main window's session stays");
});

test("a new focused window reaches the screen only once its page asked, with its window controls clear of the first tab", async () => {
  await newNoteInMain("Window check", "Controls and tabs");
  await clickSelector(host, mainId, 'button[aria-label="Open note in focused window"]');
  const { xid, label } = await enterFocusedWindow();
  await waitForEditorText("Controls and tabs");

  // Not mapped (black, with no page in it) before the page said it was ready.
  const log = host.output();
  const asked = log.indexOf(`pennova-test: show asked for ${label}\n`);
  const mapped = log.indexOf(`pennova-test: mapped ${label}\n`);
  assert.ok(asked >= 0 && mapped > asked, `the show request (at ${asked}) comes before the window is mapped (at ${mapped})`);

  // The controls' box and the first tab's box, both in page coordinates, do not overlap.
  const line = await waitFor(
    () => new RegExp(`pennova-test: controls of ${label} at x=(\\d+) y=(\\d+) width=(\\d+) height=(\\d+)`).exec(host.output()),
    {
      what: "the window controls' place",
    },
  );
  const [cx, cy, cw, ch] = line.slice(1).map(Number);
  const tab = await host.execute(
    "const r = document.querySelector('[data-note-tab-id]').getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };",
  );
  const apart = cx + cw <= tab.x || tab.x + tab.width <= cx || cy + ch <= tab.y || tab.y + tab.height <= cy;
  assert.ok(apart, `controls ${JSON.stringify({ cx, cy, cw, ch })} overlap the first tab ${JSON.stringify(tab)}`);

  // Pictures of the whole X window (the controls are drawn by the host, not the page).
  mkdirSync(shotDir, { recursive: true });
  for (const theme of ["light", "dark"]) {
    await showTheme(host, theme);
    // Read back until the window shows the theme's background with the tab drawn on it.
    await expectPainted(host, xid, path.join(shotDir, `focused-window-controls-${theme}.png`), ["[data-note-tab-id]"], theme);
  }
  await showTheme(host, "light");
});

test("a tab dropped on its own window where nothing takes it tears out into one focused window at the drop point", async () => {
  // The main window away from the screen's corner, so the page's place on the screen counts.
  await host.run("xdotool", ["windowmove", mainId, "40", "30"]);
  await waitFor(async () => JSON.stringify(await windowOrigin(host, mainId)) === JSON.stringify({ x: 40, y: 30 }), {
    what: "the main window moved",
  });
  const kept = await newNoteInMain("Route notes", "Take the coast road");
  const torn = await newNoteInMain("Packing list", "Rain jacket");
  await openInTab(kept.id);
  await openInTab(torn.id);
  const before = await shownWindows();
  const labelsBefore = await labels();

  const origin = await windowOrigin(host, mainId);
  const inWindow = await windowPoint(host, CONTENT, { fy: 0.5 });
  const drop = { x: origin.x + inWindow.x, y: origin.y + inWindow.y };
  await drag(host, mainId, `[data-note-tab-id="${torn.id}"]`, { screen: drop });
  // Should no end of the drag come, the pointer moving on ends it.
  await host.run("xdotool", ["mousemove_relative", "--", "5", "5"]);

  const [shown] = await waitFor(async () => ((await newFocusedWindows(before)).length > 0 ? newFocusedWindows(before) : null), {
    what: "a focused window on the screen",
  });
  const area = await workArea();
  const clamp = (value, low, high) => Math.max(low, Math.min(value, high));
  const expected = {
    x: clamp(drop.x - 235, area.x + 16, area.x + area.width - 470 - 16),
    y: clamp(drop.y - 260, area.y + 16, area.y + area.height - 520 - 16),
  };
  // Within a pixel or two: the page's fractional positions are rounded on the way.
  assert.ok(
    Math.abs(shown.x - expected.x) <= 2 && Math.abs(shown.y - expected.y) <= 2,
    `placed around the drop point ${JSON.stringify(drop)}: ${JSON.stringify(shown)}, not ${JSON.stringify(expected)}`,
  );

  const added = (await labels()).filter((l) => !labelsBefore.includes(l));
  assert.equal(added.length, 1, `one new window: ${JSON.stringify(added)}`);
  const [label] = added;
  const sessions = await focusedSessions();
  assert.deepEqual(
    sessions.map((session) => [`focused-${session.id}`, JSON.parse(session.tabs_json)]),
    [[label, [torn.id]]],
  );
  await waitFor(async () => !(await mainTabs()).includes(torn.id), { what: "the tab gone from the main window" });
  assert.deepEqual(await mainTabs(), [kept.id]);

  await switchToPageOf(label);
  await waitForEditorText("Rain jacket");
  assert.deepEqual(await host.execute("return [window.innerWidth, window.innerHeight]"), [470, 520]);
  // Still exactly one: nothing else opened meanwhile.
  assert.equal((await newFocusedWindows(before)).length, 1);
  await shootBothThemes("torn-out-window");

  // The drop on the note's text put nothing into either note.
  const texts = await sql("select", "SELECT id, content FROM notes WHERE id IN ($1, $2) ORDER BY title", [torn.id, kept.id]);
  assert.deepEqual(
    texts.map((row) => [row.id, row.content.trim()]),
    [
      [torn.id, torn.content.trim()],
      [kept.id, kept.content.trim()],
    ],
  );

  await switchTo(mainHandle);
  await closeFocusedWindow(label);
  assert.deepEqual(await focusedSessions(), []);
});

test("a tab dragged onto an open focused window moves into it and opens no other window", async () => {
  const { id: moving } = await newNoteInMain("Bike repair", "New brake pads");
  await openInTab(moving);
  const shelf = await newNoteInMain("Shelf", "Books to lend");
  await clickSelector(host, mainId, 'button[aria-label="Open note in focused window"]');
  const [session] = await waitFor(
    async () => {
      const rows = await focusedSessions();
      return rows.length === 1 ? rows : null;
    },
    { what: "the focused window's session" },
  );
  const label = `focused-${session.id}`;
  assert.deepEqual(JSON.parse(session.tabs_json), [shelf.id]);
  // The main window narrower, so the focused window at its default place lies beside it.
  await host.run("xdotool", ["windowsize", mainId, "900", "780"]);
  await host.run("xdotool", ["windowmove", mainId, "20", "30"]);
  await waitFor(async () => (await shownWindows()).some((w) => w.id === mainId && w.width === 900 && w.x === 20), {
    what: "the main window narrower",
  });
  const focusedHandle = await switchToPageOf(label);
  await waitForEditorText("Books to lend");
  const focused = await waitFor(async () => (await shownWindows()).find((w) => w.width === 470 && w.height === 520), {
    what: "the focused window on the screen",
  });
  const strip = await windowPoint(host, '[data-tab-strip="true"]', { fx: 0.85 });
  const target = { x: focused.x + strip.x, y: focused.y + strip.y };
  await switchTo(mainHandle);
  const before = await shownWindows();
  const labelsBefore = await labels();

  await drag(
    host,
    mainId,
    `[data-note-tab-id="${moving}"]`,
    { screen: target },
    {
      // The drag is over the focused window once its tab strip shows where the tab would go.
      arrived: async () => {
        await switchTo(focusedHandle);
        try {
          return await host.execute('return Boolean(document.querySelector("[data-tab-strip][data-drop-over]"))');
        } finally {
          await switchTo(mainHandle);
        }
      },
    },
  );

  await waitFor(
    async () => {
      const [row] = await focusedSessions();
      return row && JSON.stringify(JSON.parse(row.tabs_json)) === JSON.stringify([shelf.id, moving]);
    },
    { what: "the note in the focused window's session" },
  ).catch(async (error) => {
    error.message += ` sessions: ${JSON.stringify(await focusedSessions())} main: ${JSON.stringify(await mainTabs())}`;
    throw error;
  });
  await waitFor(async () => !(await mainTabs()).includes(moving), { what: "the tab gone from the main window" });
  // The main window's drag is over, and past the time a tear-out would take, still no other window.
  await waitFor(() => host.execute("return !document.querySelector('[data-dragging]')"), { what: "the drag's end in the main window" });
  // The behaviour under test is that no window comes: a late tear-out is
  // given this long to show before the windows are counted.
  await sleep(500);
  assert.deepEqual(await labels(), labelsBefore);
  // (Drag images and tooltips are small windows of their own that come and go.)
  const appWindows = (windows) =>
    windows
      .filter((w) => w.width >= 300 && w.height >= 300)
      .map((w) => w.id)
      .sort();
  assert.deepEqual(appWindows(await shownWindows()), appWindows(before));
  assert.equal((await focusedSessions()).length, 1);

  await switchToPageOf(label);
  await waitFor(
    async () =>
      JSON.stringify(await host.execute('return [...document.querySelectorAll("[data-note-tab-id]")].map((e) => e.dataset.noteTabId)')) ===
      JSON.stringify([shelf.id, moving]),
    { what: "the focused window's tabs showing both notes" },
  );
  await switchTo(mainHandle);
  await closeFocusedWindow(label);
});
