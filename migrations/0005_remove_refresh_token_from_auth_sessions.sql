CREATE TABLE IF NOT EXISTS auth_sessions_v5 (
    id TEXT NOT NULL PRIMARY KEY,
    access_token TEXT NOT NULL,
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

INSERT OR REPLACE INTO auth_sessions_v5 (
    id, access_token, token_type, expires_at, scope, user_id, user_email,
    user_first_name, user_last_name, user_name, user_image, created_at, updated_at
)
SELECT
    id, access_token, token_type, expires_at, scope, user_id, user_email,
    user_first_name, user_last_name, user_name, user_image, created_at, updated_at
FROM auth_sessions;

DROP TABLE auth_sessions;

ALTER TABLE auth_sessions_v5 RENAME TO auth_sessions;
