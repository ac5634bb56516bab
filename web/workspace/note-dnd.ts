// Note drags between the sidebar, the tab strips, the folders and the
// windows: the payload a drag carries and how it is read, the drag token, the
// record of drags some window handled, and the record of the drag a window of
// this program started (which is what a drop from another window is checked
// against). No React here.

export const NOTE_TAB_DRAG_TYPE = "note-tab-drag";
/** The drag's data type that carries the payload to other windows. */
export const NOTE_DRAG_MIME_TYPE = "application/x.zorvel-notes.note-tab-drag+json";

export const NOTE_DND_DROP_HANDLED_EVENT = "note-dnd-drop-handled";
export const NOTE_DND_DROP_HANDLED_STORAGE_KEY = "mac-os-app:note-dnd-drop-handled";
/**
 * The drag under way that a window of this program started. Only this
 * program's pages can write it, so a drop whose payload does not match it
 * came from another program and is refused.
 */
export const NOTE_DND_ACTIVE_DRAG_STORAGE_KEY = "mac-os-app:note-dnd-active-drag";

export const HANDLED_RECORD_LIFETIME_MS = 3000;
export const UNHANDLED_DROP_GRACE_MS = 80;

export type NoteDragSourceKind = "sidebar" | "tab";

export interface NoteTabDragPayload {
  type: typeof NOTE_TAB_DRAG_TYPE;
  noteIds: string[];
  sourceSessionId: string;
  sourceKind: NoteDragSourceKind;
  dragToken?: string;
}

/** What a drag source describes; the token is added when the drag starts. */
export type NoteDragSourcePayload = Omit<NoteTabDragPayload, "dragToken">;

/** The in-window data of a note drag. */
export interface NoteDragData {
  type: typeof NOTE_TAB_DRAG_TYPE;
  noteTabDragPayload: NoteTabDragPayload;
  [key: string | symbol]: unknown;
}

export interface ScreenPoint {
  screenX: number;
  screenY: number;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The payload when `value` is a valid one (a fresh copy of it), else null. */
export function parseNoteTabDragPayload(value: unknown): NoteTabDragPayload | null {
  if (!isRecord(value)) return null;
  const { type, noteIds, sourceSessionId, sourceKind, dragToken } = value;
  if (type !== NOTE_TAB_DRAG_TYPE) return null;
  if (!Array.isArray(noteIds) || noteIds.length === 0 || !noteIds.every((id) => typeof id === "string")) return null;
  if (typeof sourceSessionId !== "string") return null;
  if (sourceKind !== "sidebar" && sourceKind !== "tab") return null;
  if (dragToken !== undefined && typeof dragToken !== "string") return null;
  const payload: NoteTabDragPayload = { type, noteIds: [...(noteIds as string[])], sourceSessionId, sourceKind };
  if (dragToken !== undefined) payload.dragToken = dragToken;
  return payload;
}

/** The in-window data a drag source gives for `payload`. */
export function noteDragData(payload: NoteTabDragPayload): NoteDragData {
  return { type: NOTE_TAB_DRAG_TYPE, noteTabDragPayload: payload };
}

/** The payload of an in-window drag source's data, or null when it carries none. */
export function readNoteDragPayload(source: { data: Record<string | symbol, unknown> } | null | undefined): NoteTabDragPayload | null {
  const data = source?.data;
  if (!isRecord(data) || data.type !== NOTE_TAB_DRAG_TYPE) return null;
  return parseNoteTabDragPayload(data.noteTabDragPayload);
}

/** Whether a drag's data types include the note data type. */
export function carriesNoteDrag(types: Iterable<string> | null | undefined): boolean {
  if (!types) return false;
  for (const type of types) if (type === NOTE_DRAG_MIME_TYPE) return true;
  return false;
}

/** The payload carried to other windows in a data transfer; anything invalid is none. */
export function readNoteDragPayloadFromDataTransfer(
  transfer: (Pick<DataTransfer, "getData"> & { types?: Iterable<string> }) | null | undefined,
): NoteTabDragPayload | null {
  if (!transfer) return null;
  if (transfer.types && !carriesNoteDrag(transfer.types)) return null;
  let text: string;
  try {
    text = transfer.getData(NOTE_DRAG_MIME_TYPE);
  } catch {
    return null;
  }
  if (!text) return null;
  try {
    return parseNoteTabDragPayload(JSON.parse(text));
  } catch {
    return null;
  }
}

/** A token naming one drag across windows. */
export function createDragToken(
  crypto: { randomUUID?: () => string } | undefined = globalThis.crypto,
  now: () => number = Date.now,
  random: () => number = Math.random,
): string {
  if (typeof crypto?.randomUUID === "function") return crypto.randomUUID();
  return `${now()}-${random().toString(16).slice(2)}`;
}

/** Per window: drag token -> time some window handled the drag. */
export class HandledDragRecord {
  private readonly entries = new Map<string, number>();

  constructor(private readonly now: () => number = Date.now) {}

  private prune(): void {
    const now = this.now();
    for (const [token, at] of this.entries) if (now - at > HANDLED_RECORD_LIFETIME_MS) this.entries.delete(token);
  }

  record(token: string, handledAt: number = this.now()): void {
    this.entries.set(token, handledAt);
    this.prune();
  }

  has(token: string): boolean {
    this.prune();
    return this.entries.has(token);
  }

  /** Whether the token was handled; the token is forgotten either way. */
  take(token: string | undefined): boolean {
    this.prune();
    if (token === undefined) return false;
    const handled = this.entries.has(token);
    this.entries.delete(token);
    return handled;
  }

  get size(): number {
    this.prune();
    return this.entries.size;
  }
}

export interface DropHandledAnnouncement {
  dragToken: string;
  handledAt?: number;
}

/** An announcement read from the window event's detail or the storage value; invalid ones are null. */
export function parseDropHandledAnnouncement(value: unknown): DropHandledAnnouncement | null {
  if (!isRecord(value) || typeof value.dragToken !== "string") return null;
  const handledAt = typeof value.handledAt === "number" && Number.isFinite(value.handledAt) ? value.handledAt : undefined;
  return handledAt === undefined ? { dragToken: value.dragToken } : { dragToken: value.dragToken, handledAt };
}

export function parseDropHandledStorageValue(text: string | null): DropHandledAnnouncement | null {
  if (text === null) return null;
  try {
    return parseDropHandledAnnouncement(JSON.parse(text));
  } catch {
    return null;
  }
}

/** The drag a window of this program started, as shared between the windows. */
export interface ActiveNoteDrag {
  dragToken: string;
  organizationId: string;
  sourceSessionId: string;
  sourceKind: NoteDragSourceKind;
  noteIds: string[];
}

export function parseActiveNoteDrag(text: string | null): ActiveNoteDrag | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value)) return null;
  const { dragToken, organizationId, sourceSessionId, sourceKind, noteIds } = value;
  if (typeof dragToken !== "string" || typeof organizationId !== "string" || typeof sourceSessionId !== "string") return null;
  if (sourceKind !== "sidebar" && sourceKind !== "tab") return null;
  if (!Array.isArray(noteIds) || !noteIds.every((id) => typeof id === "string")) return null;
  return { dragToken, organizationId, sourceSessionId, sourceKind, noteIds: noteIds as string[] };
}

/** The payload a window that did not start the drag may see while it is over it, or null. */
export function activeDragPayload(active: ActiveNoteDrag | null, organizationId: string): NoteTabDragPayload | null {
  if (!active || active.organizationId !== organizationId || active.noteIds.length === 0) return null;
  return {
    type: NOTE_TAB_DRAG_TYPE,
    noteIds: [...active.noteIds],
    sourceSessionId: active.sourceSessionId,
    sourceKind: active.sourceKind,
    dragToken: active.dragToken,
  };
}

export type CrossWindowDropRefusal = "no-payload" | "no-token" | "not-started-here" | "other-organization" | "mismatch";

/**
 * Whether a drop from another window may act: its payload must be the drag a
 * window of this program started (same token, session, kind and notes) for
 * this window's organisation. Anything else (another program's data, a drag
 * of another organisation's window) is refused.
 */
export function checkCrossWindowDrop(
  payload: NoteTabDragPayload | null,
  active: ActiveNoteDrag | null,
  organizationId: string,
): { ok: true; payload: NoteTabDragPayload } | { ok: false; reason: CrossWindowDropRefusal } {
  if (!payload) return { ok: false, reason: "no-payload" };
  if (payload.dragToken === undefined) return { ok: false, reason: "no-token" };
  if (!active || active.dragToken !== payload.dragToken) return { ok: false, reason: "not-started-here" };
  if (active.organizationId !== organizationId) return { ok: false, reason: "other-organization" };
  const sameNotes = active.noteIds.length === payload.noteIds.length && active.noteIds.every((id, index) => id === payload.noteIds[index]);
  if (active.sourceSessionId !== payload.sourceSessionId || active.sourceKind !== payload.sourceKind || !sameNotes) {
    return { ok: false, reason: "mismatch" };
  }
  return { ok: true, payload };
}

/** A screen point in whole pixels, or null when either coordinate is not finite. */
export function wholeScreenPoint(x: unknown, y: unknown): ScreenPoint | null {
  if (typeof x !== "number" || typeof y !== "number" || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { screenX: Math.round(x), screenY: Math.round(y) };
}

/** Where a drag event happened: in the page, and on the screen as the engine reports it. */
export interface DragPoint extends ScreenPoint {
  clientX: number;
  clientY: number;
}

/** An event's place in whole pixels, or null when any coordinate is not finite. */
export function wholeDragPoint(event: { clientX: unknown; clientY: unknown; screenX: unknown; screenY: unknown }): DragPoint | null {
  const page = wholeScreenPoint(event.clientX, event.clientY);
  const screen = wholeScreenPoint(event.screenX, event.screenY);
  return page && screen ? { clientX: page.screenX, clientY: page.screenY, ...screen } : null;
}

/**
 * The drop point of a drag that ended: the end event's position when it has
 * one, else the last position seen during the drag, else none. A drag that
 * ends outside every window may report 0,0 at its end in some engines; that is
 * taken as no position.
 */
export function dropPointAtEnd<T extends ScreenPoint>(end: T | null, remembered: T | null): T | null {
  if (end && !(end.screenX === 0 && end.screenY === 0)) return end;
  return remembered ?? end;
}

/**
 * A drag point on the screen. Where the page's top-left corner lies on the
 * screen is known (the desktop host says where its window is), the page
 * position is moved by it: the engine there reports drag events' screen
 * positions relative to the page. Otherwise the engine's screen position.
 */
export function dragPointOnScreen(point: DragPoint, pageOrigin: { x: number; y: number } | null): ScreenPoint {
  if (!pageOrigin || !Number.isFinite(pageOrigin.x) || !Number.isFinite(pageOrigin.y)) {
    return { screenX: point.screenX, screenY: point.screenY };
  }
  return { screenX: Math.round(pageOrigin.x + point.clientX), screenY: Math.round(pageOrigin.y + point.clientY) };
}

/** Where the pointer holds the drag image: across and down from its top-left corner. */
export function dragImageOffset(width: number, height: number): { x: number; y: number } {
  return { x: Math.min(24, width / 2), y: Math.min(18, height / 2) };
}

/** The end of a drag in the window that started it: does it tear the notes out? */
export function isUnhandledDragEnd(input: {
  payload: NoteTabDragPayload | null;
  dropEffect: string | null | undefined;
  handled: boolean;
}): boolean {
  if (!input.payload) return false;
  if (input.dropEffect && input.dropEffect !== "none") return false;
  return !input.handled;
}
