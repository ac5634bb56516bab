// Full-text search over the FTS5 table notes_search (note_id, title, body_text).
import { getDatabase, type SqlDatabase } from "./database";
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
// A row found elsewhere (not written this way) is still found by its note id.
async function deleteIndexRows(db: SqlDatabase, noteId: string, mayBeElsewhere: boolean): Promise<void> {
  const { rowsAffected } = await db.execute(
    `DELETE FROM notes_search WHERE rowid = (SELECT rowid FROM notes WHERE id = $1) AND note_id = $1`,
    [noteId],
  );
  if (rowsAffected === 0 && mayBeElsewhere) {
    await db.execute(`DELETE FROM notes_search WHERE note_id = $1`, [noteId]);
  }
}

async function writeIndexRow(db: SqlDatabase, note: { id: string; title: string; content: string }): Promise<void> {
  const values = [note.id, note.title, searchBodyText(note.content)];
  const { rowsAffected } = await db.execute(
    `INSERT INTO notes_search (rowid, note_id, title, body_text)
     SELECT n.rowid, $1, $2, $3 FROM notes n
      WHERE n.id = $1 AND NOT EXISTS (SELECT 1 FROM notes_search s WHERE s.rowid = n.rowid)`,
    values,
  );
  if (rowsAffected === 0) {
    await db.execute(`INSERT INTO notes_search (note_id, title, body_text) VALUES ($1, $2, $3)`, values);
  }
}

/**
 * Rewrites a note's index row. `isNew` says the note was just made, so no older row of
 * it can exist anywhere in the index.
 */
export async function reindexNoteSearch(
  note: { id: string; title: string; content: string },
  options: { isNew?: boolean } = {},
): Promise<void> {
  const db = await getDatabase();
  await deleteIndexRows(db, note.id, options.isNew !== true);
  await writeIndexRow(db, note);
}

export async function removeNoteSearchEntry(noteId: string): Promise<void> {
  await deleteIndexRows(await getDatabase(), noteId, true);
}

let indexFill: Promise<void> | null = null;

async function fillEmptyIndex(): Promise<void> {
  const db = await getDatabase();
  const [count] = await db.select<{ count: number }>(`SELECT COUNT(*) AS count FROM notes_search`);
  if (Number(count?.count ?? 0) > 0) return;
  const notes = await db.select<{ id: string; title: string; content: string }>(
    `SELECT id, title, content FROM notes`,
  );
  for (const note of notes) await reindexNoteSearch(note, { isNew: true });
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

const TIE_MARGIN = 16;
const SUMMARY_COLUMNS = `n.id, n.organization_id, n.title, n.content_ciphertext, n.content_iv, n.content_auth_tag,
       n.content_encryption_version, n.hidden, n.locked, n.archived, n.pinned, n.folder_id,
       n.settings_json, n.metadata_json, n.created_at, n.updated_at`;

export async function searchNotes(organizationId: string, input: SearchNotesInput): Promise<NoteSearchResult[]> {
  const limit = clampSearchLimit(input.limit);
  const match = buildFtsQuery(input.query);
  if (match === "") return [];
  await ensureNoteSearchIndex();
  const includeHidden = input.includeHidden !== false;
  const db = await getDatabase();
  // FTS5 hands out matches best rank first (rank is bm25 with every column weighing 1.0),
  // so the join, the filters and the snippet run only for the rows that are returned.
  // A few rows more than the limit are taken so that ties on the score are ordered by
  // updated_at across the cut as well.
  const rows = await db.select(
    `SELECT * FROM (
       SELECT ${SUMMARY_COLUMNS},
              snippet(notes_search, 2, '', '', ' … ', 20) AS snippet,
              notes_search.rank AS score
         FROM notes_search
         JOIN notes n ON n.id = notes_search.note_id
        WHERE notes_search MATCH $1
          AND notes_search.rank MATCH 'bm25(1.0, 1.0, 1.0)'
          AND n.organization_id = $2
          AND n.deleted_at IS NULL
          AND ($3 = 1 OR n.hidden = 0)
        ORDER BY notes_search.rank
        LIMIT $4 + ${TIE_MARGIN})
      ORDER BY score ASC, updated_at DESC
      LIMIT $4`,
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
