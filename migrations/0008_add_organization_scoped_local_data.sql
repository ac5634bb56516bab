ALTER TABLE auth_sessions ADD COLUMN active_organization_id TEXT;
ALTER TABLE auth_sessions ADD COLUMN memberships_json TEXT NOT NULL DEFAULT '[]';

ALTER TABLE folders ADD COLUMN organization_id TEXT NOT NULL DEFAULT '__legacy__';
ALTER TABLE notes ADD COLUMN organization_id TEXT NOT NULL DEFAULT '__legacy__';
ALTER TABLE note_attachments ADD COLUMN organization_id TEXT NOT NULL DEFAULT '__legacy__';
ALTER TABLE window_sessions ADD COLUMN organization_id TEXT NOT NULL DEFAULT '__legacy__';

CREATE INDEX IF NOT EXISTS idx_folders_org_updated_at ON folders (organization_id, updated_at);
CREATE INDEX IF NOT EXISTS idx_notes_org_updated_at ON notes (organization_id, updated_at);
CREATE INDEX IF NOT EXISTS idx_notes_org_folder_id ON notes (organization_id, folder_id);
CREATE INDEX IF NOT EXISTS idx_note_attachments_org_note_id ON note_attachments (organization_id, note_id);
CREATE INDEX IF NOT EXISTS idx_note_attachments_org_updated_at ON note_attachments (organization_id, updated_at);
CREATE INDEX IF NOT EXISTS idx_window_sessions_org_updated_at ON window_sessions (organization_id, updated_at);
CREATE INDEX IF NOT EXISTS idx_window_sessions_org_kind ON window_sessions (organization_id, kind);

CREATE TABLE IF NOT EXISTS settings_v8 (
    type TEXT NOT NULL CHECK (type IN ('local_settings', 'account_settings', 'default_note_settings')),
    key TEXT NOT NULL,
    organization_id TEXT NOT NULL DEFAULT '',
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (type, key, organization_id)
);

INSERT OR REPLACE INTO settings_v8 (type, key, organization_id, value, updated_at)
SELECT
    type,
    key,
    CASE WHEN type = 'default_note_settings' THEN '__legacy__' ELSE '' END,
    value,
    updated_at
FROM settings;

DROP TABLE settings;

ALTER TABLE settings_v8 RENAME TO settings;
