// The local side of the two repair paths that put stored rows back into the queue:
// the initial backfill when sync is switched on, and re-queueing what the service
// reports missing, with the id snapshots that the reconcile request carries.
import { getDatabase, type SqlRow } from "@/store/database";
import { newId } from "@/lib/ids";
import { parseJsonColumn } from "@/store/rows";
import { nowIso, resolveOrganizationId } from "@/store/time";
import {
  syncOperationSchema,
  syncSnapshotsSchema,
  type SyncEntityType,
  type SyncOperation,
  type SyncOperationType,
  type SyncPayload,
  type SyncSnapshots,
} from "./protocol";
import { emitSyncOperationEnqueued, enqueueSyncOperation, syncOperationStatements } from "./queue";
import { readSyncState, syncStateKeys, writeSyncState } from "./sync-state";

const DEFAULT_MIME_TYPE = "application/octet-stream";
const DEFAULT_NOTE_SETTINGS_TYPE = "default_note_settings";
const VAULT_CONFIG_CACHE_KEY = "vault_config_cache";

export interface BackfillCounts {
  notes: number;
  folders: number;
  attachments: number;
  settings: number;
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function objectColumn(value: unknown): Record<string, unknown> {
  const parsed = parseJsonColumn(value, {});
  return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
}

function revisionOf(value: unknown): number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : 0;
}

function withDeletion(payload: SyncPayload, row: SqlRow): SyncPayload {
  return typeof row.deleted_at === "string" ? { ...payload, deleted_at: row.deleted_at } : payload;
}

function buildOperation(
  row: SqlRow,
  entityType: SyncEntityType,
  entityId: string,
  operationType: SyncOperationType,
  payload: SyncPayload,
  createdAt: unknown,
): SyncOperation {
  const updatedAt = typeof row.updated_at === "string" ? row.updated_at : nowIso();
  return syncOperationSchema.parse({
    id: newId("sync-op"),
    organizationId: row.organization_id,
    entityType,
    entityId,
    operationType,
    payload,
    createdAt: typeof createdAt === "string" ? createdAt : updatedAt,
    updatedAt,
  });
}

function rowOperationType(row: SqlRow): SyncOperationType {
  return typeof row.deleted_at === "string" && row.deleted_at !== "" ? "delete" : "create";
}

export function noteRowToSyncOperation(row: SqlRow): SyncOperation {
  const payload = withDeletion(
    {
      id: row.id,
      title: typeof row.title === "string" ? row.title : "Untitled",
      content: typeof row.content === "string" ? row.content : "",
      content_ciphertext: textOrNull(row.content_ciphertext),
      content_iv: textOrNull(row.content_iv),
      content_auth_tag: textOrNull(row.content_auth_tag),
      content_encryption_version: typeof row.content_encryption_version === "number" ? row.content_encryption_version : null,
      hidden: row.hidden === 1 || row.hidden === true,
      locked: row.locked === 1 || row.locked === true,
      archived: row.archived === 1 || row.archived === true,
      pinned: row.pinned === 1 || row.pinned === true,
      folder_id: textOrNull(row.folder_id),
      settings: objectColumn(row.settings_json),
      metadata: objectColumn(row.metadata_json),
      created_at: row.created_at,
      updated_at: row.updated_at,
      sync_revision: revisionOf(row.sync_revision),
    },
    row,
  );
  return buildOperation(row, "note", String(row.id), rowOperationType(row), payload, row.created_at);
}

export function folderRowToSyncOperation(row: SqlRow): SyncOperation {
  const payload = withDeletion(
    {
      id: row.id,
      title: typeof row.title === "string" ? row.title : "",
      parent_folder_id: textOrNull(row.parent_folder_id),
      metadata: objectColumn(row.metadata_json),
      created_at: row.created_at,
      updated_at: row.updated_at,
      sync_revision: revisionOf(row.sync_revision),
    },
    row,
  );
  return buildOperation(row, "folder", String(row.id), rowOperationType(row), payload, row.created_at);
}

export function attachmentRowToSyncOperation(row: SqlRow): SyncOperation {
  const payload = withDeletion(
    {
      id: row.id,
      note_id: row.note_id,
      file_name: row.file_name,
      mime_type: typeof row.mime_type === "string" ? row.mime_type : DEFAULT_MIME_TYPE,
      size_bytes: typeof row.size_bytes === "number" ? row.size_bytes : 0,
      relative_path: row.relative_path,
      checksum_sha256: textOrNull(row.checksum_sha256),
      created_at: row.created_at,
      updated_at: row.updated_at,
      sync_revision: revisionOf(row.sync_revision),
    },
    row,
  );
  return buildOperation(row, "note_attachment", String(row.id), rowOperationType(row), payload, row.created_at);
}

export function settingRowToSyncOperation(row: SqlRow): SyncOperation {
  const type = typeof row.type === "string" ? row.type : DEFAULT_NOTE_SETTINGS_TYPE;
  const payload: SyncPayload = {
    type,
    key: row.key,
    organization_id: row.organization_id,
    value: parseJsonColumn(row.value, null),
    updated_at: row.updated_at,
    sync_revision: revisionOf(row.sync_revision),
  };
  return buildOperation(row, "setting", `${type}:${String(row.key)}`, "update", payload, row.updated_at);
}

/** Operations queued in one transaction at most, and rows read by one query. */
const QUEUE_CHUNK = 400;

/**
 * Queues many operations a transaction of QUEUE_CHUNK at a time, and tells the
 * window once at the end: thousands of repaired rows must not cost a round trip
 * (and a queue read by the sync runner) each.
 */
async function queueOperations(organizationId: string, operations: SyncOperation[]): Promise<void> {
  if (operations.length === 0) return;
  const db = await getDatabase();
  for (let at = 0; at < operations.length; at += QUEUE_CHUNK) {
    await db.batch(
      operations.slice(at, at + QUEUE_CHUNK).flatMap((operation) =>
        syncOperationStatements({
          organizationId: operation.organizationId,
          entityType: operation.entityType,
          entityId: operation.entityId,
          operationType: operation.operationType,
          payload: operation.payload,
          updatedAt: operation.updatedAt,
        }),
      ),
    );
  }
  emitSyncOperationEnqueued(organizationId);
}

interface RowSource {
  table: string;
  /** Settings rows: only this type. */
  type?: string;
  convert: (row: SqlRow) => SyncOperation;
}

// In backfill order.
const rowSources: Record<keyof BackfillCounts, RowSource> = {
  notes: { table: "notes", convert: noteRowToSyncOperation },
  folders: { table: "folders", convert: folderRowToSyncOperation },
  attachments: { table: "note_attachments", convert: attachmentRowToSyncOperation },
  settings: { table: "settings", type: DEFAULT_NOTE_SETTINGS_TYPE, convert: settingRowToSyncOperation },
};

/** Queues, once per organisation, every record that was never synced and is not queued yet. */
export async function runInitialBackfill(organizationId: string): Promise<BackfillCounts> {
  const organization = resolveOrganizationId(organizationId);
  const counts: BackfillCounts = { notes: 0, folders: 0, attachments: 0, settings: 0 };
  const done = await readSyncState(organization, syncStateKeys.initialBackfillCompleted);
  if (done !== null && parseJsonColumn(done, false) === true) return counts;

  const db = await getDatabase();
  const queued = await db.select<{ entity_type: string; entity_id: string }>(
    `SELECT entity_type, entity_id FROM sync_operations WHERE organization_id = $1`,
    [organization],
  );
  const keys = new Set(queued.map((row) => `${row.entity_type}:${row.entity_id}`));
  for (const [name, source] of Object.entries(rowSources) as [keyof BackfillCounts, RowSource][]) {
    const rows = await db.select(
      `SELECT * FROM ${source.table} WHERE organization_id = $1 AND last_synced_at IS NULL
          ${source.type ? "AND type = $2" : ""}
        ORDER BY rowid ASC`,
      source.type ? [organization, source.type] : [organization],
    );
    const operations: SyncOperation[] = [];
    for (const row of rows) {
      const operation = source.convert(row);
      const key = `${operation.entityType}:${operation.entityId}`;
      if (keys.has(key)) continue;
      operations.push(operation);
      keys.add(key);
      counts[name] += 1;
    }
    await queueOperations(organization, operations);
  }
  await writeSyncState({ organizationId: organization, key: syncStateKeys.initialBackfillCompleted, value: true });
  return counts;
}

function sortedUnique(values: string[]): string[] {
  // Code-unit order, as the service expects.
  return [...new Set(values)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

function snapshotOf(rows: { id: string; deleted_at: unknown }[]) {
  return {
    ids: sortedUnique(rows.filter((row) => typeof row.deleted_at !== "string").map((row) => row.id)),
    deletedIds: sortedUnique(rows.filter((row) => typeof row.deleted_at === "string").map((row) => row.id)),
  };
}

function vaultConfigDeleted(value: unknown): boolean {
  const parsed = parseJsonColumn(value, null);
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return false;
  const deletedAt = (parsed as Record<string, unknown>).deleted_at;
  return typeof deletedAt === "string" && deletedAt !== "";
}

async function vaultConfigRow(organization: string): Promise<SqlRow | undefined> {
  const db = await getDatabase();
  const [row] = await db.select(
    `SELECT organization_id, value, updated_at, sync_revision FROM settings
      WHERE type = $1 AND key = $2 AND organization_id = $3`,
    ["account_settings", VAULT_CONFIG_CACHE_KEY, organization],
  );
  return row;
}

/** The ids of the organisation's local rows, live and deleted, for the reconcile request. */
export async function buildLocalSnapshots(organizationId: string): Promise<SyncSnapshots> {
  const organization = resolveOrganizationId(organizationId);
  const db = await getDatabase();
  const idsOf = (table: string) =>
    db.select<{ id: string; deleted_at: unknown }>(`SELECT id, deleted_at FROM ${table} WHERE organization_id = $1`, [organization]);
  const [notes, folders, attachments, settings, vault] = await Promise.all([
    idsOf("notes"),
    idsOf("folders"),
    idsOf("note_attachments"),
    db.select<{ type: string; key: string }>(`SELECT type, key FROM settings WHERE type = $1 AND organization_id = $2`, [
      DEFAULT_NOTE_SETTINGS_TYPE,
      organization,
    ]),
    vaultConfigRow(organization),
  ]);
  const vaultEntry = vault ? [{ id: String(vault.organization_id), deleted_at: vaultConfigDeleted(vault.value) ? "" : null }] : [];
  return syncSnapshotsSchema.parse({
    note: snapshotOf(notes),
    folder: snapshotOf(folders),
    note_attachment: snapshotOf(attachments),
    setting: { ids: sortedUnique(settings.map((row) => `${row.type}:${row.key}`)), deletedIds: [] },
    organization_vault_config: snapshotOf(vaultEntry),
  });
}

async function requeueRows(
  organization: string,
  table: string,
  convert: (row: SqlRow) => SyncOperation,
  snapshot: { ids: string[]; deletedIds: string[] },
): Promise<number> {
  const db = await getDatabase();
  const operations: SyncOperation[] = [];
  const requeue = async (ids: string[], onlyDeleted: boolean) => {
    for (let at = 0; at < ids.length; at += QUEUE_CHUNK) {
      const chunk = ids.slice(at, at + QUEUE_CHUNK);
      const rows = await db.select(
        `SELECT * FROM ${table} WHERE organization_id = $1 AND id IN (${chunk.map((_, i) => `$${i + 2}`).join(", ")}) ORDER BY rowid`,
        [organization, ...chunk],
      );
      for (const row of rows) if (!onlyDeleted || typeof row.deleted_at === "string") operations.push(convert(row));
    }
  };
  await requeue(snapshot.ids, false);
  await requeue(snapshot.deletedIds, true);
  await queueOperations(organization, operations);
  return operations.length;
}

async function requeueSettings(organization: string, ids: string[]): Promise<number> {
  const db = await getDatabase();
  let count = 0;
  for (const id of ids) {
    const separator = id.indexOf(":");
    if (separator <= 0 || separator === id.length - 1) continue;
    const rows = await db.select(`SELECT * FROM settings WHERE type = $1 AND key = $2 AND organization_id = $3`, [
      id.slice(0, separator),
      id.slice(separator + 1),
      organization,
    ]);
    for (const row of rows) {
      await enqueueSyncOperation(settingRowToSyncOperation(row));
      count += 1;
    }
  }
  return count;
}

async function requeueVaultConfig(organization: string, snapshot: { ids: string[]; deletedIds: string[] }): Promise<number> {
  const row = await vaultConfigRow(organization);
  if (!row) return 0;
  const rowOrganization = String(row.organization_id);
  const deleted = vaultConfigDeleted(row.value);
  const listed = snapshot.ids.includes(rowOrganization) || (deleted && snapshot.deletedIds.includes(rowOrganization));
  if (!listed) return 0;
  const value = objectColumn(row.value);
  const updatedAt = String(value.updated_at ?? row.updated_at);
  const revision = value.sync_revision ?? row.sync_revision ?? 0;
  await enqueueSyncOperation({
    organizationId: organization,
    entityType: "organization_vault_config",
    entityId: rowOrganization,
    operationType: deleted ? "delete" : "update",
    payload: {
      ...value,
      organizationId: typeof value.organizationId === "string" ? value.organizationId : rowOrganization,
      updated_at: updatedAt,
      sync_revision: Number(revision),
    },
    updatedAt,
  });
  return 1;
}

/** Queues the local rows the service reports missing; answers how many operations were queued. */
export async function enqueueMissingOnCloud(organizationId: string, snapshots: SyncSnapshots): Promise<number> {
  const organization = resolveOrganizationId(organizationId);
  const missing = syncSnapshotsSchema.parse(snapshots);
  const counts = await Promise.all([
    requeueRows(organization, "notes", noteRowToSyncOperation, { ids: missing.note.ids, deletedIds: [] }),
    requeueRows(organization, "notes", noteRowToSyncOperation, { ids: [], deletedIds: missing.note.deletedIds }),
    requeueRows(organization, "folders", folderRowToSyncOperation, { ids: missing.folder.ids, deletedIds: [] }),
    requeueRows(organization, "folders", folderRowToSyncOperation, { ids: [], deletedIds: missing.folder.deletedIds }),
    requeueRows(organization, "note_attachments", attachmentRowToSyncOperation, {
      ids: missing.note_attachment.ids,
      deletedIds: [],
    }),
    requeueRows(organization, "note_attachments", attachmentRowToSyncOperation, {
      ids: [],
      deletedIds: missing.note_attachment.deletedIds,
    }),
    requeueSettings(organization, missing.setting.ids),
    requeueVaultConfig(organization, missing.organization_vault_config),
  ]);
  return counts.reduce((sum, count) => sum + count, 0);
}
