// Writes changes pulled from the web service into the local database, one at a
// time, by last writer wins per entity.
//
// Beyond plain last-writer-wins this guards the device against what other
// devices (or a broken service) may send:
// - an operation of another organisation than the run's is dropped;
// - a delete marks the row deleted and keeps its title and content;
// - only the default-note settings with valid values are taken;
// - attachment bytes are written only to `attachments/<name>`;
// - a change that cannot be written (a parent that is not here, a value the
//   schema refuses) is repaired where that is safe (a missing folder cleared)
//   or skipped and reported, so one bad change never stops the sync for good.
import { writeFile, mkdir } from "@/lib/fs";
import { BaseDirectory } from "@/lib/path";
import { getDatabase, type SqlDatabase, type SqlValue } from "@/store/database";
import { defaultNoteSettingsSchema, repairTitle } from "@/store/records";
import { reindexNoteSearch, removeNoteSearchEntry } from "@/store/search";
import { nowIso } from "@/store/time";
import { isSafeAttachmentPath } from "./attachment-path";
import { compareSyncVersions, syncOperationSchema, type SyncOperation, type SyncPayload } from "./protocol";

export interface IncomingVersionInput {
  incomingUpdatedAt: string;
  incomingRevision?: number | null;
  existingUpdatedAt: string;
  existingRevision?: number | null;
  tieBreaker: string;
}

export function isIncomingNewer(input: IncomingVersionInput): boolean {
  return (
    compareSyncVersions(
      { updatedAt: input.incomingUpdatedAt, revision: input.incomingRevision ?? 0, tieBreaker: input.tieBreaker },
      { updatedAt: input.existingUpdatedAt, revision: input.existingRevision ?? 0, tieBreaker: "" },
    ) >= 0
  );
}

export interface SkippedChange {
  operationId: string;
  entityType: string;
  entityId: string;
  reason: string;
}

/** A record a pulled operation wrote. */
export interface AppliedChange {
  entityType: SyncOperation["entityType"];
  entityId: string;
  operationType: SyncOperation["operationType"];
}

export interface ApplyResult {
  /** Operations written. */
  applied: number;
  /** The records they wrote, in order. */
  changes: AppliedChange[];
  /** Operations left out because they could not be written; the run goes on past them. */
  skipped: SkippedChange[];
}

export interface ApplyOptions {
  /** The organisation the run syncs; operations of any other are dropped. */
  organizationId?: string;
  /** Writes attachment bytes (the host's file service by default). */
  writeAttachmentBytes?: (relativePath: string, bytes: Uint8Array) => Promise<void>;
}

/** The default-note settings another device may change, each with its check. */
const SYNCED_SETTING_KEYS = Object.keys(defaultNoteSettingsSchema.shape) as (keyof typeof defaultNoteSettingsSchema.shape)[];

const text = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
const flag = (value: unknown) => (value ? 1 : 0);
const json = (value: unknown, fallback: string) =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? JSON.stringify(value) : fallback;
const revisionOf = (payload: SyncPayload) => (typeof payload.sync_revision === "number" ? payload.sync_revision : 0);

async function defaultWriteAttachmentBytes(relativePath: string, bytes: Uint8Array): Promise<void> {
  await mkdir("attachments", { baseDir: BaseDirectory.AppData, recursive: true });
  await writeFile(relativePath, bytes, { baseDir: BaseDirectory.AppData });
}

function decodeBase64(value: string): Uint8Array {
  const binary = atob(value);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** A change the database refuses for a reason a later change cannot mend by itself. */
class UnwritableChange extends Error {}

interface StoredVersion {
  updated_at: string;
  sync_revision: number | null;
}

async function storedVersion(db: SqlDatabase, table: string, id: string, organizationId: string): Promise<StoredVersion | null> {
  const [row] = await db.select<StoredVersion & Record<string, unknown>>(
    `SELECT updated_at, sync_revision FROM ${table} WHERE id = $1 AND organization_id = $2`,
    [id, organizationId],
  );
  return row ?? null;
}

async function existsLocally(db: SqlDatabase, table: "folders" | "notes", id: string, organizationId: string): Promise<boolean> {
  const rows = await db.select(`SELECT 1 AS found FROM ${table} WHERE id = $1 AND organization_id = $2`, [id, organizationId]);
  return rows.length > 0;
}

/** Writes a row of this change's organisation; an id held by another organisation's row is left alone. */
async function upsertOwnRow(db: SqlDatabase, sql: string, values: SqlValue[], what: string): Promise<void> {
  const written = await db.execute(sql, values);
  if (written.rowsAffected === 0) throw new UnwritableChange(`The ${what}'s id belongs to another organization.`);
}

interface Incoming {
  operation: SyncOperation;
  payload: SyncPayload;
  time: string;
  revision: number;
  isDelete: boolean;
  deletedAt: string | null;
  now: string;
}

function describe(operation: SyncOperation): Incoming {
  const payload = operation.payload;
  const time = text(payload.updated_at, operation.updatedAt);
  const isDelete = operation.operationType === "delete";
  return {
    operation,
    payload,
    time,
    revision: revisionOf(payload),
    isDelete,
    deletedAt: isDelete ? text(payload.deleted_at, time) : null,
    now: nowIso(),
  };
}

/** Whether the incoming change wins over the stored row (none stored: it does). */
async function wins(db: SqlDatabase, table: string, incoming: Incoming): Promise<{ wins: boolean; stored: StoredVersion | null }> {
  const stored = await storedVersion(db, table, incoming.operation.entityId, incoming.operation.organizationId);
  if (!stored) return { wins: true, stored };
  return {
    wins: isIncomingNewer({
      incomingUpdatedAt: incoming.time,
      incomingRevision: incoming.revision,
      existingUpdatedAt: stored.updated_at,
      existingRevision: stored.sync_revision,
      tieBreaker: incoming.operation.id,
    }),
    stored,
  };
}

// A delete of a row that is here touches only the delete's own fields.
async function markDeleted(db: SqlDatabase, table: string, incoming: Incoming, stored: StoredVersion): Promise<void> {
  await db.execute(
    `UPDATE ${table} SET deleted_at = $1, updated_at = $2, sync_revision = $3, last_synced_at = $4
      WHERE id = $5 AND organization_id = $6`,
    [
      incoming.deletedAt,
      incoming.time,
      Math.max(incoming.revision, stored.sync_revision ?? 0),
      incoming.now,
      incoming.operation.entityId,
      incoming.operation.organizationId,
    ],
  );
}

async function applyNote(db: SqlDatabase, incoming: Incoming): Promise<boolean> {
  const { operation, payload } = incoming;
  const decision = await wins(db, "notes", incoming);
  if (!decision.wins) return false;
  if (incoming.isDelete && decision.stored) {
    await markDeleted(db, "notes", incoming, decision.stored);
    await removeNoteSearchEntry(operation.entityId);
    return true;
  }
  let folderId: string | null = typeof payload.folder_id === "string" ? payload.folder_id : null;
  // A note whose folder is not on this device goes to the top level instead of failing.
  if (folderId !== null && !(await existsLocally(db, "folders", folderId, operation.organizationId))) folderId = null;
  const title = repairTitle(payload.title);
  const values: SqlValue[] = [
    operation.entityId,
    operation.organizationId,
    title,
    text(payload.content, ""),
    (payload.content_ciphertext as string | null | undefined) ?? null,
    (payload.content_iv as string | null | undefined) ?? null,
    (payload.content_auth_tag as string | null | undefined) ?? null,
    (payload.content_encryption_version as number | null | undefined) ?? null,
    flag(payload.hidden),
    flag(payload.locked),
    flag(payload.archived),
    flag(payload.pinned),
    folderId,
    json(payload.settings, "{}"),
    json(payload.metadata, "{}"),
    text(payload.created_at, incoming.time),
    incoming.time,
    incoming.deletedAt,
    incoming.revision,
    incoming.now,
  ];
  await upsertOwnRow(
    db,
    `INSERT INTO notes (id, organization_id, title, content, content_ciphertext, content_iv, content_auth_tag,
       content_encryption_version, hidden, locked, archived, pinned, folder_id, settings_json, metadata_json,
       created_at, updated_at, deleted_at, sync_revision, last_synced_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20)
     ON CONFLICT (id) DO UPDATE SET
       title = excluded.title, content = excluded.content, content_ciphertext = excluded.content_ciphertext,
       content_iv = excluded.content_iv, content_auth_tag = excluded.content_auth_tag,
       content_encryption_version = excluded.content_encryption_version, hidden = excluded.hidden,
       locked = excluded.locked, archived = excluded.archived, pinned = excluded.pinned,
       folder_id = excluded.folder_id, settings_json = excluded.settings_json, metadata_json = excluded.metadata_json,
       updated_at = excluded.updated_at, deleted_at = excluded.deleted_at,
       sync_revision = MAX(notes.sync_revision, excluded.sync_revision), last_synced_at = excluded.last_synced_at
     WHERE notes.organization_id = excluded.organization_id`,
    values,
    "note",
  );
  if (incoming.isDelete) await removeNoteSearchEntry(operation.entityId);
  else await reindexNoteSearch({ id: operation.entityId, title, content: text(payload.content, "") });
  return true;
}

async function applyFolder(db: SqlDatabase, incoming: Incoming): Promise<boolean> {
  const { operation, payload } = incoming;
  const decision = await wins(db, "folders", incoming);
  if (!decision.wins) return false;
  if (incoming.isDelete && decision.stored) {
    await markDeleted(db, "folders", incoming, decision.stored);
    return true;
  }
  let parent: string | null = typeof payload.parent_folder_id === "string" ? payload.parent_folder_id : null;
  if (parent === operation.entityId || (parent !== null && !(await existsLocally(db, "folders", parent, operation.organizationId))))
    parent = null;
  await upsertOwnRow(
    db,
    `INSERT INTO folders (id, organization_id, title, parent_folder_id, metadata_json, created_at, updated_at,
       deleted_at, sync_revision, last_synced_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)
     ON CONFLICT (id) DO UPDATE SET
       title = excluded.title, parent_folder_id = excluded.parent_folder_id, metadata_json = excluded.metadata_json,
       updated_at = excluded.updated_at, deleted_at = excluded.deleted_at,
       sync_revision = MAX(folders.sync_revision, excluded.sync_revision), last_synced_at = excluded.last_synced_at
     WHERE folders.organization_id = excluded.organization_id`,
    [
      operation.entityId,
      operation.organizationId,
      repairTitle(payload.title),
      parent,
      json(payload.metadata, "{}"),
      text(payload.created_at, incoming.time),
      incoming.time,
      incoming.deletedAt,
      incoming.revision,
      incoming.now,
    ],
    "folder",
  );
  return true;
}

async function applyAttachment(db: SqlDatabase, incoming: Incoming, options: ApplyOptions): Promise<boolean> {
  const { operation, payload } = incoming;
  const decision = await wins(db, "note_attachments", incoming);
  if (!decision.wins) return false;
  if (incoming.isDelete && decision.stored) {
    await markDeleted(db, "note_attachments", incoming, decision.stored);
    return true;
  }
  const noteId = text(payload.note_id, "");
  if (!(await existsLocally(db, "notes", noteId, operation.organizationId))) {
    throw new UnwritableChange("The attachment's note is not on this device.");
  }
  // A path of any other shape is stored empty: nothing is ever read or written through it.
  const relativePath = isSafeAttachmentPath(payload.relative_path) ? payload.relative_path : "";
  await upsertOwnRow(
    db,
    `INSERT INTO note_attachments (id, organization_id, note_id, file_name, mime_type, size_bytes, relative_path,
       checksum_sha256, created_at, updated_at, deleted_at, sync_revision, last_synced_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)
     ON CONFLICT (id) DO UPDATE SET
       note_id = excluded.note_id, file_name = excluded.file_name, mime_type = excluded.mime_type,
       size_bytes = excluded.size_bytes, relative_path = excluded.relative_path,
       checksum_sha256 = excluded.checksum_sha256, updated_at = excluded.updated_at, deleted_at = excluded.deleted_at,
       sync_revision = MAX(note_attachments.sync_revision, excluded.sync_revision), last_synced_at = excluded.last_synced_at
     WHERE note_attachments.organization_id = excluded.organization_id`,
    [
      operation.entityId,
      operation.organizationId,
      noteId,
      text(payload.file_name, ""),
      text(payload.mime_type, "application/octet-stream"),
      typeof payload.size_bytes === "number" ? payload.size_bytes : 0,
      relativePath,
      (payload.checksum_sha256 as string | null | undefined) ?? null,
      text(payload.created_at, incoming.time),
      incoming.time,
      incoming.deletedAt,
      incoming.revision,
      incoming.now,
    ],
    "attachment",
  );
  const bytes = payload.file_base64;
  if (!incoming.isDelete && typeof bytes === "string" && bytes !== "" && relativePath !== "") {
    try {
      await (options.writeAttachmentBytes ?? defaultWriteAttachmentBytes)(relativePath, decodeBase64(bytes));
    } catch (error) {
      console.warn("Failed to restore synced attachment file bytes", { attachmentId: operation.entityId, relativePath, error });
    }
  }
  return true;
}

async function applySetting(db: SqlDatabase, incoming: Incoming): Promise<boolean> {
  const { operation, payload } = incoming;
  const type = text(payload.type, "default_note_settings");
  const key = text(payload.key, operation.entityId);
  if (type !== "default_note_settings" || !(SYNCED_SETTING_KEYS as string[]).includes(key)) {
    throw new UnwritableChange(`The setting ${type}:${key} is not synchronised.`);
  }
  const check = defaultNoteSettingsSchema.shape[key as (typeof SYNCED_SETTING_KEYS)[number]];
  const value = check.safeParse(payload.value);
  if (!value.success || payload.value === undefined) throw new UnwritableChange(`The value of ${key} is not valid.`);
  const [stored] = await db.select<StoredVersion & Record<string, unknown>>(
    `SELECT updated_at, sync_revision FROM settings WHERE type = $1 AND key = $2 AND organization_id = $3`,
    [type, key, operation.organizationId],
  );
  if (
    stored &&
    !isIncomingNewer({
      incomingUpdatedAt: incoming.time,
      incomingRevision: incoming.revision,
      existingUpdatedAt: stored.updated_at,
      existingRevision: stored.sync_revision,
      tieBreaker: operation.id,
    })
  ) {
    return false;
  }
  await db.execute(
    `INSERT INTO settings (type, key, organization_id, value, updated_at, sync_revision, last_synced_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7)
     ON CONFLICT (type, key, organization_id) DO UPDATE SET
       value = excluded.value, updated_at = excluded.updated_at,
       sync_revision = MAX(settings.sync_revision, excluded.sync_revision), last_synced_at = excluded.last_synced_at`,
    [type, key, operation.organizationId, JSON.stringify(value.data), incoming.time, incoming.revision, incoming.now],
  );
  return true;
}

async function applyVaultConfig(db: SqlDatabase, incoming: Incoming): Promise<boolean> {
  const { operation, payload } = incoming;
  await db.execute(
    `INSERT INTO settings (type, key, organization_id, value, updated_at, sync_revision, last_synced_at)
     VALUES ('account_settings', 'vault_config_cache', $1, $2, $3, $4, $5)
     ON CONFLICT (type, key, organization_id) DO UPDATE SET
       value = excluded.value, updated_at = excluded.updated_at, sync_revision = excluded.sync_revision,
       last_synced_at = excluded.last_synced_at`,
    [operation.organizationId, JSON.stringify(payload), incoming.time, incoming.revision, incoming.now],
  );
  return true;
}

/** Writes one pulled operation; true when it was written. */
export async function applyRemoteOperation(raw: unknown, options: ApplyOptions = {}): Promise<boolean> {
  const record = (raw ?? {}) as Record<string, unknown>;
  if (record.entityType === "setting" && record.operationType === "delete") return false;
  const operation = syncOperationSchema.parse(raw);
  const db = await getDatabase();
  const incoming = describe(operation);
  switch (operation.entityType) {
    case "note":
      return applyNote(db, incoming);
    case "folder":
      return applyFolder(db, incoming);
    case "note_attachment":
      return applyAttachment(db, incoming, options);
    case "setting":
      return applySetting(db, incoming);
    case "organization_vault_config":
      return applyVaultConfig(db, incoming);
    default:
      return false;
  }
}

const SCHEMA_REFUSAL = /constraint failed|CHECK|FOREIGN KEY|NOT NULL/i;

/**
 * Writes pulled operations in order, each after the one before. A change that
 * cannot be written is skipped and reported; a failure of the database itself
 * (the connection, the disk) stops the list and is passed on.
 */
export async function applyRemoteOperations(operations: unknown[], options: ApplyOptions = {}): Promise<ApplyResult> {
  const result: ApplyResult = { applied: 0, changes: [], skipped: [] };
  for (const raw of operations) {
    const record = (raw ?? {}) as Record<string, unknown>;
    const skip = (reason: string) => {
      const change = {
        operationId: String(record.id ?? ""),
        entityType: String(record.entityType ?? ""),
        entityId: String(record.entityId ?? ""),
        reason,
      };
      result.skipped.push(change);
      console.warn("Skipped a synced change that cannot be applied", change);
    };
    if (options.organizationId !== undefined && record.organizationId !== options.organizationId) {
      skip("The change belongs to another organization.");
      continue;
    }
    try {
      if (await applyRemoteOperation(raw, options)) {
        result.applied += 1;
        result.changes.push({
          entityType: record.entityType as AppliedChange["entityType"],
          entityId: String(record.entityId),
          operationType: record.operationType as AppliedChange["operationType"],
        });
      }
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      const refused =
        error instanceof UnwritableChange || SCHEMA_REFUSAL.test(message) || (error as { name?: string })?.name === "ZodError";
      if (!refused) throw error;
      skip(message);
    }
  }
  return result;
}
