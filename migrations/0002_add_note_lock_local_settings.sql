INSERT OR IGNORE INTO settings (type, key, value, updated_at) VALUES
    ('local_settings', 'note_lock_configured', 'false', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('local_settings', 'note_lock_passphrase_hash', '""', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('local_settings', 'note_lock_passphrase_salt', '""', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('local_settings', 'note_lock_disclaimer_acknowledged', 'false', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('local_settings', 'note_lock_version', '1', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
