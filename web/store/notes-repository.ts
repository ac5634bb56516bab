// Notes and folders over SQL. Every operation works for one organisation, takes one
// time stamp for everything it writes and queues one sync operation per changed note or
// folder. An operation that writes several rows (the record, its search row, its queued
// operation) writes them in one batch: all of them or, when one fails, none.
import { emitSyncOperationEnqueued, PENDING_FOLDER_KEY_PREFIX, syncOperationStatements } from "./sync-queue";
import type { SyncPayload } from "./sync-protocol";
import { getDatabase, type SqlStatement, type SqlValue } from "./database";
import { deepEqual, noteSettingsSchema, type Folder, type Note, type NoteSettings, type NoteSummary } from "./records";
import { readFolderRow, readNoteRow, readNoteSummaryRow, readRows, toFlag } from "./rows";
import { reindexNoteSearchStatements, removeNoteSearchStatements } from "./search";
import { nextUpdatedAt, resolveOrganizationId } from "./time";

export interface UpdateNoteCoreInput {
  noteId: string;
  /** Omitted: the stored title stays (a text save never puts back a title another window changed). */
  title?: string;
  content: string;
  /** Omitted: the stored folder stays. */
  folderId?: string | null;
  /**
   * The stored text the new one was made from. When given, the note is written only
   * while it still holds that text; otherwise `NoteContentChangedError` tells what
   * it holds now, and nothing is written.
   */
  baseContent?: string;
}

/** A save against a base text found the note holding another text (another window wrote it). */
export class NoteContentChangedError extends Error {
  constructor(readonly stored: Note) {
    super(`Note ${stored.id} was changed since its text was read.`);
    this.name = "NoteContentChangedError";
  }
}

export interface UpdateNoteFlagsInput {
  noteId: string;
  hidden?: boolean;
  locked?: boolean;
  archived?: boolean;
  pinned?: boolean;
}

const noteFlags = ["hidden", "locked", "archived", "pinned"] as const;

const NOTE_SUMMARY_COLUMNS = `id, organization_id, title, content_ciphertext, content_iv, content_auth_tag,
  content_encryption_version, hidden, locked, archived, pinned, folder_id, settings_json, metadata_json,
  created_at, updated_at`;
const FOLDER_COLUMNS = `id, organization_id, title, parent_folder_id, metadata_json, created_at, updated_at`;

function asPayload(record: object): SyncPayload {
  return JSON.parse(JSON.stringify(record)) as SyncPayload;
}

function deletePayload(id: string, now: string): SyncPayload {
  return { id, deleted_at: now, updated_at: now };
}

function queued(
  organizationId: string,
  entityType: "note" | "folder",
  entityId: string,
  operationType: "create" | "update" | "delete",
  payload: SyncPayload,
  updatedAt: string,
): SqlStatement[] {
  return syncOperationStatements({ organizationId, entityType, entityId, operationType, payload, updatedAt });
}

/** Runs a store write's statements in one batch and tells the sync runner. */
async function writeBatch(organization: string, statements: SqlStatement[]): Promise<void> {
  await (await getDatabase()).batch(statements);
  emitSyncOperationEnqueued(organization);
}

// ---- notes -------------------------------------------------------------------------

export async function insertNote(organizationId: string, note: Note): Promise<Note> {
  const organization = resolveOrganizationId(organizationId);
  await writeBatch(organization, insertNoteStatements(organization, note));
  return note;
}

/** The statements that store a new note with its search row and queued create. */
export function insertNoteStatements(organization: string, note: Note): SqlStatement[] {
  return [
    {
      query: `INSERT INTO notes (id, organization_id, title, content, content_ciphertext, content_iv, content_auth_tag,
                        content_encryption_version, hidden, locked, archived, pinned, folder_id,
                        settings_json, metadata_json, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)`,
      values: [
        note.id,
        organization,
        note.title,
        note.content,
        note.content_ciphertext ?? null,
        note.content_iv ?? null,
        note.content_auth_tag ?? null,
        note.content_encryption_version ?? null,
        toFlag(note.hidden),
        toFlag(note.locked),
        toFlag(note.archived),
        toFlag(note.pinned),
        note.folder_id,
        JSON.stringify(note.settings),
        JSON.stringify(note.metadata),
        note.created_at,
        note.updated_at,
      ],
    },
    ...reindexNoteSearchStatements(note, { isNew: true }),
    ...queued(organization, "note", note.id, "create", asPayload(note), note.updated_at),
  ];
}

export async function listNoteSummaries(organizationId: string): Promise<NoteSummary[]> {
  const db = await getDatabase();
  const rows = await db.select(
    `SELECT ${NOTE_SUMMARY_COLUMNS} FROM notes
      WHERE organization_id = $1 AND deleted_at IS NULL
      ORDER BY updated_at DESC, created_at DESC`,
    [resolveOrganizationId(organizationId)],
  );
  return readRows(rows, readNoteSummaryRow, "note");
}

export async function getNoteById(organizationId: string, noteId: string): Promise<Note | null> {
  const db = await getDatabase();
  const [row] = await db.select(`SELECT * FROM notes WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL`, [
    noteId,
    resolveOrganizationId(organizationId),
  ]);
  return row ? readNoteRow(row) : null;
}

async function requireNote(organization: string, noteId: string): Promise<Note> {
  const note = await getNoteById(organization, noteId);
  if (!note) throw new Error(`Note ${noteId} was not found.`);
  return note;
}

async function rereadNote(organization: string, noteId: string, after: string): Promise<Note> {
  const note = await getNoteById(organization, noteId);
  if (!note) throw new Error(`Note ${noteId} could not be loaded ${after}.`);
  return note;
}

/**
 * Writes one UPDATE of a live note together with its queued update (and, with
 * `reindex`, its search row) in one batch; the queued payload is the stored note with
 * the changes. Answers the note as stored afterwards.
 */
async function writeNoteUpdate(
  organization: string,
  stored: Note,
  changes: Partial<Note> & { updated_at: string },
  update: SqlStatement,
  options: { reindex?: boolean; after: string; also?: SqlStatement[]; guard?: SqlStatement },
): Promise<Note> {
  const next: Note = { ...stored, ...changes };
  await writeBatch(organization, [
    ...(options.guard ? [options.guard] : []),
    update,
    ...(options.also ?? []),
    ...(options.reindex ? reindexNoteSearchStatements(next) : []),
    ...queued(organization, "note", next.id, "update", asPayload(next), next.updated_at),
  ]);
  return rereadNote(organization, stored.id, options.after);
}

/**
 * The first statement of a write made from a read of the note: while the note holds
 * another version than `stored` (or, with `base`, another text than it) it sets the
 * title to NULL, which the table refuses, so the whole batch (the note, its search
 * row, its queued operation, all built from the read) is rolled back. The check and
 * the write are one transaction: no other window's write can come between.
 */
function readGuard(organization: string, stored: Note, base?: string): SqlStatement {
  return {
    query: `UPDATE notes SET title = NULL
      WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL AND (updated_at IS NOT $3 OR content IS NOT $4)`,
    values: [stored.id, organization, stored.updated_at, base ?? stored.content],
  };
}

/** How often a write that keeps some stored fields is tried again when another write came between. */
const MAX_CORE_WRITE_ATTEMPTS = 5;

export async function updateNoteCore(organizationId: string, input: UpdateNoteCoreInput): Promise<Note> {
  const organization = resolveOrganizationId(organizationId);
  const base = input.baseContent;
  for (let attempt = 1; ; attempt += 1) {
    const stored = await requireNote(organization, input.noteId);
    if (base !== undefined && stored.content !== base) throw new NoteContentChangedError(stored);
    try {
      return await writeNoteCore(organization, stored, input);
    } catch (error) {
      // The guard refused the batch when another window wrote between the read and the write.
      const current = await getNoteById(organization, input.noteId);
      if (current && base !== undefined && current.content !== base) throw new NoteContentChangedError(current);
      // Only the title, folder or flags changed meanwhile: written again over what is stored now.
      if (!current || current.updated_at === stored.updated_at || attempt >= MAX_CORE_WRITE_ATTEMPTS) throw error;
    }
  }
}

/** Writes `input` over `stored`, only while the note is still as read (see `readGuard`). */
function writeNoteCore(organization: string, stored: Note, input: UpdateNoteCoreInput): Promise<Note> {
  const title = input.title ?? stored.title;
  const folderId = input.folderId === undefined ? stored.folder_id : input.folderId;
  const now = nextUpdatedAt(stored.updated_at);
  return writeNoteUpdate(
    organization,
    stored,
    { title, content: input.content, folder_id: folderId, updated_at: now },
    {
      query: `UPDATE notes SET title = $1, content = $2, folder_id = $3, updated_at = $4
      WHERE id = $5 AND organization_id = $6 AND deleted_at IS NULL`,
      values: [title, input.content, folderId, now, input.noteId, organization],
    },
    {
      reindex: true,
      after: "after update",
      guard: readGuard(organization, stored, input.baseContent),
      // A folder chosen here replaces one a pulled version left waiting for its folder.
      also:
        input.folderId === undefined
          ? []
          : [
              {
                query: `DELETE FROM sync_state WHERE organization_id = $1 AND key = $2`,
                values: [organization, `${PENDING_FOLDER_KEY_PREFIX}${input.noteId}`],
              },
            ],
    },
  );
}

export async function updateNoteFlags(organizationId: string, input: UpdateNoteFlagsInput): Promise<Note> {
  const organization = resolveOrganizationId(organizationId);
  const stored = await requireNote(organization, input.noteId);
  const assignments: string[] = [];
  const values: SqlValue[] = [];
  for (const flag of noteFlags) {
    if (input[flag] === undefined) continue;
    values.push(toFlag(input[flag]));
    assignments.push(`${flag} = $${values.length}`);
  }
  if (assignments.length === 0) return stored;
  const now = nextUpdatedAt(stored.updated_at);
  values.push(now, input.noteId, organization);
  const count = values.length;
  const changes: Partial<Note> & { updated_at: string } = { updated_at: now };
  for (const flag of noteFlags) if (input[flag] !== undefined) changes[flag] = input[flag];
  return writeNoteUpdate(
    organization,
    stored,
    changes,
    {
      query: `UPDATE notes SET ${assignments.join(", ")}, updated_at = $${count - 2}
      WHERE id = $${count - 1} AND organization_id = $${count} AND deleted_at IS NULL`,
      values,
    },
    { after: "after flag update" },
  );
}

export async function updateNoteMetadata(
  organizationId: string,
  input: { noteId: string; metadata: Record<string, unknown> },
): Promise<Note> {
  const organization = resolveOrganizationId(organizationId);
  const stored = await requireNote(organization, input.noteId);
  if (deepEqual(stored.metadata, input.metadata)) return stored;
  const now = nextUpdatedAt(stored.updated_at);
  return writeNoteUpdate(
    organization,
    stored,
    { metadata: input.metadata, updated_at: now },
    {
      query: `UPDATE notes SET metadata_json = $1, updated_at = $2
      WHERE id = $3 AND organization_id = $4 AND deleted_at IS NULL`,
      values: [JSON.stringify(input.metadata), now, input.noteId, organization],
    },
    { after: "after metadata update" },
  );
}

export async function updateNoteSettings(
  organizationId: string,
  input: { noteId: string; settings: Partial<NoteSettings> },
): Promise<Note> {
  const organization = resolveOrganizationId(organizationId);
  const stored = await requireNote(organization, input.noteId);
  const merged = noteSettingsSchema.parse({ ...stored.settings, ...input.settings });
  if (deepEqual(stored.settings, merged)) return stored;
  const now = nextUpdatedAt(stored.updated_at);
  return writeNoteUpdate(
    organization,
    stored,
    { settings: merged, updated_at: now },
    {
      query: `UPDATE notes SET settings_json = $1, updated_at = $2
      WHERE id = $3 AND organization_id = $4 AND deleted_at IS NULL`,
      values: [JSON.stringify(merged), now, input.noteId, organization],
    },
    { after: "after settings update" },
  );
}

/**
 * Marks a live note and its live attachments deleted. An id with no live note in the
 * organisation changes nothing: no search row is dropped (it may belong to a note of
 * another organisation) and no delete is queued.
 */
export async function removeNote(organizationId: string, noteId: string): Promise<void> {
  const organization = resolveOrganizationId(organizationId);
  const db = await getDatabase();
  const [live] = await db.select<{ updated_at: string }>(
    `SELECT updated_at FROM notes WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL`,
    [noteId, organization],
  );
  if (!live) return;
  const now = nextUpdatedAt(live.updated_at);
  await writeBatch(organization, [
    {
      query: `UPDATE note_attachments SET deleted_at = $1, updated_at = $1
      WHERE note_id = $2 AND organization_id = $3 AND deleted_at IS NULL`,
      values: [now, noteId, organization],
    },
    {
      query: `UPDATE notes SET deleted_at = $1, updated_at = $1
      WHERE id = $2 AND organization_id = $3 AND deleted_at IS NULL`,
      values: [now, noteId, organization],
    },
    ...removeNoteSearchStatements(noteId),
    ...queued(organization, "note", noteId, "delete", deletePayload(noteId, now), now),
  ]);
}

// ---- folders -----------------------------------------------------------------------

export async function insertFolder(organizationId: string, folder: Folder): Promise<Folder> {
  const organization = resolveOrganizationId(organizationId);
  await writeBatch(organization, [
    {
      query: `INSERT INTO folders (id, organization_id, title, parent_folder_id, metadata_json, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7)`,
      values: [
        folder.id,
        organization,
        folder.title,
        folder.parent_folder_id,
        JSON.stringify(folder.metadata),
        folder.created_at,
        folder.updated_at,
      ],
    },
    ...queued(organization, "folder", folder.id, "create", asPayload(folder), folder.updated_at),
  ]);
  return folder;
}

export async function listFolders(organizationId: string): Promise<Folder[]> {
  const db = await getDatabase();
  const rows = await db.select(
    `SELECT ${FOLDER_COLUMNS} FROM folders
      WHERE organization_id = $1 AND deleted_at IS NULL
      ORDER BY updated_at DESC, created_at DESC`,
    [resolveOrganizationId(organizationId)],
  );
  return readRows(rows, readFolderRow, "folder");
}

async function getLiveFolder(organization: string, folderId: string): Promise<Folder | null> {
  const db = await getDatabase();
  const [row] = await db.select(`SELECT ${FOLDER_COLUMNS} FROM folders WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL`, [
    folderId,
    organization,
  ]);
  return row ? readFolderRow(row) : null;
}

/** Writes one UPDATE of a live folder with its queued update; answers the folder as stored. */
async function writeFolderUpdate(
  organization: string,
  folderId: string,
  changes: Partial<Folder>,
  update: (now: string) => SqlStatement,
): Promise<Folder> {
  const stored = await getLiveFolder(organization, folderId);
  if (!stored) throw new Error(`Folder ${folderId} was not found.`);
  const now = nextUpdatedAt(stored.updated_at);
  const next: Folder = { ...stored, ...changes, updated_at: now };
  await writeBatch(organization, [update(now), ...queued(organization, "folder", folderId, "update", asPayload(next), now)]);
  const folder = await getLiveFolder(organization, folderId);
  if (!folder) throw new Error(`Folder ${folderId} was not found.`);
  return folder;
}

export async function updateFolderTitle(organizationId: string, input: { folderId: string; title: string }): Promise<Folder> {
  const organization = resolveOrganizationId(organizationId);
  return writeFolderUpdate(organization, input.folderId, { title: input.title }, (now) => ({
    query: `UPDATE folders SET title = $1, updated_at = $2
      WHERE id = $3 AND organization_id = $4 AND deleted_at IS NULL`,
    values: [input.title, now, input.folderId, organization],
  }));
}

export async function updateFolderParent(
  organizationId: string,
  input: { folderId: string; parentFolderId: string | null },
): Promise<Folder> {
  const organization = resolveOrganizationId(organizationId);
  const parentFolderId = input.parentFolderId ? input.parentFolderId : null;
  if (parentFolderId !== null) {
    if (parentFolderId === input.folderId) throw new Error("A folder cannot be parented to itself.");
    if (!(await getLiveFolder(organization, parentFolderId))) {
      throw new Error(`Parent folder ${parentFolderId} was not found.`);
    }
  }
  return writeFolderUpdate(organization, input.folderId, { parent_folder_id: parentFolderId }, (now) => ({
    query: `UPDATE folders SET parent_folder_id = $1, updated_at = $2
      WHERE id = $3 AND organization_id = $4 AND deleted_at IS NULL`,
    values: [parentFolderId, now, input.folderId, organization],
  }));
}

function placeholders(count: number, from: number): string {
  return Array.from({ length: count }, (_, index) => `$${from + index}`).join(", ");
}

/** Marks a folder, its live subtree, their notes and those notes' attachments deleted. */
export async function removeFolder(organizationId: string, folderId: string): Promise<void> {
  const organization = resolveOrganizationId(organizationId);
  const db = await getDatabase();
  const root = await getLiveFolder(organization, folderId);
  if (!root) return;
  const subtree = [folderId];
  const seen = new Set(subtree);
  let level = subtree;
  while (level.length > 0) {
    const children = await db.select<{ id: string }>(
      `SELECT id FROM folders
        WHERE organization_id = $1 AND deleted_at IS NULL AND parent_folder_id IN (${placeholders(level.length, 2)})
        ORDER BY created_at ASC`,
      [organization, ...level],
    );
    level = children.map((child) => child.id).filter((id) => !seen.has(id));
    for (const id of level) seen.add(id);
    subtree.push(...level);
  }
  const inSubtree = placeholders(subtree.length, 3);
  const notes = await db.select<{ id: string; updated_at: string }>(
    `SELECT id, updated_at FROM notes
      WHERE organization_id = $1 AND deleted_at IS NULL AND folder_id IN (${placeholders(subtree.length, 2)})
      ORDER BY created_at ASC`,
    [organization, ...subtree],
  );
  const [newestFolder] = await db.select<{ updated_at: string | null }>(
    `SELECT MAX(updated_at) AS updated_at FROM folders WHERE organization_id = $1 AND id IN (${placeholders(subtree.length, 2)})`,
    [organization, ...subtree],
  );
  // One stamp for the whole removal, later than every row it marks.
  const now = nextUpdatedAt(root.updated_at, newestFolder?.updated_at, ...notes.map((note) => note.updated_at));
  const statements: SqlStatement[] = [];
  if (notes.length > 0) {
    statements.push({
      query: `UPDATE note_attachments SET deleted_at = $1, updated_at = $1
        WHERE organization_id = $2 AND deleted_at IS NULL AND note_id IN (${placeholders(notes.length, 3)})`,
      values: [now, organization, ...notes.map((note) => note.id)],
    });
  }
  statements.push(
    {
      query: `UPDATE notes SET deleted_at = $1, updated_at = $1
      WHERE organization_id = $2 AND deleted_at IS NULL AND folder_id IN (${inSubtree})`,
      values: [now, organization, ...subtree],
    },
    {
      query: `UPDATE folders SET deleted_at = $1, updated_at = $1
      WHERE organization_id = $2 AND deleted_at IS NULL AND id IN (${inSubtree})`,
      values: [now, organization, ...subtree],
    },
  );
  for (const note of notes) {
    statements.push(
      ...removeNoteSearchStatements(note.id),
      ...queued(organization, "note", note.id, "delete", deletePayload(note.id, now), now),
    );
  }
  for (const id of subtree) {
    statements.push(...queued(organization, "folder", id, "delete", deletePayload(id, now), now));
  }
  await writeBatch(organization, statements);
}
