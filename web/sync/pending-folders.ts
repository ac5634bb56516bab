// Pulled notes whose folder is not on this device yet. Changes come from the
// service a page at a time, parents first only within a page, so a note may
// arrive before the folder it was moved into. Such a note is written at the top
// level and its folder is parked (sync_state `pending_folder:<note id>`) until
// the folder arrives, in this run or a later one; meanwhile the note is never
// pushed without the folder it chose on the other device. A folder chosen on
// this device replaces the parked one (the notes repository forgets it).
import { getDatabase, type SqlStatement } from "@/store/database";
import { PENDING_FOLDER_KEY_PREFIX } from "@/store/sync-queue";
import { nowIso } from "@/store/time";
import type { SyncOperation } from "./protocol";

const keyOf = (noteId: string) => `${PENDING_FOLDER_KEY_PREFIX}${noteId}`;

/** Parks the folder a pulled note belongs to while the folder is not on this device. */
export function parkFolderStatement(organizationId: string, noteId: string, folderId: string): SqlStatement {
  return {
    query: `INSERT INTO sync_state (organization_id, key, value, updated_at) VALUES ($1, $2, json_quote($3), $4)
     ON CONFLICT (organization_id, key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`,
    values: [organizationId, keyOf(noteId), folderId, nowIso()],
  };
}

/** Forgets a note's parked folder: a newer version of the note, or the person on this device, chose its folder. */
export function forgetParkedFolderStatement(organizationId: string, noteId: string): SqlStatement {
  return { query: `DELETE FROM sync_state WHERE organization_id = $1 AND key = $2`, values: [organizationId, keyOf(noteId)] };
}

// Parked entries whose folder is here now (live, of the same organisation).
const ARRIVED = `organization_id = $1 AND substr(key, 1, ${PENDING_FOLDER_KEY_PREFIX.length}) = '${PENDING_FOLDER_KEY_PREFIX}'
  AND EXISTS (SELECT 1 FROM folders AS f
               WHERE f.id = json_extract(sync_state.value, '$') AND f.organization_id = $1 AND f.deleted_at IS NULL)`;

/**
 * Puts notes into their parked folders where those have arrived, and forgets
 * those entries. The note's version stays as pulled: this only completes it.
 */
export async function settleParkedFolders(organizationId: string): Promise<void> {
  const db = await getDatabase();
  await db.batch([
    {
      query: `UPDATE notes
          SET folder_id = (SELECT json_extract(value, '$') FROM sync_state
                            WHERE organization_id = $1 AND key = '${PENDING_FOLDER_KEY_PREFIX}' || notes.id)
        WHERE organization_id = $1
          AND id IN (SELECT substr(key, ${PENDING_FOLDER_KEY_PREFIX.length + 1}) FROM sync_state WHERE ${ARRIVED})`,
      values: [organizationId],
    },
    { query: `DELETE FROM sync_state WHERE ${ARRIVED}`, values: [organizationId] },
  ]);
}

/** The organisation's parked folders by note id. */
export async function parkedFolders(organizationId: string): Promise<Map<string, string>> {
  const db = await getDatabase();
  const rows = await db.select<{ key: string; folder_id: string | null } & Record<string, unknown>>(
    `SELECT key, json_extract(value, '$') AS folder_id FROM sync_state
      WHERE organization_id = $1 AND substr(key, 1, ${PENDING_FOLDER_KEY_PREFIX.length}) = '${PENDING_FOLDER_KEY_PREFIX}'`,
    [organizationId],
  );
  const parked = new Map<string, string>();
  for (const row of rows) {
    if (typeof row.folder_id === "string") parked.set(row.key.slice(PENDING_FOLDER_KEY_PREFIX.length), row.folder_id);
  }
  return parked;
}

/** A note going out while its folder is parked carries that folder, never the top level it was put at meanwhile. */
export function withParkedFolder(operation: SyncOperation, parked: Map<string, string>): SyncOperation {
  if (operation.entityType !== "note" || operation.operationType === "delete") return operation;
  const folderId = parked.get(operation.entityId);
  if (folderId === undefined || typeof operation.payload.folder_id === "string") return operation;
  return { ...operation, payload: { ...operation.payload, folder_id: folderId } };
}
