// Tells every window of the program about changes a sync run wrote from other
// devices. Each pulled note goes out as a `notes-sync` message in the form a
// window sends after its own saves, so an open editor takes the pulled text
// (and a window whose text is not saved yet keeps it); then the windows read
// their note and folder lists again.
import { emitEvent, listenEvent } from "@/lib/event";
import { noteService } from "@/store";
import type { Note } from "@/store";
import { NOTES_SYNC_EVENT, type NotesSyncMessage } from "@/workspace/notes-data";
import type { AppliedChange } from "./apply-remote";

/** Sent to every window once a run has written pulled changes. */
export const REMOTE_CHANGES_APPLIED_EVENT = "sync-remote-changes-applied";
/** The sender named in the `notes-sync` messages of a sync run: no window has it, so every window takes them. */
export const SYNC_SOURCE_SESSION_ID = "cloud-sync";

export interface RemoteChangesMessage {
  organizationId: string;
  count: number;
  entityTypes: AppliedChange["entityType"][];
}

export interface RemoteChangesDeps {
  getNote(organizationId: string, noteId: string): Promise<Note | null>;
  emit(event: string, payload: unknown): Promise<void>;
}

const defaultDeps: RemoteChangesDeps = {
  getNote: (organizationId, noteId) => noteService.get({ organizationId, noteId }),
  emit: emitEvent,
};

export async function announceRemoteChanges(
  organizationId: string,
  changes: AppliedChange[],
  deps: RemoteChangesDeps = defaultDeps,
): Promise<void> {
  if (changes.length === 0) return;
  const noteIds = [...new Set(changes.filter((change) => change.entityType === "note").map((change) => change.entityId))];
  for (const noteId of noteIds) {
    // What the store holds now, after every change of this page: a deleted note reads as none.
    const note = await deps.getNote(organizationId, noteId);
    const message: NotesSyncMessage = note
      ? { type: "note-updated", note, sourceSessionId: SYNC_SOURCE_SESSION_ID, organizationId }
      : { type: "note-deleted", noteId, sourceSessionId: SYNC_SOURCE_SESSION_ID, organizationId };
    await deps.emit(NOTES_SYNC_EVENT, message);
  }
  const entityTypes = [...new Set(changes.map((change) => change.entityType))];
  const summary: RemoteChangesMessage = { organizationId, count: changes.length, entityTypes };
  await deps.emit(REMOTE_CHANGES_APPLIED_EVENT, summary);
}

/** Calls `handler` in this window whenever any window's run wrote pulled changes of the organisation. */
export function onRemoteChangesApplied(organizationId: string, handler: (message: RemoteChangesMessage) => void): () => void {
  let stopped = false;
  let unlisten: (() => void) | null = null;
  listenEvent<RemoteChangesMessage>(REMOTE_CHANGES_APPLIED_EVENT, (event) => {
    if (event.payload?.organizationId === organizationId) handler(event.payload);
  })
    .then((stop) => {
      if (stopped) stop();
      else unlisten = stop;
    })
    .catch((error: unknown) => console.warn("Failed to listen for pulled changes.", error));
  return () => {
    stopped = true;
    unlisten?.();
  };
}
