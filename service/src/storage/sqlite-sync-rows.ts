// The sync rows of one SQLite database (see sync/rules.ts for what they hold).
import { randomUUID } from "node:crypto";
import type Database from "better-sqlite3";
import type { SyncEntityType, SyncOperation } from "../../../web/sync/protocol";
import type { AttachmentContents, LogEntry, StoredEntity, SyncRows } from "../sync/rules";

export const SYNC_SCHEMA = `CREATE TABLE sync_entities (
     organization_id TEXT NOT NULL,
     entity_type TEXT NOT NULL,
     entity_id TEXT NOT NULL,
     payload TEXT NOT NULL,
     updated_at TEXT NOT NULL,
     revision INTEGER NOT NULL,
     deleted INTEGER NOT NULL DEFAULT 0,
     PRIMARY KEY (organization_id, entity_type, entity_id)
   );
   CREATE TABLE sync_log (
     cursor INTEGER PRIMARY KEY AUTOINCREMENT,
     organization_id TEXT NOT NULL,
     device_id TEXT NOT NULL,
     operation TEXT NOT NULL
   );
   CREATE INDEX sync_log_organization ON sync_log(organization_id, cursor);
   CREATE TABLE sync_applied_operations (
     organization_id TEXT NOT NULL,
     operation_id TEXT NOT NULL,
     PRIMARY KEY (organization_id, operation_id)
   );
   CREATE TABLE sync_attachment_bytes (
     organization_id TEXT NOT NULL,
     attachment_id TEXT NOT NULL,
     bytes BLOB NOT NULL,
     PRIMARY KEY (organization_id, attachment_id)
   );`;

/**
 * Attachment bytes kept in chunks, so that a large file is written and read a
 * piece at a time between other requests: an upload writes its chunks under its
 * own id, and the content row points at the upload that completed last.
 */
export const ATTACHMENT_CHUNKS_SCHEMA = `CREATE TABLE sync_attachment_contents (
     organization_id TEXT NOT NULL,
     attachment_id TEXT NOT NULL,
     upload_id TEXT NOT NULL,
     size INTEGER NOT NULL,
     PRIMARY KEY (organization_id, attachment_id)
   );
   CREATE TABLE sync_attachment_chunks (
     upload_id TEXT NOT NULL,
     seq INTEGER NOT NULL,
     bytes BLOB NOT NULL,
     PRIMARY KEY (upload_id, seq)
   );
   INSERT INTO sync_attachment_contents (organization_id, attachment_id, upload_id, size)
     SELECT organization_id, attachment_id, 'stored:' || organization_id || ':' || attachment_id, length(bytes) FROM sync_attachment_bytes;
   INSERT INTO sync_attachment_chunks (upload_id, seq, bytes)
     SELECT 'stored:' || organization_id || ':' || attachment_id, 0, bytes FROM sync_attachment_bytes;
   DROP TABLE sync_attachment_bytes;`;

export const SYNC_TABLES = ["sync_attachment_chunks", "sync_attachment_contents", "sync_applied_operations", "sync_log", "sync_entities"];

/** Bytes per stored chunk of an attachment. */
export const ATTACHMENT_CHUNK_BYTES = 1024 * 1024;

interface EntityRow {
  organization_id: string;
  entity_type: string;
  entity_id: string;
  payload: string;
  updated_at: string;
  revision: number;
  deleted: number;
}

const toEntity = (row: EntityRow): StoredEntity => ({
  organizationId: row.organization_id,
  entityType: row.entity_type as SyncEntityType,
  entityId: row.entity_id,
  payload: JSON.parse(row.payload),
  updatedAt: row.updated_at,
  revision: row.revision,
  deleted: row.deleted === 1,
});

/**
 * Runs `work` with its commits written but not synced to disk (WAL with
 * synchronous = NORMAL): the caller makes them durable with a sync of the
 * WAL file off the event loop (see SqliteStorage.whenDurable) before it tells
 * anyone they are stored. Inside a transaction the level cannot change, nor
 * does it matter: the enclosing commit decides.
 */
export function withoutCommitSync<T>(db: Database.Database, work: () => T): T {
  if (db.inTransaction) return work();
  const level = Number(db.pragma("synchronous", { simple: true }));
  if (level <= 1) return work();
  db.pragma("synchronous = NORMAL");
  try {
    return work();
  } finally {
    db.pragma(`synchronous = ${level}`);
  }
}

/** Attachment bytes in chunks (see ATTACHMENT_CHUNKS_SCHEMA); every call is one short statement or transaction. */
export function sqliteAttachmentContents(db: Database.Database): AttachmentContents {
  const contentOf = db.prepare("SELECT upload_id, size FROM sync_attachment_contents WHERE organization_id = ? AND attachment_id = ?");
  const putContent = db.prepare(
    `INSERT INTO sync_attachment_contents (organization_id, attachment_id, upload_id, size) VALUES (?, ?, ?, ?)
     ON CONFLICT (organization_id, attachment_id) DO UPDATE SET upload_id = excluded.upload_id, size = excluded.size`,
  );
  const putChunk = db.prepare("INSERT INTO sync_attachment_chunks (upload_id, seq, bytes) VALUES (?, ?, ?)");
  const chunk = db.prepare("SELECT bytes FROM sync_attachment_chunks WHERE upload_id = ? AND seq = ?");
  const dropUpload = db.prepare("DELETE FROM sync_attachment_chunks WHERE upload_id = ?");
  const commit = db.transaction((organizationId: string, attachmentId: string, uploadId: string, size: number) => {
    const previous = contentOf.get(organizationId, attachmentId) as { upload_id: string } | undefined;
    putContent.run(organizationId, attachmentId, uploadId, size);
    if (previous && previous.upload_id !== uploadId) dropUpload.run(previous.upload_id);
  });
  const contents: AttachmentContents = {
    beginUpload: () => `upload:${randomUUID()}`,
    // A chunk is not synced to disk on its own: the log is written in order, so
    // the commit's sync (below, at the connection's usual level) makes every
    // chunk before it durable too, and a chunk lost before then belongs to an
    // upload that never completed.
    appendChunk: (uploadId, seq, bytes) => {
      withoutCommitSync(db, () => putChunk.run(uploadId, seq, bytes));
    },
    // Durable once the storage's whenDurable() has resolved, as the upload route awaits.
    commitUpload: (organizationId, attachmentId, uploadId, size) => {
      withoutCommitSync(db, () => commit(organizationId, attachmentId, uploadId, size));
    },
    abortUpload: (uploadId) => {
      dropUpload.run(uploadId);
    },
    size: (organizationId, attachmentId) => {
      const row = contentOf.get(organizationId, attachmentId) as { size: number } | undefined;
      return row ? row.size : null;
    },
    *chunks(organizationId, attachmentId) {
      const row = contentOf.get(organizationId, attachmentId) as { upload_id: string } | undefined;
      if (!row) return;
      for (let seq = 0; ; seq += 1) {
        const piece = chunk.get(row.upload_id, seq) as { bytes: Buffer } | undefined;
        if (!piece) return;
        yield piece.bytes;
      }
    },
  };
  return contents;
}

/** Chunks of uploads that never completed (the service stopped mid-upload). */
export function dropUnfinishedUploads(db: Database.Database): void {
  db.exec("DELETE FROM sync_attachment_chunks WHERE upload_id NOT IN (SELECT upload_id FROM sync_attachment_contents)");
}

export function sqliteSyncRows(db: Database.Database, contents: AttachmentContents = sqliteAttachmentContents(db)): SyncRows {
  const getEntity = db.prepare("SELECT * FROM sync_entities WHERE organization_id = ? AND entity_type = ? AND entity_id = ?");
  const putEntity = db.prepare(
    `INSERT INTO sync_entities (organization_id, entity_type, entity_id, payload, updated_at, revision, deleted)
     VALUES (@organizationId, @entityType, @entityId, @payload, @updatedAt, @revision, @deleted)
     ON CONFLICT (organization_id, entity_type, entity_id) DO UPDATE SET
       payload = excluded.payload, updated_at = excluded.updated_at, revision = excluded.revision, deleted = excluded.deleted`,
  );
  const listEntities = db.prepare("SELECT * FROM sync_entities WHERE organization_id = ? AND entity_type = ? ORDER BY entity_id");
  const liveAttachmentsOf = db.prepare(
    `SELECT * FROM sync_entities WHERE organization_id = ? AND entity_type = 'note_attachment' AND deleted = 0
        AND json_extract(payload, '$.note_id') = ? ORDER BY entity_id`,
  );
  const appendLog = db.prepare("INSERT INTO sync_log (organization_id, device_id, operation) VALUES (?, ?, ?)");
  const readLog = db.prepare(
    "SELECT cursor, device_id, operation FROM sync_log WHERE organization_id = ? AND cursor > ? ORDER BY cursor LIMIT ?",
  );
  const isApplied = db.prepare("SELECT 1 FROM sync_applied_operations WHERE organization_id = ? AND operation_id = ?");
  const markApplied = db.prepare("INSERT OR IGNORE INTO sync_applied_operations (organization_id, operation_id) VALUES (?, ?)");

  return {
    getEntity: (organizationId, entityType, entityId) => {
      const row = getEntity.get(organizationId, entityType, entityId) as EntityRow | undefined;
      return row ? toEntity(row) : null;
    },
    putEntity: (entity) => {
      putEntity.run({ ...entity, payload: JSON.stringify(entity.payload), deleted: entity.deleted ? 1 : 0 });
    },
    listEntities: (organizationId, entityType) => (listEntities.all(organizationId, entityType) as EntityRow[]).map(toEntity),
    liveAttachmentsOf: (organizationId, noteId) => (liveAttachmentsOf.all(organizationId, noteId) as EntityRow[]).map(toEntity),
    appendLog: (organizationId, deviceId, operation) =>
      Number(appendLog.run(organizationId, deviceId, JSON.stringify(operation)).lastInsertRowid),
    readLog: (organizationId, afterCursor, limit) =>
      (readLog.all(organizationId, afterCursor, limit) as { cursor: number; device_id: string; operation: string }[]).map(
        (row): LogEntry => ({ cursor: row.cursor, deviceId: row.device_id, operation: JSON.parse(row.operation) as SyncOperation }),
      ),
    isApplied: (organizationId, operationId) => isApplied.get(organizationId, operationId) !== undefined,
    markApplied: (organizationId, operationId) => {
      markApplied.run(organizationId, operationId);
    },
    // Inside the push's transaction: the chunks and their content row land together.
    putAttachmentBytes: (organizationId, attachmentId, bytes) => {
      const uploadId = contents.beginUpload();
      for (let at = 0, seq = 0; at < bytes.length || seq === 0; at += ATTACHMENT_CHUNK_BYTES, seq += 1) {
        contents.appendChunk(uploadId, seq, bytes.subarray(at, at + ATTACHMENT_CHUNK_BYTES));
      }
      contents.commitUpload(organizationId, attachmentId, uploadId, bytes.length);
    },
    getAttachmentBytes: (organizationId, attachmentId) => {
      if (contents.size(organizationId, attachmentId) === null) return null;
      return Buffer.concat([...contents.chunks(organizationId, attachmentId)]);
    },
    attachmentSize: (organizationId, attachmentId) => contents.size(organizationId, attachmentId),
  };
}
