CREATE VIRTUAL TABLE IF NOT EXISTS notes_search USING fts5(
    note_id UNINDEXED,
    title,
    body_text,
    tokenize = 'unicode61'
);
