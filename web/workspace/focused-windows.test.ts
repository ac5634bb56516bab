// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Monitor } from "@/lib/window";
import { windowSessionService, type WindowSession } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import {
  defaultFocusedPosition,
  defaultPlacement,
  dropPointPlacement,
  FOCUSED_WINDOW_MESSAGES,
  focusedWindowLabel,
  focusedWindowOptions,
  logicalWorkArea,
  openFocusedNotes,
  openFocusedWindow,
  openNotesInNewFocusedWindow,
  removeStaleFocusedSessions,
  type FocusedWindowDeps,
  type ScreenQueries,
} from "./focused-windows";

const ORG = "org-1";

function monitor(x: number, y: number, width: number, height: number, scaleFactor = 1): Monitor {
  return {
    scaleFactor,
    position: { x, y },
    size: { width, height },
    workArea: { position: { x, y }, size: { width, height } },
  };
}

function screens(all: Monitor[], current: Monitor | null = all[0] ?? null, primary: Monitor | null = all[0] ?? null): ScreenQueries {
  return {
    currentMonitor: async () => current,
    primaryMonitor: async () => primary,
    availableMonitors: async () => all,
  };
}

/** A desktop host of windows by label, recording what was asked of it. */
function fakeDesktop(labels: string[] = ["main"], screenQueries: ScreenQueries = screens([monitor(0, 25, 1440, 875)])) {
  const log: string[] = [];
  const created: Array<{ label: string; options: ReturnType<typeof focusedWindowOptions> }> = [];
  const deps: Partial<FocusedWindowDeps> = {
    desktop: () => true,
    screens: screenQueries,
    windowLabels: async () => [...labels],
    createWindow: vi.fn(async (label, options) => {
      created.push({ label, options });
      labels.push(label);
      log.push(`create ${label}`);
    }),
    showWindow: async (label) => void log.push(`show ${label}`),
    focusWindow: async (label) => void log.push(`focus ${label}`),
    broadcast: vi.fn(),
  };
  return { deps, log, created, labels };
}

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
});

describe("focusedWindowLabel", () => {
  it.each([
    ["s1", "o1", "focused-s1", "/focused/s1?orgId=o1"],
    ["window-7f3a", "org 2", "focused-window-7f3a", "/focused/window-7f3a?orgId=org%202"],
    ["a/b?c", "x&y=z", "focused-a/b?c", "/focused/a%2Fb%3Fc?orgId=x%26y%3Dz"],
    ["ü", "ö", "focused-ü", "/focused/%C3%BC?orgId=%C3%B6"],
  ])("session %j of organisation %j", (sessionId, organizationId, label, address) => {
    expect(focusedWindowLabel(sessionId, organizationId)).toEqual({ label, address });
  });
});

describe("placement", () => {
  it.each([
    [
      { x: 0, y: 25, width: 1440, height: 875 },
      { x: 954, y: 364 },
    ],
    [
      { x: 1440, y: 0, width: 1920, height: 1080 },
      { x: 1440 + 1434, y: 544 },
    ],
    // Smaller than the window: the top-left corner of the area.
    [
      { x: 10, y: 20, width: 300, height: 400 },
      { x: 10, y: 20 },
    ],
  ])("default position in work area %j is %j", (area, expected) => {
    expect(defaultFocusedPosition(area)).toEqual(expected);
  });

  it("takes the work area in logical pixels, rounded", () => {
    expect(logicalWorkArea(monitor(0, 51, 2881, 1751, 2))).toEqual({ x: 0, y: 26, width: 1441, height: 876 });
    expect(logicalWorkArea({ ...monitor(0, 0, 100, 100), scaleFactor: 0 })).toEqual({ x: 0, y: 0, width: 100, height: 100 });
  });

  it("uses the current window's screen, else the primary, else none", async () => {
    const left = monitor(0, 25, 1440, 875);
    const right = monitor(2880, 0, 3840, 2160, 2);
    expect(await defaultPlacement(screens([left, right], right, left))).toEqual({ x: 1440 + 1920 - 486, y: 1080 - 536 });
    expect(await defaultPlacement(screens([left], null, left))).toEqual({ x: 954, y: 364 });
    expect(await defaultPlacement(screens([], null, null))).toBeNull();
    expect(await defaultPlacement({ ...screens([left]), currentMonitor: () => Promise.reject(new Error("gone")) })).toBeNull();
  });

  const twoScreens = screens([monitor(0, 0, 1440, 900), monitor(1440, 0, 1920, 1080)]);
  it.each([
    ["the top-left corner: 16 px from the edges", { x: 0, y: 0 }, { x: 16, y: 16 }],
    ["the middle: centred on the point", { x: 720, y: 450 }, { x: 485, y: 190 }],
    ["the bottom-right corner", { x: 1439, y: 899 }, { x: 1440 - 486, y: 900 - 536 }],
    ["the shared edge: the first screen holding it (edges included)", { x: 1440, y: 540 }, { x: 954, y: 280 }],
    ["just inside the second screen", { x: 1441, y: 540 }, { x: 1456, y: 280 }],
    ["a fractional point, rounded", { x: 720.6, y: 450.4 }, { x: 486, y: 190 }],
    ["outside every screen: the current window's screen", { x: 5000, y: 5000 }, { x: 954, y: 364 }],
  ])("a drop at %s", async (_case, point, expected) => {
    expect(await dropPointPlacement(point, twoScreens)).toEqual(expected);
  });

  it("gives no drop-point position when the screens cannot be read", async () => {
    const failing = { ...twoScreens, availableMonitors: () => Promise.reject(new Error("no display")) };
    expect(await dropPointPlacement({ x: 1, y: 1 }, failing)).toBeNull();
  });
});

describe("openFocusedWindow", () => {
  it("creates the window hidden, with its properties at the default position", async () => {
    const host = fakeDesktop();
    await openFocusedWindow("s1", ORG, {}, host.deps);
    expect(host.created).toEqual([
      {
        label: "focused-s1",
        options: expect.objectContaining({
          url: "/focused/s1?orgId=org-1",
          title: "",
          width: 470,
          height: 520,
          minWidth: 300,
          minHeight: 300,
          resizable: true,
          fullscreen: false,
          titleBarStyle: "overlay",
          trafficLightPosition: { x: 20, y: 26 },
          visible: false,
          transparent: true,
          shadow: true,
          dragDropEnabled: false,
          x: 954,
          y: 364,
        }),
      },
    ]);
    // Hidden until its own page has loaded: that page shows and focuses it.
    expect(host.log).toEqual(["create focused-s1"]);
  });

  it.each([
    ["a given position wins", { position: { x: 5, y: 6 }, dropPoint: { x: 720, y: 450 } }, { x: 5, y: 6 }],
    ["a drop point is placed around", { dropPoint: { x: 720, y: 450 } }, { x: 485, y: 190 }],
  ])("%s", async (_case, options, expected) => {
    const host = fakeDesktop();
    await openFocusedWindow("s1", ORG, options, host.deps);
    expect(host.created[0].options).toMatchObject(expected);
  });

  it("creates the window without a position when the screens cannot say", async () => {
    const host = fakeDesktop(["main"], screens([], null, null));
    await openFocusedWindow("s1", ORG, { dropPoint: { x: 1, y: 1 } }, host.deps);
    expect(host.created[0].options).not.toHaveProperty("x");
  });

  it("shows an existing window without creating or moving it", async () => {
    const host = fakeDesktop(["main", "focused-s1"]);
    await openFocusedWindow("s1", ORG, { position: { x: 1, y: 1 } }, host.deps);
    expect(host.log).toEqual(["show focused-s1", "focus focused-s1"]);
  });

  it.each([
    ["the host's text", new Error("cannot create window focused-s1"), "cannot create window focused-s1"],
    ["the fallback when the host gives none", new Error(""), FOCUSED_WINDOW_MESSAGES.createFailed],
    ["the fallback for a bare rejection", undefined, FOCUSED_WINDOW_MESSAGES.createFailed],
  ])("a failed creation rejects with %s", async (_case, reason, message) => {
    const host = fakeDesktop();
    host.deps.createWindow = () => Promise.reject(reason);
    await expect(openFocusedWindow("s1", ORG, {}, host.deps)).rejects.toThrow(message);
    expect(host.log).toEqual([]);
  });

  it("outside the desktop host opens a named browser window, or loads the address when refused", async () => {
    const focus = vi.fn();
    const opened: string[] = [];
    const loaded: string[] = [];
    const deps: Partial<FocusedWindowDeps> = {
      desktop: () => false,
      openBrowserWindow: (address, label) => {
        opened.push(`${label} ${address}`);
        return { focus } as unknown as Window;
      },
      loadInCurrentPage: (address) => void loaded.push(address),
    };
    await openFocusedWindow("s1", ORG, {}, deps);
    expect(opened).toEqual(["focused-s1 /focused/s1?orgId=org-1"]);
    expect(focus).toHaveBeenCalledTimes(1);
    await openFocusedWindow("s2", ORG, {}, { ...deps, openBrowserWindow: () => null });
    expect(loaded).toEqual(["/focused/s2?orgId=org-1"]);
  });
});

describe("openFocusedNotes", () => {
  async function focusedSession(tabs: string[], active = tabs[0]): Promise<WindowSession> {
    return windowSessionService.create({ kind: "focused", organizationId: ORG, tabs, activeNoteId: active });
  }

  it("refuses an empty list", async () => {
    const host = fakeDesktop();
    await expect(openFocusedNotes([], ORG, host.deps)).rejects.toThrow(FOCUSED_WINDOW_MESSAGES.noNotes);
    await expect(openNotesInNewFocusedWindow([], ORG, {}, host.deps)).rejects.toThrow(FOCUSED_WINDOW_MESSAGES.noNotes);
  });

  it("opens a new window with the distinct notes as tabs, the first active", async () => {
    const host = fakeDesktop();
    const session = await openFocusedNotes(["a", "b", "a"], ORG, host.deps);
    expect(session).toMatchObject({ kind: "focused", tabs: ["a", "b"], active_note_id: "a", always_on_top: false });
    expect(host.labels).toContain(`focused-${session.id}`);
    expect(await windowSessionService.get({ organizationId: ORG, windowId: session.id })).toMatchObject({ tabs: ["a", "b"] });
  });

  it("brings a window that already shows the note to the front without changing its tabs", async () => {
    const shown = await focusedSession(["x", "a"], "a");
    const host = fakeDesktop(["main", `focused-${shown.id}`]);
    const session = await openFocusedNotes(["a"], ORG, host.deps);
    expect(session.id).toBe(shown.id);
    expect(session.tabs).toEqual(["x", "a"]);
    expect(session.updated_at).toBe(shown.updated_at);
    expect(host.log).toEqual([`show focused-${shown.id}`, `focus focused-${shown.id}`]);
    expect(host.deps.broadcast).not.toHaveBeenCalled();
  });

  it("appends the notes not yet shown, makes the first given active and tells the window", async () => {
    const shown = await focusedSession(["x", "a"], "x");
    const host = fakeDesktop(["main", `focused-${shown.id}`]);
    const session = await openFocusedNotes(["b", "a", "c"], ORG, host.deps);
    expect(session).toMatchObject({ id: shown.id, tabs: ["x", "a", "b", "c"], active_note_id: "b" });
    expect(await windowSessionService.get({ organizationId: ORG, windowId: shown.id })).toMatchObject({ tabs: ["x", "a", "b", "c"] });
    // The window may never gain the focus, so it is told of the change directly.
    expect(host.deps.broadcast).toHaveBeenCalledWith({ sessionIds: [shown.id], sourceSessionId: shown.id });
    expect(host.created).toEqual([]);
  });

  it("does not reuse a session whose window was closed", async () => {
    const closed = await focusedSession(["a"]);
    const host = fakeDesktop(["main"]);
    const session = await openFocusedNotes(["a"], ORG, host.deps);
    expect(session.id).not.toBe(closed.id);
    expect(host.created.map((c) => c.label)).toEqual([`focused-${session.id}`]);
  });

  it("outside the desktop host the newest matching session counts as live", async () => {
    await focusedSession(["a"]);
    const newer = await focusedSession(["a", "b"]);
    await windowSessionService.update({ organizationId: ORG, windowSession: { ...newer, updated_at: "2999-01-01T00:00:00.000Z" } });
    const session = await openFocusedNotes(["a"], ORG, {
      desktop: () => false,
      openBrowserWindow: () => ({ focus: () => {} }) as unknown as Window,
      broadcast: vi.fn(),
    });
    expect(session.id).toBe(newer.id);
  });

  it("tearing out always makes a new window placed at the drop point", async () => {
    const shown = await focusedSession(["a"]);
    const host = fakeDesktop(["main", `focused-${shown.id}`]);
    const session = await openNotesInNewFocusedWindow(["a", "a", "b"], ORG, { dropPoint: { x: 0, y: 25 } }, host.deps);
    expect(session.id).not.toBe(shown.id);
    expect(session).toMatchObject({ tabs: ["a", "b"], active_note_id: "a" });
    expect(host.created[0].options).toMatchObject({ x: 16, y: 41 });
  });
});

describe("removeStaleFocusedSessions", () => {
  const session = (id: string, kind: WindowSession["kind"], updatedAt: string) =>
    ({
      id,
      kind,
      organization_id: "org-1",
      tabs: [],
      active_note_id: null,
      metadata: {},
      x_position: null,
      y_position: null,
      width: null,
      height: null,
      always_on_top: false,
      created_at: updatedAt,
      updated_at: updatedAt,
    }) as unknown as WindowSession;
  const stored = [
    session("main", "main", "2026-01-01T00:00:00.000Z"),
    session("open", "focused", "2026-01-01T00:00:00.000Z"),
    session("gone", "focused", "2026-01-01T00:00:00.000Z"),
    session("gone-too", "focused", "2026-01-02T00:00:00.000Z"),
    session("opening-now", "focused", "2026-01-03T00:00:01.000Z"),
  ];

  it("removes the focused sessions whose window is gone, written before the page started, and nothing else", async () => {
    const removed: string[] = [];
    const ids = await removeStaleFocusedSessions("org-1", "2026-01-03T00:00:00.000Z", {
      desktop: () => true,
      windowLabels: async () => ["main", "focused-open"],
      sessions: {
        list: async () => stored,
        remove: async ({ windowId }) => void removed.push(windowId),
      },
    });
    expect(ids).toEqual(["gone", "gone-too"]);
    expect(removed).toEqual(["gone", "gone-too"]);
  });

  it("outside the desktop host (no windows to list) removes nothing", async () => {
    const remove = vi.fn();
    const ids = await removeStaleFocusedSessions("org-1", "2026-01-03T00:00:00.000Z", {
      desktop: () => false,
      sessions: { list: async () => stored, remove },
    });
    expect(ids).toEqual([]);
    expect(remove).not.toHaveBeenCalled();
  });

  it("with the store: a stale row is gone from the stored sessions", async () => {
    const created = await windowSessionService.create({ kind: "focused", organizationId: "org-1", tabs: [], activeNoteId: null });
    const later = new Date(Date.parse(created.updated_at) + 1).toISOString();
    await removeStaleFocusedSessions("org-1", later, { desktop: () => true, windowLabels: async () => ["main"] });
    expect((await windowSessionService.list({ organizationId: "org-1" })).map((s) => s.id)).not.toContain(created.id);
  });
});
