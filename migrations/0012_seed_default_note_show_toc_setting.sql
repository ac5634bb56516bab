INSERT OR IGNORE INTO settings (type, key, organization_id, value, updated_at) VALUES
    ('default_note_settings', 'show_toc', '__legacy__', 'false', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
