ALTER TABLE notes ADD COLUMN content_ciphertext TEXT;
ALTER TABLE notes ADD COLUMN content_iv TEXT;
ALTER TABLE notes ADD COLUMN content_auth_tag TEXT;
ALTER TABLE notes ADD COLUMN content_encryption_version INTEGER;

CREATE INDEX IF NOT EXISTS idx_notes_org_encryption_version ON notes (organization_id, content_encryption_version);

INSERT OR IGNORE INTO settings (type, key, organization_id, value, updated_at) VALUES
    ('local_settings', 'note_lock_per_org_vault_config_cache', '', '{}', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
