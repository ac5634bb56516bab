ALTER TABLE note_attachments ADD COLUMN deleted_at TEXT;

CREATE INDEX IF NOT EXISTS idx_note_attachments_org_note_deleted_at ON note_attachments (organization_id, note_id, deleted_at);
CREATE INDEX IF NOT EXISTS idx_note_attachments_org_deleted_at ON note_attachments (organization_id, deleted_at);
