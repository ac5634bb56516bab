ALTER TABLE notes ADD COLUMN deleted_at TEXT;
ALTER TABLE notes ADD COLUMN sync_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE notes ADD COLUMN last_synced_at TEXT;

ALTER TABLE folders ADD COLUMN deleted_at TEXT;
ALTER TABLE folders ADD COLUMN sync_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE folders ADD COLUMN last_synced_at TEXT;

ALTER TABLE note_attachments ADD COLUMN sync_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE note_attachments ADD COLUMN last_synced_at TEXT;

ALTER TABLE settings ADD COLUMN sync_revision INTEGER NOT NULL DEFAULT 0;
ALTER TABLE settings ADD COLUMN last_synced_at TEXT;

CREATE INDEX IF NOT EXISTS idx_notes_org_deleted_at ON notes (organization_id, deleted_at);
CREATE INDEX IF NOT EXISTS idx_folders_org_deleted_at ON folders (organization_id, deleted_at);

CREATE TABLE IF NOT EXISTS sync_operations (
    id TEXT NOT NULL PRIMARY KEY,
    organization_id TEXT NOT NULL,
    entity_type TEXT NOT NULL CHECK (entity_type IN ('note', 'folder', 'note_attachment', 'setting', 'organization_vault_config')),
    entity_id TEXT NOT NULL,
    operation_type TEXT NOT NULL CHECK (operation_type IN ('create', 'update', 'delete')),
    payload_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    retry_count INTEGER NOT NULL DEFAULT 0,
    last_error TEXT
);

CREATE INDEX IF NOT EXISTS idx_sync_operations_org_created_at ON sync_operations (organization_id, created_at);
CREATE INDEX IF NOT EXISTS idx_sync_operations_org_entity ON sync_operations (organization_id, entity_type, entity_id);

CREATE TABLE IF NOT EXISTS sync_state (
    organization_id TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (organization_id, key)
);

CREATE TABLE IF NOT EXISTS sync_devices (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    platform TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
