// Full-text search over the FTS5 table notes_search (note_id, title, body_text).
import { getDatabase, type SqlStatement } from "./database";
import { readNoteSummaryRow, readRows } from "./rows";
import type { NoteSummary } from "./records";
import { resolveOrganizationId } from "./time";

export interface NoteSearchResult {
  note: NoteSummary;
  snippet: string | null;
  score: number;
}

export interface SearchNotesInput {
  query: string;
  limit?: number;
  includeHidden?: boolean;
}

export const DEFAULT_SEARCH_LIMIT = 50;
export const MAX_SEARCH_LIMIT = 200;

/** The index text of a note's markdown: code, notice marks, images and links out, markup runs to spaces. */
export function searchBodyText(markdown: string): string {
  return markdown
    .replace(/```[\s\S]*?```/g, " ")
    .replace(/`[^`]*`/g, " ")
    .replace(/\[!(?:notice|info|warning|destructive)\]/gi, " ")
    .replace(/!\[[^\]]*\]\([^)]+\)/g, " ")
    .replace(/\[[^\]]+\]\([^)]+\)/g, " ")
    .replace(/[#>*_~-]+/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

/**
 * The FTS5 match expression of a typed query: every token as a quoted prefix phrase,
 * joined by AND; the empty text when no token is left. A token holding no letter or
 * digit (a lone "-" or "_") would match nothing, so it is dropped like punctuation.
 */
export function buildFtsQuery(query: string): string {
  const tokens = query
    .trim()
    .split(/\s+/)
    .map((token) => token.replace(/[^\p{L}\p{N}_-]/gu, ""))
    .filter((token) => /[\p{L}\p{N}]/u.test(token));
  return tokens.map((token) => `"${token}"*`).join(" AND ");
}

export function clampSearchLimit(limit?: number): number {
  const value = typeof limit === "number" && Number.isFinite(limit) ? Math.trunc(limit) : DEFAULT_SEARCH_LIMIT;
  return Math.min(Math.max(value, 1), MAX_SEARCH_LIMIT);
}

// Index rows are kept under the rowid of their note's row, so that rewriting or dropping
// one is a rowid lookup rather than a scan of the whole index (note_id is not indexed).
// A row found elsewhere (not written this way) is still found by its note id: that
// statement runs only when the lookup by rowid found nothing.
function deleteIndexStatements(noteId: string, mayBeElsewhere: boolean): SqlStatement[] {
  const statements: SqlStatement[] = [
    {
      query: `DELETE FROM notes_search WHERE rowid = (SELECT rowid FROM notes WHERE id = $1) AND note_id = $1`,
      values: [noteId],
    },
  ];
  if (mayBeElsewhere) {
    statements.push({ query: `DELETE FROM notes_search WHERE note_id = $1`, values: [noteId], fallback: true });
  }
  return statements;
}

function writeIndexStatements(note: { id: string; title: string; content: string }): SqlStatement[] {
  const values = [note.id, note.title, searchBodyText(note.content)];
  return [
    {
      query: `INSERT INTO notes_search (rowid, note_id, title, body_text)
     SELECT n.rowid, $1, $2, $3 FROM notes n
      WHERE n.id = $1 AND NOT EXISTS (SELECT 1 FROM notes_search s WHERE s.rowid = n.rowid)`,
      values,
    },
    { query: `INSERT INTO notes_search (note_id, title, body_text) VALUES ($1, $2, $3)`, values, fallback: true },
  ];
}

/**
 * The statements that rewrite a note's index row, for a store write's batch. `isNew`
 * says the note was just made, so no older row of it can exist anywhere in the index.
 */
export function reindexNoteSearchStatements(
  note: { id: string; title: string; content: string },
  options: { isNew?: boolean } = {},
): SqlStatement[] {
  return [...deleteIndexStatements(note.id, options.isNew !== true), ...writeIndexStatements(note)];
}

/** The statements that drop a note's index row, for a store write's batch. */
export function removeNoteSearchStatements(noteId: string): SqlStatement[] {
  return deleteIndexStatements(noteId, true);
}

/** Rewrites a note's index row (one transaction). */
export async function reindexNoteSearch(
  note: { id: string; title: string; content: string },
  options: { isNew?: boolean } = {},
): Promise<void> {
  await (await getDatabase()).batch(reindexNoteSearchStatements(note, options));
}

export async function removeNoteSearchEntry(noteId: string): Promise<void> {
  await (await getDatabase()).batch(removeNoteSearchStatements(noteId));
}

let indexFill: Promise<void> | null = null;
// Notes indexed per batch when an empty index is filled.
const INDEX_FILL_CHUNK = 200;

async function fillEmptyIndex(): Promise<void> {
  const db = await getDatabase();
  const [count] = await db.select<{ count: number }>(`SELECT COUNT(*) AS count FROM notes_search`);
  if (Number(count?.count ?? 0) > 0) return;
  const notes = await db.select<{ id: string; title: string; content: string }>(`SELECT id, title, content FROM notes`);
  for (let at = 0; at < notes.length; at += INDEX_FILL_CHUNK) {
    await db.batch(notes.slice(at, at + INDEX_FILL_CHUNK).flatMap((note) => reindexNoteSearchStatements(note, { isNew: true })));
  }
}

/** Fills an empty index from every note, once per window; later calls share the outcome. */
export function ensureNoteSearchIndex(): Promise<void> {
  indexFill ??= fillEmptyIndex();
  return indexFill;
}

/** Forgets the window's index fill (a new connection was set). */
export function resetNoteSearchIndexState(): void {
  indexFill = null;
}

// A search result's summary carries null content fields, so the (possibly large)
// ciphertext of a locked note is never read for it; the fields are set to null on
// the page rather than sent as null columns in every row of the answer.
const SUMMARY_COLUMNS = `n.id, n.organization_id, n.title, n.hidden, n.locked, n.archived, n.pinned,
       n.folder_id, n.settings_json, n.metadata_json, n.created_at, n.updated_at`;

export async function searchNotes(organizationId: string, input: SearchNotesInput): Promise<NoteSearchResult[]> {
  const limit = clampSearchLimit(input.limit);
  const match = buildFtsQuery(input.query);
  if (match === "") return [];
  await ensureNoteSearchIndex();
  const includeHidden = input.includeHidden !== false;
  const db = await getDatabase();
  // Best score first and, among equal scores, the most recently updated: both orders are
  // decided inside SQL over every match, so ties are never cut before they are sorted.
  // Only the rows that are returned are joined back for their snippet, in one more pass
  // over the matches (CROSS JOIN keeps the index as the outer loop): looking each hit
  // up by its rowid instead would run the match, prefix expansion included, once per
  // hit. (rank is bm25 with every column weighing 1.0.)
  const rows = await db.select(
    `WITH hits AS (
       SELECT notes_search.rowid AS hit, notes_search.rank AS score
         FROM notes_search
         JOIN notes n ON n.id = notes_search.note_id
        WHERE notes_search MATCH $1
          AND notes_search.rank MATCH 'bm25(1.0, 1.0, 1.0)'
          AND n.organization_id = $2
          AND n.deleted_at IS NULL
          AND ($3 = 1 OR n.hidden = 0)
        ORDER BY score ASC, n.updated_at DESC
        LIMIT $4)
     SELECT ${SUMMARY_COLUMNS},
            snippet(notes_search, 2, '', '', ' … ', 20) AS snippet,
            hits.score AS score
       FROM notes_search
       CROSS JOIN hits ON hits.hit = notes_search.rowid
       CROSS JOIN notes n ON n.id = notes_search.note_id
      WHERE notes_search MATCH $1
      ORDER BY hits.score ASC, n.updated_at DESC`,
    [match, resolveOrganizationId(organizationId), includeHidden ? 1 : 0, limit],
  );
  return readRows(
    rows,
    (row) => ({
      note: {
        ...readNoteSummaryRow(row),
        content_ciphertext: null,
        content_iv: null,
        content_auth_tag: null,
        content_encryption_version: null,
      },
      snippet: typeof row.snippet === "string" ? row.snippet : null,
      score: Number(row.score),
    }),
    "note search",
  );
}
