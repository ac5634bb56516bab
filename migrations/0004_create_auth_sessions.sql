CREATE TABLE IF NOT EXISTS auth_sessions (
    id TEXT NOT NULL PRIMARY KEY,
    access_token TEXT NOT NULL,
    refresh_token TEXT NOT NULL,
    token_type TEXT NOT NULL DEFAULT 'Bearer',
    expires_at TEXT NOT NULL,
    scope TEXT,
    user_id TEXT NOT NULL,
    user_email TEXT NOT NULL,
    user_first_name TEXT,
    user_last_name TEXT,
    user_name TEXT,
    user_image TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
