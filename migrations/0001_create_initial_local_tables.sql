CREATE TABLE IF NOT EXISTS folders (
    id TEXT NOT NULL PRIMARY KEY,
    title TEXT NOT NULL,
    metadata_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS notes (
    id TEXT NOT NULL PRIMARY KEY,
    title TEXT NOT NULL,
    content TEXT NOT NULL DEFAULT '',
    hidden INTEGER NOT NULL DEFAULT 0 CHECK (hidden IN (0, 1)),
    locked INTEGER NOT NULL DEFAULT 0 CHECK (locked IN (0, 1)),
    archived INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1)),
    pinned INTEGER NOT NULL DEFAULT 0 CHECK (pinned IN (0, 1)),
    folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
    settings_json TEXT NOT NULL DEFAULT '{"pageWidth":"wide","showOutline":false,"showLastEdited":false}',
    metadata_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS window_sessions (
    id TEXT NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('main', 'folder', 'focused')),
    tabs_json TEXT NOT NULL DEFAULT '[]',
    active_note_id TEXT,
    folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
    metadata_json TEXT NOT NULL DEFAULT '{}',
    x_position INTEGER,
    y_position INTEGER,
    width INTEGER,
    height INTEGER,
    always_on_top INTEGER NOT NULL DEFAULT 0 CHECK (always_on_top IN (0, 1)),
    left_sidebar_collapsed INTEGER NOT NULL DEFAULT 0 CHECK (left_sidebar_collapsed IN (0, 1)),
    left_sidebar_width INTEGER,
    right_sidebar_collapsed INTEGER NOT NULL DEFAULT 0 CHECK (right_sidebar_collapsed IN (0, 1)),
    right_sidebar_width INTEGER,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS settings (
    type TEXT NOT NULL CHECK (type IN ('local_settings', 'account_settings', 'default_note_settings')),
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (type, key)
);

CREATE INDEX IF NOT EXISTS idx_notes_folder_id ON notes (folder_id);
CREATE INDEX IF NOT EXISTS idx_notes_updated_at ON notes (updated_at);
CREATE INDEX IF NOT EXISTS idx_window_sessions_kind ON window_sessions (kind);

INSERT OR IGNORE INTO settings (type, key, value, updated_at) VALUES
    ('local_settings', 'theme', '"system"', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('account_settings', 'country', '""', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('account_settings', 'language', '"en"', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('account_settings', 'currency', '"USD"', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('default_note_settings', 'page_width', '"wide"', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('default_note_settings', 'show_outline', 'false', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    ('default_note_settings', 'show_last_edited', 'false', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
