// Tells every window of the program about changes a sync run wrote from other
// devices: one message per written page, naming the notes that changed and those
// the store no longer holds, however many there are. Each window reads again only
// what it shows (its lists, and the texts it holds of the named notes), so a page
// of thousands of changes costs one message through the host, not one per note.
import { emitEvent, listenEvent } from "@/lib/event";
import { getDatabase, type SqlRow } from "@/store/database";
import type { AppliedChange } from "./apply-remote";

/** Sent to every window once a run has written pulled changes. */
export const REMOTE_CHANGES_APPLIED_EVENT = "sync-remote-changes-applied";

export interface RemoteChangesMessage {
  organizationId: string;
  count: number;
  entityTypes: AppliedChange["entityType"][];
  /** The notes the changes wrote, each once. */
  noteIds?: string[];
  /** Those of `noteIds` the store no longer holds (deleted, or never kept). */
  removedNoteIds?: string[];
}

export interface RemoteChangesDeps {
  /** Which of the notes the store holds (not deleted), in one read. */
  presentNoteIds(organizationId: string, noteIds: string[]): Promise<Set<string>>;
  emit(event: string, payload: unknown): Promise<void>;
}

async function presentNoteIds(organizationId: string, noteIds: string[]): Promise<Set<string>> {
  if (noteIds.length === 0) return new Set();
  const db = await getDatabase();
  // The ids go in as one JSON value, whatever their number.
  const rows = await db.select<{ id: string } & SqlRow>(
    `SELECT id FROM notes WHERE organization_id = $1 AND deleted_at IS NULL AND id IN (SELECT value FROM json_each($2))`,
    [organizationId, JSON.stringify(noteIds)],
  );
  return new Set(rows.map((row) => row.id));
}

const defaultDeps: RemoteChangesDeps = { presentNoteIds, emit: emitEvent };

export async function announceRemoteChanges(
  organizationId: string,
  changes: AppliedChange[],
  overrides: Partial<RemoteChangesDeps> = {},
): Promise<void> {
  if (changes.length === 0) return;
  const deps = { ...defaultDeps, ...overrides };
  const noteIds = [...new Set(changes.filter((change) => change.entityType === "note").map((change) => change.entityId))];
  // What the store holds now, after every change of this page: a deleted note reads as removed.
  const present = await deps.presentNoteIds(organizationId, noteIds);
  const message: RemoteChangesMessage = {
    organizationId,
    count: changes.length,
    entityTypes: [...new Set(changes.map((change) => change.entityType))],
    noteIds,
    removedNoteIds: noteIds.filter((id) => !present.has(id)),
  };
  await deps.emit(REMOTE_CHANGES_APPLIED_EVENT, message);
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
