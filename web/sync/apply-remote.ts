// Writes changes pulled from the web service into the local database by last
// writer wins per entity. A page of changes is written in one transaction: the
// rows it touches are read first in a few queries, each change is turned into
// its statements against what is stored (and what the changes before it in the
// page wrote), and the statements go to the database as one batch. When the
// database refuses the batch, the page is written again change by change, so
// only the change at fault is skipped.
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
import { getDatabase, type SqlDatabase, type SqlStatement, type SqlValue } from "@/store/database";
import { defaultNoteSettingsSchema, repairTitle, type DefaultNoteSettings } from "@/store/records";
import { settingsKeys } from "@/store/settings-repository";
import { reindexNoteSearchStatements, removeNoteSearchStatements } from "@/store/search";
import { nowIso } from "@/store/time";
import { attachmentPathFor } from "./attachment-path";
import { forgetParkedFolderStatement, parkFolderStatement } from "./pending-folders";
import { compareSyncVersions, syncOperationSchema, type SyncOperation, type SyncPayload } from "./protocol";
import { VAULT_SETTINGS_REFUSED_TEXT, vaultKdfParamsSchema } from "@/vault/vault-protocol";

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

/** The default-note settings another device may change: the stored key and the field whose check its value passes. */
const SYNCED_SETTING_FIELDS = new Map(
  Object.entries(settingsKeys.defaultNote).map(([field, key]) => [key as string, field as keyof DefaultNoteSettings]),
);

const text = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
const flag = (value: unknown) => (value ? 1 : 0);
const json = (value: unknown, fallback: string) =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? JSON.stringify(value) : fallback;
const revisionOf = (payload: SyncPayload) => (typeof payload.sync_revision === "number" ? payload.sync_revision : 0);

/** Writes an attachment's bytes under the data folder (the path is checked by the caller). */
export async function defaultWriteAttachmentBytes(relativePath: string, bytes: Uint8Array): Promise<void> {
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

type EntityTable = "notes" | "folders" | "note_attachments";

interface KnownRow extends StoredVersion {
  organization_id: string;
}

/** Rows a batch reads at most per query (one bound value each). */
const LOOKUP_CHUNK = 400;
/** Changes written in one transaction at most, and about the most text they carry. */
const MAX_BATCH_CHANGES = 250;
const MAX_BATCH_CHARS = 4_000_000;

const SYNCED_SETTING_TYPE = "default_note_settings";

/**
 * The stored rows the changes of one batch touch, read up front, and kept up to
 * date with what the changes planned so far will write: a change sees the rows
 * as they will be when the changes before it are written.
 */
class KnownRows {
  private readonly rows: Record<EntityTable, Map<string, KnownRow>> = {
    notes: new Map(),
    folders: new Map(),
    note_attachments: new Map(),
  };
  /** Synced settings by organisation and key. */
  private readonly settings = new Map<string, StoredVersion>();

  static async load(db: SqlDatabase, operations: SyncOperation[]): Promise<KnownRows> {
    const known = new KnownRows();
    const ids: Record<EntityTable, Set<string>> = { notes: new Set(), folders: new Set(), note_attachments: new Set() };
    const organizations = new Set<string>();
    const add = (table: EntityTable, value: unknown) => {
      if (typeof value === "string" && value !== "") ids[table].add(value);
    };
    for (const { entityType, entityId, payload, organizationId } of operations) {
      if (entityType === "note") {
        add("notes", entityId);
        add("folders", payload.folder_id);
      } else if (entityType === "folder") {
        add("folders", entityId);
        add("folders", payload.parent_folder_id);
      } else if (entityType === "note_attachment") {
        add("note_attachments", entityId);
        add("notes", payload.note_id);
      } else if (entityType === "setting") organizations.add(organizationId);
    }
    for (const table of Object.keys(ids) as EntityTable[]) {
      const list = [...ids[table]];
      for (let at = 0; at < list.length; at += LOOKUP_CHUNK) {
        const chunk = list.slice(at, at + LOOKUP_CHUNK);
        const rows = await db.select<KnownRow & { id: string } & Record<string, unknown>>(
          `SELECT id, organization_id, updated_at, sync_revision FROM ${table} WHERE id IN (${chunk.map((_, i) => `$${i + 1}`).join(", ")})`,
          chunk,
        );
        for (const { id, organization_id, updated_at, sync_revision } of rows) {
          known.rows[table].set(id, { organization_id, updated_at, sync_revision });
        }
      }
    }
    for (const organizationId of organizations) {
      const rows = await db.select<StoredVersion & { key: string } & Record<string, unknown>>(
        `SELECT key, updated_at, sync_revision FROM settings WHERE type = $1 AND organization_id = $2`,
        [SYNCED_SETTING_TYPE, organizationId],
      );
      for (const { key, updated_at, sync_revision } of rows) known.settings.set(`${organizationId}\n${key}`, { updated_at, sync_revision });
    }
    return known;
  }

  /** Whether the id is held at all, by this organisation or another. */
  isHeld(table: EntityTable, id: string): boolean {
    return this.rows[table].has(id);
  }

  /** The organisation's row; null when there is none (another organisation's row is never answered). */
  version(table: EntityTable, id: string, organizationId: string): StoredVersion | null {
    const row = this.rows[table].get(id);
    return row && row.organization_id === organizationId ? row : null;
  }

  heldElsewhere(table: EntityTable, id: string, organizationId: string): boolean {
    const row = this.rows[table].get(id);
    return row !== undefined && row.organization_id !== organizationId;
  }

  exists(table: EntityTable, id: string | null, organizationId: string): boolean {
    return id !== null && this.version(table, id, organizationId) !== null;
  }

  wrote(table: EntityTable, id: string, organizationId: string, version: StoredVersion): void {
    this.rows[table].set(id, { organization_id: organizationId, ...version });
  }

  setting(organizationId: string, key: string): StoredVersion | null {
    return this.settings.get(`${organizationId}\n${key}`) ?? null;
  }

  wroteSetting(organizationId: string, key: string, version: StoredVersion): void {
    this.settings.set(`${organizationId}\n${key}`, version);
  }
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

/** What one change writes: its statements, and the attachment bytes to write once they are stored. */
interface Plan {
  statements: SqlStatement[];
  bytes?: { relativePath: string; base64: string };
}

const NOT_NEWER: Plan | null = null;

function beats(incoming: Incoming, stored: StoredVersion): boolean {
  return isIncomingNewer({
    incomingUpdatedAt: incoming.time,
    incomingRevision: incoming.revision,
    existingUpdatedAt: stored.updated_at,
    existingRevision: stored.sync_revision,
    tieBreaker: incoming.operation.id,
  });
}

/**
 * Whether the change wins over the stored row (none stored: it does). An id held
 * by another organisation's row is never written.
 */
function decide(known: KnownRows, table: EntityTable, incoming: Incoming, what: string): { wins: boolean; stored: StoredVersion | null } {
  const { entityId, organizationId } = incoming.operation;
  if (known.heldElsewhere(table, entityId, organizationId)) throw new UnwritableChange(`The ${what}'s id belongs to another organization.`);
  const stored = known.version(table, entityId, organizationId);
  return { wins: !stored || beats(incoming, stored), stored };
}

/** Records what the change's row holds once written. */
function noteWritten(known: KnownRows, table: EntityTable, incoming: Incoming, stored: StoredVersion | null): void {
  const { entityId, organizationId } = incoming.operation;
  known.wrote(table, entityId, organizationId, {
    updated_at: incoming.time,
    sync_revision: stored ? Math.max(incoming.revision, stored.sync_revision ?? 0) : incoming.revision,
  });
}

// A delete of a row that is here touches only the delete's own fields.
function markDeleted(table: EntityTable, incoming: Incoming, stored: StoredVersion): SqlStatement {
  return {
    query: `UPDATE ${table} SET deleted_at = $1, updated_at = $2, sync_revision = $3, last_synced_at = $4
      WHERE id = $5 AND organization_id = $6`,
    values: [
      incoming.deletedAt,
      incoming.time,
      Math.max(incoming.revision, stored.sync_revision ?? 0),
      incoming.now,
      incoming.operation.entityId,
      incoming.operation.organizationId,
    ],
  };
}

// Every upsert leaves a row of another organisation with the same id alone
// (its WHERE clause), even if one slipped past the check before it.
const UPSERT_NOTE = `INSERT INTO notes (id, organization_id, title, content, content_ciphertext, content_iv, content_auth_tag,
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
     WHERE notes.organization_id = excluded.organization_id`;

const UPSERT_FOLDER = `INSERT INTO folders (id, organization_id, title, parent_folder_id, metadata_json, created_at, updated_at,
       deleted_at, sync_revision, last_synced_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)
     ON CONFLICT (id) DO UPDATE SET
       title = excluded.title, parent_folder_id = excluded.parent_folder_id, metadata_json = excluded.metadata_json,
       updated_at = excluded.updated_at, deleted_at = excluded.deleted_at,
       sync_revision = MAX(folders.sync_revision, excluded.sync_revision), last_synced_at = excluded.last_synced_at
     WHERE folders.organization_id = excluded.organization_id`;

const UPSERT_ATTACHMENT = `INSERT INTO note_attachments (id, organization_id, note_id, file_name, mime_type, size_bytes, relative_path,
       checksum_sha256, created_at, updated_at, deleted_at, sync_revision, last_synced_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)
     ON CONFLICT (id) DO UPDATE SET
       note_id = excluded.note_id, file_name = excluded.file_name, mime_type = excluded.mime_type,
       size_bytes = excluded.size_bytes, relative_path = excluded.relative_path,
       checksum_sha256 = excluded.checksum_sha256, updated_at = excluded.updated_at, deleted_at = excluded.deleted_at,
       sync_revision = MAX(note_attachments.sync_revision, excluded.sync_revision), last_synced_at = excluded.last_synced_at
     WHERE note_attachments.organization_id = excluded.organization_id`;

function planNote(known: KnownRows, incoming: Incoming): Plan | null {
  const { operation, payload } = incoming;
  const decision = decide(known, "notes", incoming, "note");
  if (!decision.wins) return NOT_NEWER;
  // Whether any row of this id was ever here: a note new to the device has no search entry to drop.
  const isNew = !known.isHeld("notes", operation.entityId);
  noteWritten(known, "notes", incoming, decision.stored);
  if (incoming.isDelete && decision.stored) {
    return { statements: [markDeleted("notes", incoming, decision.stored), ...removeNoteSearchStatements(operation.entityId)] };
  }
  let folderId: string | null = typeof payload.folder_id === "string" ? payload.folder_id : null;
  // A note whose folder is not on this device yet goes to the top level, with its
  // folder parked until the folder arrives (see pending-folders.ts).
  const parking =
    folderId !== null && !known.exists("folders", folderId, operation.organizationId)
      ? parkFolderStatement(operation.organizationId, operation.entityId, folderId)
      : forgetParkedFolderStatement(operation.organizationId, operation.entityId);
  if (!known.exists("folders", folderId, operation.organizationId)) folderId = null;
  const title = repairTitle(payload.title);
  const content = text(payload.content, "");
  const values: SqlValue[] = [
    operation.entityId,
    operation.organizationId,
    title,
    content,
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
  const search = incoming.isDelete
    ? isNew
      ? []
      : removeNoteSearchStatements(operation.entityId)
    : reindexNoteSearchStatements({ id: operation.entityId, title, content }, { isNew });
  return { statements: [{ query: UPSERT_NOTE, values }, parking, ...search] };
}

function planFolder(known: KnownRows, incoming: Incoming): Plan | null {
  const { operation, payload } = incoming;
  const decision = decide(known, "folders", incoming, "folder");
  if (!decision.wins) return NOT_NEWER;
  if (incoming.isDelete && decision.stored) {
    noteWritten(known, "folders", incoming, decision.stored);
    return { statements: [markDeleted("folders", incoming, decision.stored)] };
  }
  let parent: string | null = typeof payload.parent_folder_id === "string" ? payload.parent_folder_id : null;
  if (parent === operation.entityId || !known.exists("folders", parent, operation.organizationId)) parent = null;
  noteWritten(known, "folders", incoming, decision.stored);
  const values: SqlValue[] = [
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
  ];
  return { statements: [{ query: UPSERT_FOLDER, values }] };
}

function planAttachment(known: KnownRows, incoming: Incoming): Plan | null {
  const { operation, payload } = incoming;
  const decision = decide(known, "note_attachments", incoming, "attachment");
  if (!decision.wins) return NOT_NEWER;
  if (incoming.isDelete && decision.stored) {
    noteWritten(known, "note_attachments", incoming, decision.stored);
    return { statements: [markDeleted("note_attachments", incoming, decision.stored)] };
  }
  const noteId = text(payload.note_id, "");
  if (!known.exists("notes", noteId, operation.organizationId)) throw new UnwritableChange("The attachment's note is not on this device.");
  noteWritten(known, "note_attachments", incoming, decision.stored);
  // The device chooses the record's file from its id: a pulled path naming anything else
  // (another record's file included) is not taken. An id no file may be named after is
  // stored with an empty path: nothing is ever read or written through it.
  const relativePath =
    attachmentPathFor({
      id: operation.entityId,
      file_name: typeof payload.file_name === "string" ? payload.file_name : null,
      relative_path: typeof payload.relative_path === "string" ? payload.relative_path : null,
    }) ?? "";
  const values: SqlValue[] = [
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
  ];
  const bytes = payload.file_base64;
  const plan: Plan = { statements: [{ query: UPSERT_ATTACHMENT, values }] };
  if (!incoming.isDelete && typeof bytes === "string" && bytes !== "" && relativePath !== "") plan.bytes = { relativePath, base64: bytes };
  return plan;
}

function planSetting(known: KnownRows, incoming: Incoming): Plan | null {
  const { operation, payload } = incoming;
  const type = text(payload.type, SYNCED_SETTING_TYPE);
  const key = text(payload.key, operation.entityId);
  const field = SYNCED_SETTING_FIELDS.get(key);
  if (type !== SYNCED_SETTING_TYPE || !field) throw new UnwritableChange(`The setting ${type}:${key} is not synchronised.`);
  const check = defaultNoteSettingsSchema.shape[field];
  const value = check.safeParse(payload.value);
  if (!value.success || payload.value === undefined) throw new UnwritableChange(`The value of ${key} is not valid.`);
  const stored = known.setting(operation.organizationId, key);
  if (stored && !beats(incoming, stored)) return NOT_NEWER;
  known.wroteSetting(operation.organizationId, key, {
    updated_at: incoming.time,
    sync_revision: stored ? Math.max(incoming.revision, stored.sync_revision ?? 0) : incoming.revision,
  });
  return {
    statements: [
      {
        query: `INSERT INTO settings (type, key, organization_id, value, updated_at, sync_revision, last_synced_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7)
     ON CONFLICT (type, key, organization_id) DO UPDATE SET
       value = excluded.value, updated_at = excluded.updated_at,
       sync_revision = MAX(settings.sync_revision, excluded.sync_revision), last_synced_at = excluded.last_synced_at`,
        values: [type, key, operation.organizationId, JSON.stringify(value.data), incoming.time, incoming.revision, incoming.now],
      },
    ],
  };
}

function planVaultConfig(incoming: Incoming): Plan {
  const { operation, payload } = incoming;
  // A peer's configuration is kept only with costs this device would derive with.
  const kdfParams = (payload as Record<string, unknown>).kdfParams;
  if (kdfParams !== undefined && !vaultKdfParamsSchema.safeParse(kdfParams).success)
    throw new UnwritableChange(VAULT_SETTINGS_REFUSED_TEXT);
  return {
    statements: [
      {
        query: `INSERT INTO settings (type, key, organization_id, value, updated_at, sync_revision, last_synced_at)
     VALUES ('account_settings', 'vault_config_cache', $1, $2, $3, $4, $5)
     ON CONFLICT (type, key, organization_id) DO UPDATE SET
       value = excluded.value, updated_at = excluded.updated_at, sync_revision = excluded.sync_revision,
       last_synced_at = excluded.last_synced_at`,
        values: [operation.organizationId, JSON.stringify(payload), incoming.time, incoming.revision, incoming.now],
      },
    ],
  };
}

/** The statements of one change, or null when the stored row is newer (or the change is not taken). */
function planOperation(known: KnownRows, operation: SyncOperation): Plan | null {
  const incoming = describe(operation);
  switch (operation.entityType) {
    case "note":
      return planNote(known, incoming);
    case "folder":
      return planFolder(known, incoming);
    case "note_attachment":
      return planAttachment(known, incoming);
    case "setting":
      return planSetting(known, incoming);
    case "organization_vault_config":
      return planVaultConfig(incoming);
    default:
      return null;
  }
}

const SCHEMA_REFUSAL = /constraint failed|CHECK|FOREIGN KEY|NOT NULL/i;

function isRefusal(error: unknown): boolean {
  const message = error instanceof Error ? error.message : String(error);
  return error instanceof UnwritableChange || SCHEMA_REFUSAL.test(message) || (error as { name?: string })?.name === "ZodError";
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** A pulled change as received, read for what it says about itself. */
interface Received {
  record: Record<string, unknown>;
  operation: SyncOperation | null;
  /** Why it is left out before anything is read (another organisation, a value the protocol refuses). */
  refusal: string | null;
}

function receive(raw: unknown, organizationId: string | undefined): Received {
  const record = (raw ?? {}) as Record<string, unknown>;
  if (organizationId !== undefined && record.organizationId !== organizationId) {
    return { record, operation: null, refusal: "The change belongs to another organization." };
  }
  // Settings are never deleted by sync: such a change is passed over, not reported.
  if (record.entityType === "setting" && record.operationType === "delete") return { record, operation: null, refusal: null };
  const parsed = syncOperationSchema.safeParse(raw);
  return parsed.success ? { record, operation: parsed.data, refusal: null } : { record, operation: null, refusal: parsed.error.message };
}

/** What a batch did, in the order the changes came in; kept apart from the run's result until it is written. */
interface BatchOutcome {
  results: ({ item: Received; change: AppliedChange } | { item: Received; skipped: string })[];
  bytes: { attachmentId: string; relativePath: string; base64: string }[];
}

/** Writes the bytes of attachments whose records are stored; a failed write keeps the record. */
async function writeBytes(bytes: BatchOutcome["bytes"], options: ApplyOptions): Promise<void> {
  for (const { attachmentId, relativePath, base64 } of bytes) {
    try {
      await (options.writeAttachmentBytes ?? defaultWriteAttachmentBytes)(relativePath, decodeBase64(base64));
    } catch (error) {
      console.warn("Failed to restore synced attachment file bytes", { attachmentId, relativePath, error });
    }
  }
}

/**
 * Plans the changes from `start` on, up to the batch limits, against the rows read
 * for them, and writes them in one transaction. Answers where the next batch starts.
 */
async function writeBatch(
  db: SqlDatabase,
  list: Received[],
  start: number,
  limit: number,
): Promise<{ end: number; outcome: BatchOutcome } | { end: number; refused: unknown }> {
  const window = list.slice(start, start + limit);
  const known = await KnownRows.load(
    db,
    window.flatMap((item) => (item.operation ? [item.operation] : [])),
  );
  const outcome: BatchOutcome = { results: [], bytes: [] };
  const statements: SqlStatement[] = [];
  let chars = 0;
  let at = start;
  for (; at < start + window.length && (at === start || chars < MAX_BATCH_CHARS); at += 1) {
    const item = list[at]!;
    const { operation, refusal } = item;
    if (refusal !== null) outcome.results.push({ item, skipped: refusal });
    if (!operation) continue;
    let plan: Plan | null;
    try {
      plan = planOperation(known, operation);
    } catch (error) {
      if (!isRefusal(error)) throw error;
      outcome.results.push({ item, skipped: messageOf(error) });
      continue;
    }
    if (!plan) continue;
    for (const statement of plan.statements) {
      statements.push(statement);
      for (const value of statement.values ?? []) if (typeof value === "string") chars += value.length;
    }
    if (plan.bytes) outcome.bytes.push({ attachmentId: operation.entityId, ...plan.bytes });
    outcome.results.push({
      item,
      change: { entityType: operation.entityType, entityId: operation.entityId, operationType: operation.operationType },
    });
  }
  try {
    await db.batch(statements);
  } catch (error) {
    if (!isRefusal(error)) throw error;
    return { end: at, refused: error };
  }
  return { end: at, outcome };
}

/** Writes pulled operations in order; see `applyRemoteOperations`. */
async function applyInOrder(list: Received[], options: ApplyOptions, oneByOne: boolean): Promise<ApplyResult> {
  const db = await getDatabase();
  const result: ApplyResult = { applied: 0, changes: [], skipped: [] };
  const skip = (item: Received, reason: string) => {
    const change = {
      operationId: String(item.record.id ?? ""),
      entityType: String(item.record.entityType ?? ""),
      entityId: String(item.record.entityId ?? ""),
      reason,
    };
    result.skipped.push(change);
    console.warn("Skipped a synced change that cannot be applied", change);
  };
  for (let start = 0; start < list.length;) {
    const written = await writeBatch(db, list, start, oneByOne ? 1 : MAX_BATCH_CHANGES);
    if ("refused" in written) {
      if (oneByOne) skip(list[start]!, messageOf(written.refused));
      else {
        // Written again one change at a time, so that only the change at fault is left out.
        const again = await applyInOrder(list.slice(start, written.end), options, true);
        result.applied += again.applied;
        result.changes.push(...again.changes);
        result.skipped.push(...again.skipped);
      }
    } else {
      for (const entry of written.outcome.results) {
        if ("skipped" in entry) skip(entry.item, entry.skipped);
        else {
          result.applied += 1;
          result.changes.push(entry.change);
        }
      }
      await writeBytes(written.outcome.bytes, options);
    }
    start = written.end;
  }
  return result;
}

/** Writes one pulled operation; true when it was written. A change that cannot be written rejects. */
export async function applyRemoteOperation(raw: unknown, options: ApplyOptions = {}): Promise<boolean> {
  const item = receive(raw, undefined);
  if (!item.operation) {
    if (item.refusal !== null) throw new UnwritableChange(item.refusal);
    return false;
  }
  const db = await getDatabase();
  const written = await writeBatch(db, [item], 0, 1);
  if ("refused" in written) throw written.refused;
  const [entry] = written.outcome.results;
  if (entry && "skipped" in entry) throw new UnwritableChange(entry.skipped);
  await writeBytes(written.outcome.bytes, options);
  return entry !== undefined;
}

/**
 * Writes pulled operations in order, a page at a time in one transaction. A
 * change that cannot be written is skipped and reported; a failure of the
 * database itself (the connection, the disk) stops the list and is passed on.
 */
export async function applyRemoteOperations(operations: unknown[], options: ApplyOptions = {}): Promise<ApplyResult> {
  return applyInOrder(
    operations.map((raw) => receive(raw, options.organizationId)),
    options,
    false,
  );
}
