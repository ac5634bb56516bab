// Focused windows: small note windows with their own stored session. Opening
// notes in one (reusing a window that already shows one of them), tearing
// notes out into a new one, placing and showing the window, and keeping it
// above other windows.
import { useEffect, useState } from "react";
import { isDesktopShell } from "@/lib/bridge";
import {
  availableMonitors,
  currentMonitor,
  focusWindow,
  getAllWindowLabels,
  isAlwaysOnTop,
  primaryMonitor,
  setAlwaysOnTop as setWindowAlwaysOnTop,
  setVisibleOnAllWorkspaces,
  showWindow,
  type Monitor,
} from "@/lib/window";
import { createWebviewWindow, type WebviewWindowOptions } from "@/lib/webview";
import { nowIso, windowSessionService, type WindowSession } from "@/store";
import { broadcastWindowSessionUpdate, type WindowSessionUpdateMessage } from "./window-session";

export const FOCUSED_WINDOW_SIZE = { width: 470, height: 520 } as const;
export const FOCUSED_WINDOW_MIN_SIZE = { width: 300, height: 300 } as const;
export const FOCUSED_WINDOW_MARGIN = 16;

export const FOCUSED_WINDOW_MESSAGES = {
  noNotes: "At least one note id is required.",
  createFailed: "Unknown error while creating focused window.",
  deleteBeforeClose: "Failed to delete focused window session before close.",
  installCleanup: "Failed to install focused window close cleanup.",
  autoClose: "Failed to auto-close empty focused window.",
} as const;

export interface ScreenPoint {
  x: number;
  y: number;
}

export interface WorkArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface FocusedWindowLocation {
  label: string;
  address: string;
}

/** The window label and page address of the focused window of session `sessionId`. */
export function focusedWindowLabel(sessionId: string, organizationId: string): FocusedWindowLocation {
  return {
    label: `focused-${sessionId}`,
    address: `/focused/${encodeURIComponent(sessionId)}?orgId=${encodeURIComponent(organizationId)}`,
  };
}

/** A screen's work area in logical pixels: physical position and size over the scale factor, rounded. */
export function logicalWorkArea(monitor: Monitor): WorkArea {
  const scale = Number.isFinite(monitor.scaleFactor) && monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
  const { position, size } = monitor.workArea;
  return {
    x: Math.round(position.x / scale),
    y: Math.round(position.y / scale),
    width: Math.round(size.width / scale),
    height: Math.round(size.height / scale),
  };
}

/** The bottom-right corner of a work area, a margin from its edges. */
export function defaultFocusedPosition(area: WorkArea): ScreenPoint {
  const { width, height } = FOCUSED_WINDOW_SIZE;
  return {
    x: area.x + Math.max(0, area.width - width - FOCUSED_WINDOW_MARGIN),
    y: area.y + Math.max(0, area.height - height - FOCUSED_WINDOW_MARGIN),
  };
}

function clampLowerWins(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high));
}

/** Centred on the point, kept a margin inside the work area (the lower bound wins when it is too small). */
export function dropPointFocusedPosition(point: ScreenPoint, area: WorkArea): ScreenPoint {
  const { width, height } = FOCUSED_WINDOW_SIZE;
  const m = FOCUSED_WINDOW_MARGIN;
  return {
    x: clampLowerWins(Math.round(point.x - width / 2), area.x + m, area.x + area.width - width - m),
    y: clampLowerWins(Math.round(point.y - height / 2), area.y + m, area.y + area.height - height - m),
  };
}

export function workAreaContains(area: WorkArea, point: ScreenPoint): boolean {
  return point.x >= area.x && point.x <= area.x + area.width && point.y >= area.y && point.y <= area.y + area.height;
}

/** What placement needs of the screens; the host's window service by default. */
export interface ScreenQueries {
  currentMonitor: () => Promise<Monitor | null>;
  primaryMonitor: () => Promise<Monitor | null>;
  availableMonitors: () => Promise<Monitor[]>;
}

const hostScreens: ScreenQueries = {
  currentMonitor: () => currentMonitor(),
  primaryMonitor: () => primaryMonitor(),
  availableMonitors: () => availableMonitors(),
};

async function homeScreen(screens: ScreenQueries): Promise<Monitor | null> {
  return (await screens.currentMonitor()) ?? (await screens.primaryMonitor());
}

/** The default placement on the current window's screen (else the primary); null when the screens cannot say. */
export async function defaultPlacement(screens: ScreenQueries = hostScreens): Promise<ScreenPoint | null> {
  try {
    const screen = await homeScreen(screens);
    return screen ? defaultFocusedPosition(logicalWorkArea(screen)) : null;
  } catch {
    return null;
  }
}

/** The placement around a drop point on the screen holding it; null when the screens cannot say. */
export async function dropPointPlacement(point: ScreenPoint, screens: ScreenQueries = hostScreens): Promise<ScreenPoint | null> {
  try {
    const areas = (await screens.availableMonitors()).map(logicalWorkArea);
    let area = areas.find((candidate) => workAreaContains(candidate, point)) ?? null;
    if (!area) {
      const screen = await homeScreen(screens);
      area = screen ? logicalWorkArea(screen) : null;
    }
    return area ? dropPointFocusedPosition(point, area) : null;
  } catch {
    return null;
  }
}

/** The window properties of a new focused window. */
export function focusedWindowOptions(address: string, position: ScreenPoint | null): WebviewWindowOptions {
  return {
    url: address,
    title: "",
    width: FOCUSED_WINDOW_SIZE.width,
    height: FOCUSED_WINDOW_SIZE.height,
    minWidth: FOCUSED_WINDOW_MIN_SIZE.width,
    minHeight: FOCUSED_WINDOW_MIN_SIZE.height,
    resizable: true,
    fullscreen: false,
    titleBarStyle: "overlay",
    trafficLightPosition: { x: 20, y: 26 },
    // The window's own page shows it once it has something to show.
    visible: false,
    transparent: true,
    shadow: true,
    dragDropEnabled: false,
    ...(position ? { x: position.x, y: position.y } : {}),
  };
}

/** What the opening operations need of the host and the store; the real ones by default. */
export interface FocusedWindowDeps {
  desktop: () => boolean;
  screens: ScreenQueries;
  windowLabels: () => Promise<string[]>;
  createWindow: (label: string, options: WebviewWindowOptions) => Promise<void>;
  showWindow: (label: string) => Promise<void>;
  focusWindow: (label: string) => Promise<void>;
  /** Outside the desktop host: a browser window named `label`, or null when the browser refuses. */
  openBrowserWindow: (address: string, label: string) => Window | null;
  loadInCurrentPage: (address: string) => void;
  sessions: Pick<typeof windowSessionService, "list" | "create" | "update">;
  broadcast: (message: WindowSessionUpdateMessage) => void;
  now: () => string;
}

function openBrowserWindow(address: string, label: string): Window | null {
  const opened = window.open(address, label);
  if (opened) {
    try {
      opened.opener = null;
    } catch {
      // A window of another origin keeps its opener field read-only.
    }
  }
  return opened;
}

export const hostFocusedWindowDeps: FocusedWindowDeps = {
  desktop: isDesktopShell,
  screens: hostScreens,
  windowLabels: () => getAllWindowLabels(),
  createWindow: (label, options) => createWebviewWindow(label, options),
  showWindow: (label) => showWindow(label),
  focusWindow: (label) => focusWindow(label),
  openBrowserWindow,
  loadInCurrentPage: (address) => window.location.assign(address),
  sessions: windowSessionService,
  broadcast: broadcastWindowSessionUpdate,
  now: nowIso,
};

function withDeps(deps?: Partial<FocusedWindowDeps>): FocusedWindowDeps {
  return deps ? { ...hostFocusedWindowDeps, ...deps } : hostFocusedWindowDeps;
}

function distinctNoteIds(noteIds: readonly string[]): string[] {
  const ids = [...new Set(noteIds)];
  if (ids.length === 0) throw new Error(FOCUSED_WINDOW_MESSAGES.noNotes);
  return ids;
}

function createFailure(error: unknown): Error {
  if (error instanceof Error && error.message.trim() !== "") return error;
  if (typeof error === "string" && error.trim() !== "") return new Error(error);
  return new Error(FOCUSED_WINDOW_MESSAGES.createFailed);
}

export interface OpenFocusedWindowOptions {
  position?: ScreenPoint | null;
  dropPoint?: ScreenPoint | null;
}

/** Shows the window of a focused session, creating (and placing) it when it does not exist yet. */
export async function openFocusedWindow(
  sessionId: string,
  organizationId: string,
  options: OpenFocusedWindowOptions = {},
  depsOverride?: Partial<FocusedWindowDeps>,
): Promise<void> {
  const deps = withDeps(depsOverride);
  const { label, address } = focusedWindowLabel(sessionId, organizationId);
  if (!deps.desktop()) {
    const opened = deps.openBrowserWindow(address, label);
    if (opened) opened.focus();
    else deps.loadInCurrentPage(address);
    return;
  }
  if ((await deps.windowLabels()).includes(label)) {
    await deps.showWindow(label);
    await deps.focusWindow(label);
    return;
  }
  let position = options.position ?? null;
  if (!position && options.dropPoint) position = await dropPointPlacement(options.dropPoint, deps.screens);
  if (!position) position = await defaultPlacement(deps.screens);
  try {
    await deps.createWindow(label, focusedWindowOptions(address, position));
  } catch (error) {
    throw createFailure(error);
  }
  // A new window stays hidden until its page has loaded and asks to be shown and focused.
}

/**
 * The first of the focused sessions whose window exists. Outside the desktop
 * host windows cannot be listed, so the first candidate counts as live.
 */
export async function findLiveFocusedSession(
  sessions: readonly WindowSession[],
  depsOverride?: Partial<FocusedWindowDeps>,
): Promise<{ session: WindowSession; presentation: "window" } | null> {
  const deps = withDeps(depsOverride);
  const candidates = sessions.filter((session) => session.kind === "focused");
  if (candidates.length === 0) return null;
  if (!deps.desktop()) return { session: candidates[0], presentation: "window" };
  const labels = new Set(await deps.windowLabels());
  const live = candidates.find((session) => labels.has(`focused-${session.id}`));
  return live ? { session: live, presentation: "window" } : null;
}

/** What the removal of stale focused sessions needs; the real ones by default. */
export interface StaleSessionDeps {
  desktop: () => boolean;
  windowLabels: () => Promise<string[]>;
  sessions: Pick<typeof windowSessionService, "list" | "remove">;
}

const hostStaleSessionDeps: StaleSessionDeps = {
  desktop: isDesktopShell,
  windowLabels: () => getAllWindowLabels(),
  sessions: windowSessionService,
};

/**
 * Removes the stored sessions of focused windows that no longer exist. A
 * focused window deletes its session when it is closed, but not when the
 * program quits or ends otherwise, and focused windows are not opened again
 * at start: without this their rows would pile up. Only sessions last written
 * before `before` (the main page's start) go, so that a window being opened
 * at this moment keeps its own. Answers the ids removed.
 */
export async function removeStaleFocusedSessions(
  organizationId: string,
  before: string,
  depsOverride?: Partial<StaleSessionDeps>,
): Promise<string[]> {
  const deps = { ...hostStaleSessionDeps, ...depsOverride };
  // Outside the desktop host windows cannot be listed: nothing is known to be gone.
  if (!deps.desktop()) return [];
  const labels = new Set(await deps.windowLabels());
  const stale = (await deps.sessions.list({ organizationId })).filter(
    (session) => session.kind === "focused" && !labels.has(`focused-${session.id}`) && session.updated_at < before,
  );
  for (const session of stale) await deps.sessions.remove({ organizationId, windowId: session.id });
  return stale.map((session) => session.id);
}

/** Shows the notes in a focused window that already shows one of them, else in a new one. */
export async function openFocusedNotes(
  noteIds: readonly string[],
  organizationId: string,
  depsOverride?: Partial<FocusedWindowDeps>,
): Promise<WindowSession> {
  const deps = withDeps(depsOverride);
  const ids = distinctNoteIds(noteIds);
  const first = ids[0];
  const wanted = new Set(ids);
  const sessions = (await deps.sessions.list({ organizationId }))
    .filter((session) => session.kind === "focused" && session.tabs.some((id) => wanted.has(id)))
    .sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
  const live = await findLiveFocusedSession(sessions, deps);
  if (live) {
    const current = live.session;
    const added = ids.filter((id) => !current.tabs.includes(id));
    let session = current;
    if (added.length > 0 || current.active_note_id !== first) {
      session = await deps.sessions.update({
        organizationId,
        windowSession: { ...current, tabs: [...current.tabs, ...added], active_note_id: first, updated_at: deps.now() },
      });
      // The window may never gain the focus (the desktop can refuse to
      // raise it), so it is told of its new tabs directly.
      deps.broadcast({ sessionIds: [session.id], sourceSessionId: session.id });
    }
    await openFocusedWindow(session.id, organizationId, {}, deps);
    return session;
  }
  const session = await deps.sessions.create({ kind: "focused", organizationId, tabs: ids, activeNoteId: first });
  await openFocusedWindow(session.id, organizationId, {}, deps);
  return session;
}

/** Always a new focused window with these notes as tabs, placed around the drop point when there is one. */
export async function openNotesInNewFocusedWindow(
  noteIds: readonly string[],
  organizationId: string,
  options: { dropPoint?: ScreenPoint | null } = {},
  depsOverride?: Partial<FocusedWindowDeps>,
): Promise<WindowSession> {
  const deps = withDeps(depsOverride);
  const ids = distinctNoteIds(noteIds);
  const session = await deps.sessions.create({ kind: "focused", organizationId, tabs: ids, activeNoteId: ids[0] });
  await openFocusedWindow(session.id, organizationId, { dropPoint: options.dropPoint ?? null }, deps);
  return session;
}

/** Keeps the current window above the others (and on every workspace) or lets it go. */
export async function applyAlwaysOnTop(value: boolean): Promise<void> {
  if (!isDesktopShell()) return;
  await setWindowAlwaysOnTop(value);
  await setVisibleOnAllWorkspaces(value);
}

/** The focused-window operations the workspace controller uses. */
export const focusedWindowOperations = {
  openFocusedNotes: (noteIds: string[], organizationId: string) => openFocusedNotes(noteIds, organizationId),
  openNotesInNewFocusedWindow: (noteIds: string[], organizationId: string, options: { dropPoint?: ScreenPoint | null }) =>
    openNotesInNewFocusedWindow(noteIds, organizationId, options),
};

let alwaysOnTopSupport: Promise<boolean> | null = null;

/** Whether this window can be kept above others: not on Wayland; outside the desktop host the flag is only stored. */
export function queryAlwaysOnTopSupported(): Promise<boolean> {
  if (!isDesktopShell()) return Promise.resolve(true);
  alwaysOnTopSupport ??= isAlwaysOnTop().then(
    (state) => state !== null,
    () => true,
  );
  return alwaysOnTopSupport;
}

/** Forgets the answer above (tests install different hosts). */
export function resetAlwaysOnTopSupport(): void {
  alwaysOnTopSupport = null;
}

/** The answer of `queryAlwaysOnTopSupported`, true until it is known. */
export function useAlwaysOnTopSupported(): boolean {
  const [supported, setSupported] = useState(true);
  useEffect(() => {
    let live = true;
    void queryAlwaysOnTopSupported().then((value) => live && setSupported(value));
    return () => {
      live = false;
    };
  }, []);
  return supported;
}
