// A window's stored session (its tabs and active note), moves of tabs within
// and between windows, and the `window-session-updated` message that tells
// the windows concerned to read their sessions again.
import { isDesktopShell } from "@/lib/bridge";
import { emitEvent, listenEvent } from "@/lib/event";
import { nowIso, windowSessionService, type WindowSession } from "@/store";

export const WINDOW_SESSION_UPDATED_EVENT = "window-session-updated";
export const WINDOW_SESSION_UPDATED_STORAGE_KEY = "mac-os-app:window-session-updated";

export const SESSION_ERRORS = {
  persist: "Failed to persist window session.",
  refresh: "Failed to refresh window session.",
  load: "Failed to load window session.",
  alwaysOnTop: "Failed to apply focused window always-on-top.",
  targetMissing: "Target window session was not found.",
  sourceMissing: "Source window session was not found.",
} as const;

export interface WindowSessionUpdateMessage {
  sessionIds: string[];
  sourceSessionId: string;
}

export type TabSourceKind = "sidebar" | "tab";

function distinct(ids: readonly string[]): string[] {
  return [...new Set(ids)];
}

/**
 * The note to activate after `closedIds` leave `tabs`: the active note stays
 * when it is not closed; otherwise the tab now at its position, else the one
 * before it, else none (the last remaining tab when the active note was no tab).
 */
export function nextActiveNoteId(tabs: readonly string[], activeNoteId: string | null, closedIds: readonly string[]): string | null {
  const closed = new Set(closedIds);
  if (activeNoteId === null || !closed.has(activeNoteId)) return activeNoteId;
  const remaining = tabs.filter((id) => !closed.has(id));
  if (remaining.length === 0) return null;
  const position = tabs.indexOf(activeNoteId);
  if (position === -1) return remaining[remaining.length - 1];
  const before = tabs.slice(0, position).filter((id) => !closed.has(id)).length;
  return remaining[before] ?? remaining[before - 1] ?? null;
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, index) => id === b[index]);
}

export interface NoteTabMovePlanInput {
  targetSession: WindowSession;
  sourceSession: WindowSession | null;
  noteIds: readonly string[];
  insertIndex: number | null | undefined;
  activateNoteId?: string | null;
  removeFromSource: boolean;
  updatedAt: string;
}

export interface NoteTabMovePlan {
  targetSession: WindowSession;
  sourceSession: WindowSession | null;
  changedSessionIds: string[];
  changed: boolean;
}

export function planNoteTabMove(input: NoteTabMovePlanInput): NoteTabMovePlan {
  const { targetSession, sourceSession } = input;
  const moved = distinct(input.noteIds);
  const unchanged: NoteTabMovePlan = { targetSession, sourceSession, changedSessionIds: [], changed: false };
  if (moved.length === 0) return unchanged;

  const targetTabs = targetSession.tabs;
  const index =
    typeof input.insertIndex === "number" && Number.isFinite(input.insertIndex)
      ? Math.min(Math.max(Math.trunc(input.insertIndex), 0), targetTabs.length)
      : targetTabs.length;
  const movedSet = new Set(moved);
  const shift = targetTabs.slice(0, index).filter((id) => movedSet.has(id)).length;
  const kept = targetTabs.filter((id) => !movedSet.has(id));
  const at = index - shift;
  const nextTabs = [...kept.slice(0, at), ...moved, ...kept.slice(at)];
  const activated = input.activateNoteId ?? moved[0] ?? targetSession.active_note_id;

  const changedSessionIds: string[] = [];
  let nextTarget = targetSession;
  if (!sameList(nextTabs, targetTabs) || activated !== targetSession.active_note_id) {
    nextTarget = { ...targetSession, tabs: nextTabs, active_note_id: activated, updated_at: input.updatedAt };
    changedSessionIds.push(targetSession.id);
  }

  let nextSource = sourceSession;
  if (input.removeFromSource && sourceSession && sourceSession.id !== targetSession.id) {
    const sourceTabs = sourceSession.tabs.filter((id) => !movedSet.has(id));
    const sourceActive = nextActiveNoteId(sourceSession.tabs, sourceSession.active_note_id, moved);
    if (!sameList(sourceTabs, sourceSession.tabs) || sourceActive !== sourceSession.active_note_id) {
      nextSource = { ...sourceSession, tabs: sourceTabs, active_note_id: sourceActive, updated_at: input.updatedAt };
      changedSessionIds.push(sourceSession.id);
    }
  }
  return {
    targetSession: nextTarget,
    sourceSession: nextSource,
    changedSessionIds,
    changed: changedSessionIds.length > 0,
  };
}

export interface MoveNoteTabsInput {
  targetSessionId: string;
  organizationId: string;
  sourceSessionId?: string | null;
  noteIds: readonly string[];
  insertIndex: number | null | undefined;
  activateNoteId?: string | null;
  sourceKind: TabSourceKind;
  removeFromSource?: boolean;
}

export interface WindowSessionStore {
  get: typeof windowSessionService.get;
  update: typeof windowSessionService.update;
}

const defaultSessionStore: WindowSessionStore = {
  get: (input) => windowSessionService.get(input),
  update: (input) => windowSessionService.update(input),
};

/** A stamp later than `after`, so the store takes the write even within the same millisecond. */
function laterStamp(after: string): string {
  const now = nowIso();
  return now > after ? now : new Date(Date.parse(after) + 1).toISOString();
}

export async function moveNoteTabs(
  input: MoveNoteTabsInput,
  store: WindowSessionStore = defaultSessionStore,
  broadcast: (message: WindowSessionUpdateMessage) => void = broadcastWindowSessionUpdate,
): Promise<NoteTabMovePlan> {
  const { organizationId } = input;
  const target = await store.get({ organizationId, windowId: input.targetSessionId });
  if (!target) throw new Error(SESSION_ERRORS.targetMissing);
  let source: WindowSession = target;
  if (input.sourceSessionId && input.sourceSessionId !== target.id) {
    const found = await store.get({ organizationId, windowId: input.sourceSessionId });
    if (!found) throw new Error(SESSION_ERRORS.sourceMissing);
    source = found;
  }
  const plan = planNoteTabMove({
    targetSession: target,
    sourceSession: source,
    noteIds: input.noteIds,
    insertIndex: input.insertIndex,
    activateNoteId: input.activateNoteId,
    removeFromSource: input.removeFromSource ?? input.sourceKind === "tab",
    updatedAt: laterStamp(target.updated_at > source.updated_at ? target.updated_at : source.updated_at),
  });
  if (!plan.changed) return plan;

  // The target is written first, so a failure in between never leaves the
  // notes in no window; when the source then fails, the target is put back.
  let storedTarget = target;
  if (plan.changedSessionIds.includes(target.id)) {
    storedTarget = await store.update({ organizationId, windowSession: plan.targetSession });
  }
  let storedSource = plan.sourceSession;
  if (plan.sourceSession && plan.changedSessionIds.includes(plan.sourceSession.id)) {
    try {
      storedSource = await store.update({ organizationId, windowSession: plan.sourceSession });
    } catch (error) {
      if (storedTarget !== target) {
        await store
          .update({ organizationId, windowSession: { ...target, updated_at: laterStamp(storedTarget.updated_at) } })
          .catch((undo: unknown) => console.warn("A tab move could not be undone.", undo));
      }
      throw error;
    }
  }
  broadcast({ sessionIds: plan.changedSessionIds, sourceSessionId: input.sourceSessionId || target.id });
  return { ...plan, targetSession: storedTarget, sourceSession: storedSource };
}

export function broadcastWindowSessionUpdate(message: WindowSessionUpdateMessage): void {
  if (message.sessionIds.length === 0) return;
  if (isDesktopShell()) {
    emitEvent(WINDOW_SESSION_UPDATED_EVENT, message).catch((error: unknown) =>
      console.warn("Failed to send window-session-updated.", error),
    );
    return;
  }
  if (typeof window === "undefined") return;
  window.dispatchEvent(new CustomEvent(WINDOW_SESSION_UPDATED_EVENT, { detail: message }));
  try {
    window.localStorage.setItem(WINDOW_SESSION_UPDATED_STORAGE_KEY, JSON.stringify({ ...message, emittedAt: Date.now() }));
  } catch {
    // Storage unavailable: only this page hears the message.
  }
}

function readMessage(value: unknown): WindowSessionUpdateMessage | null {
  if (typeof value !== "object" || value === null) return null;
  const { sessionIds, sourceSessionId } = value as Record<string, unknown>;
  if (!Array.isArray(sessionIds) || !sessionIds.every((id) => typeof id === "string")) return null;
  return { sessionIds, sourceSessionId: typeof sourceSessionId === "string" ? sourceSessionId : "" };
}

export function onWindowSessionUpdate(handler: (message: WindowSessionUpdateMessage) => void): () => void {
  if (isDesktopShell()) {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    listenEvent(WINDOW_SESSION_UPDATED_EVENT, (event) => {
      const message = readMessage(event.payload);
      if (message) handler(message);
    })
      .then((stop) => {
        if (stopped) stop();
        else unlisten = stop;
      })
      .catch((error: unknown) => console.warn("Failed to listen for window-session-updated.", error));
    return () => {
      stopped = true;
      unlisten?.();
    };
  }
  if (typeof window === "undefined") return () => {};
  const onEvent = (event: Event) => {
    const message = readMessage((event as CustomEvent).detail);
    if (message) handler(message);
  };
  const onStorage = (event: StorageEvent) => {
    if (event.key !== WINDOW_SESSION_UPDATED_STORAGE_KEY || event.newValue === null) return;
    try {
      const message = readMessage(JSON.parse(event.newValue));
      if (message) handler(message);
    } catch {
      // Not valid JSON: ignored.
    }
  };
  window.addEventListener(WINDOW_SESSION_UPDATED_EVENT, onEvent);
  window.addEventListener("storage", onStorage);
  return () => {
    window.removeEventListener(WINDOW_SESSION_UPDATED_EVENT, onEvent);
    window.removeEventListener("storage", onStorage);
  };
}
