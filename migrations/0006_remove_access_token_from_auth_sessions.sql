CREATE TABLE IF NOT EXISTS auth_sessions_v6 (
    id TEXT NOT NULL PRIMARY KEY,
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

INSERT OR REPLACE INTO auth_sessions_v6 (
    id, expires_at, scope, user_id, user_email,
    user_first_name, user_last_name, user_name, user_image, created_at, updated_at
)
SELECT
    id, expires_at, scope, user_id, user_email,
    user_first_name, user_last_name, user_name, user_image, created_at, updated_at
FROM auth_sessions;

DROP TABLE auth_sessions;

ALTER TABLE auth_sessions_v6 RENAME TO auth_sessions;
