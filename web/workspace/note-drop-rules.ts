// Where a note drop lands: the tab strip's insert position and drop
// indicator, the folder a drop belongs to, and the sidebar's scrolling speed
// while a note drag hovers near its edges.

export const NOTE_TAB_DROP_TARGET = "note-tab-drop-target";
export const NOTE_TAB_STRIP_DROP_TARGET = "note-tab-strip-drop-target";

export type TabEdge = "left" | "right";

export interface NoteTabDropTargetData {
  type: typeof NOTE_TAB_DROP_TARGET;
  noteId: string;
  index: number;
  edge: TabEdge;
  [key: string]: unknown;
}

export interface NoteTabStripDropTargetData {
  type: typeof NOTE_TAB_STRIP_DROP_TARGET;
  insertIndex: number;
  [key: string]: unknown;
}

/** The tab's edge nearer the pointer: its left half is "left", anything else "right". */
export function closestTabEdge(rect: { left: number; width: number }, clientX: number): TabEdge {
  return Number.isFinite(clientX) && clientX < rect.left + rect.width / 2 ? "left" : "right";
}

export function isTabDropTargetData(data: unknown): data is NoteTabDropTargetData {
  const value = data as Partial<NoteTabDropTargetData> | null;
  return (
    !!value &&
    value.type === NOTE_TAB_DROP_TARGET &&
    typeof value.noteId === "string" &&
    typeof value.index === "number" &&
    (value.edge === "left" || value.edge === "right")
  );
}

export function isTabStripDropTargetData(data: unknown): data is NoteTabStripDropTargetData {
  const value = data as Partial<NoteTabStripDropTargetData> | null;
  return !!value && value.type === NOTE_TAB_STRIP_DROP_TARGET && typeof value.insertIndex === "number";
}

/** The drop indicator: a bar at one edge of a tab, or after the last tab. */
export type TabDropIndicator = { noteId: string; edge: TabEdge } | "end";

/** Insert index and indicator of a drop on the innermost tab-strip target, or null for any other target. */
export function tabDropFromTarget(data: unknown): { index: number; indicator: TabDropIndicator } | null {
  if (isTabDropTargetData(data)) {
    return { index: data.index + (data.edge === "right" ? 1 : 0), indicator: { noteId: data.noteId, edge: data.edge } };
  }
  if (isTabStripDropTargetData(data)) return { index: data.insertIndex, indicator: "end" };
  return null;
}

export interface TabBox {
  noteId: string;
  left: number;
  right: number;
}

/**
 * Insert index and indicator from the pointer's horizontal position over the
 * strip (drags from other windows): the first tab whose middle lies right of
 * the pointer, at its left edge; else the first tab whose right edge lies right
 * of the pointer, at its right edge; else the end of the strip.
 */
export function tabDropAt(tabs: readonly TabBox[], clientX: number): { index: number; indicator: TabDropIndicator } {
  const beforeMiddle = tabs.findIndex((tab) => (tab.left + tab.right) / 2 > clientX);
  if (beforeMiddle !== -1) return { index: beforeMiddle, indicator: { noteId: tabs[beforeMiddle].noteId, edge: "left" } };
  const beforeRight = tabs.findIndex((tab) => tab.right > clientX);
  if (beforeRight !== -1) return { index: beforeRight + 1, indicator: { noteId: tabs[beforeRight].noteId, edge: "right" } };
  return { index: tabs.length, indicator: "end" };
}

export const SIDEBAR_AUTO_SCROLL_ZONE_PX = 56;
export const SIDEBAR_AUTO_SCROLL_MAX_SPEED = 14;

/**
 * Pixels per frame the sidebar's content scrolls while a note drag hovers at
 * `clientY` over content spanning `top`..`bottom`: negative near the top,
 * positive near the bottom, faster nearer (and beyond) the edge, 0 between.
 */
export function sidebarAutoScrollSpeed(clientY: number, top: number, bottom: number): number {
  if (!Number.isFinite(clientY)) return 0;
  const zone = SIDEBAR_AUTO_SCROLL_ZONE_PX;
  const max = SIDEBAR_AUTO_SCROLL_MAX_SPEED;
  const fromTop = clientY - top;
  const fromBottom = bottom - clientY;
  const speed = (d: number) => Math.min(max, (max * (zone - d)) / zone);
  if (fromTop < zone && fromTop <= fromBottom) return -speed(fromTop);
  if (fromBottom < zone) return speed(fromBottom);
  return 0;
}

/** Folder drop targets carry these; only the innermost target under the pointer takes a drop. */
export interface FolderDropTargetData {
  type: "folder-drop-target";
  folderId: string;
  area: "trigger" | "content";
  [key: string]: unknown;
}

export function folderDropTargetData(folderId: string, area: FolderDropTargetData["area"]): FolderDropTargetData {
  return { type: "folder-drop-target", folderId, area };
}
