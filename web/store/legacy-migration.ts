// Moves data made before sign-in ("__legacy__") into the user's organisation.
import { getDatabase } from "./database";
import { settingsTypes } from "./settings-repository";
import { LEGACY_ORGANIZATION_ID } from "./time";

export interface LegacyMoveCounts {
  notes: number;
  folders: number;
  noteAttachments: number;
  windowSessions: number;
  defaultNoteSettings: number;
}

const movedTables = ["folders", "notes", "note_attachments", "window_sessions"] as const;
// Queued operations of the moved rows travel with them; settings stay where they are.
const movedEntityTypes = ["folder", "note", "note_attachment"] as const;

async function countRows(sql: string, values: (string | number)[]): Promise<number> {
  const db = await getDatabase();
  const [row] = await db.select<{ count: number }>(sql, values);
  return Number(row?.count ?? 0);
}

const running = new Map<string, Promise<LegacyMoveCounts>>();

/** Moves the legacy rows to the organisation; calls that overlap in a window share one run. */
export function migrateLegacyOrganizationData(organizationId: string): Promise<LegacyMoveCounts> {
  const target = (organizationId ?? "").trim();
  let run = running.get(target);
  if (!run) {
    run = moveLegacyData(target).finally(() => running.delete(target));
    running.set(target, run);
  }
  return run;
}

async function moveLegacyData(target: string): Promise<LegacyMoveCounts> {
  const counts: LegacyMoveCounts = { notes: 0, folders: 0, noteAttachments: 0, windowSessions: 0, defaultNoteSettings: 0 };
  if (target === "" || target === LEGACY_ORGANIZATION_ID) return counts;

  const countLegacy = (table: (typeof movedTables)[number]) =>
    countRows(`SELECT COUNT(*) AS count FROM ${table} WHERE organization_id = $1`, [LEGACY_ORGANIZATION_ID]);
  counts.notes = await countLegacy("notes");
  counts.folders = await countLegacy("folders");
  counts.noteAttachments = await countLegacy("note_attachments");
  counts.windowSessions = await countLegacy("window_sessions");
  counts.defaultNoteSettings = await countRows(`SELECT COUNT(*) AS count FROM settings WHERE type = $1 AND organization_id = $2`, [
    settingsTypes.defaultNote,
    LEGACY_ORGANIZATION_ID,
  ]);
  if (Object.values(counts).every((count) => count === 0)) return counts;

  const db = await getDatabase();
  for (const table of movedTables) {
    await db.execute(`UPDATE ${table} SET organization_id = $1 WHERE organization_id = $2`, [target, LEGACY_ORGANIZATION_ID]);
  }
  await db.execute(
    `UPDATE sync_operations SET organization_id = $1
      WHERE organization_id = $2 AND entity_type IN (${movedEntityTypes.map((_, index) => `$${index + 3}`).join(", ")})`,
    [target, LEGACY_ORGANIZATION_ID, ...movedEntityTypes],
  );
  await db.execute(
    `INSERT OR IGNORE INTO settings (type, key, organization_id, value, updated_at)
     SELECT type, key, $1, value, updated_at FROM settings WHERE type = $2 AND organization_id = $3`,
    [target, settingsTypes.defaultNote, LEGACY_ORGANIZATION_ID],
  );
  await db.execute(`DELETE FROM settings WHERE type = $1 AND organization_id = $2`, [settingsTypes.defaultNote, LEGACY_ORGANIZATION_ID]);
  return counts;
}
