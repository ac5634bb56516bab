// The sync rows of one SQLite database (see sync/rules.ts for what they hold).
import type Database from "better-sqlite3";
import type { SyncEntityType, SyncOperation } from "../../../web/sync/protocol";
import type { LogEntry, StoredEntity, SyncRows } from "../sync/rules";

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

export const SYNC_TABLES = ["sync_attachment_bytes", "sync_applied_operations", "sync_log", "sync_entities"];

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

export function sqliteSyncRows(db: Database.Database): SyncRows {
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
  const putBytes = db.prepare(
    "INSERT INTO sync_attachment_bytes (organization_id, attachment_id, bytes) VALUES (?, ?, ?) ON CONFLICT DO UPDATE SET bytes = excluded.bytes",
  );
  const getBytes = db.prepare("SELECT bytes FROM sync_attachment_bytes WHERE organization_id = ? AND attachment_id = ?");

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
    putAttachmentBytes: (organizationId, attachmentId, bytes) => {
      putBytes.run(organizationId, attachmentId, bytes);
    },
    getAttachmentBytes: (organizationId, attachmentId) => {
      const row = getBytes.get(organizationId, attachmentId) as { bytes: Buffer } | undefined;
      return row ? row.bytes : null;
    },
  };
}
