// Notes and folders over SQL. Every operation works for one organisation, takes one
// time stamp for everything it writes, runs single statements without a transaction
// and queues one sync operation per changed note or folder.
import { enqueueSyncOperation } from "@/sync/queue";
import type { SyncPayload } from "@/sync/protocol";
import { getDatabase, type SqlValue } from "./database";
import {
  deepEqual,
  noteSettingsSchema,
  type Folder,
  type Note,
  type NoteSettings,
  type NoteSummary,
} from "./records";
import { readFolderRow, readNoteRow, readNoteSummaryRow, readRows, toFlag } from "./rows";
import { reindexNoteSearch, removeNoteSearchEntry } from "./search";
import { nowIso, resolveOrganizationId } from "./time";

export interface UpdateNoteCoreInput {
  noteId: string;
  title: string;
  content: string;
  folderId?: string | null;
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

function queue(
  organizationId: string,
  entityType: "note" | "folder",
  entityId: string,
  operationType: "create" | "update" | "delete",
  payload: SyncPayload,
  updatedAt: string,
): Promise<void> {
  return enqueueSyncOperation({ organizationId, entityType, entityId, operationType, payload, updatedAt });
}

// ---- notes -------------------------------------------------------------------------

export async function insertNote(organizationId: string, note: Note): Promise<Note> {
  const organization = resolveOrganizationId(organizationId);
  const db = await getDatabase();
  await db.execute(
    `INSERT INTO notes (id, organization_id, title, content, content_ciphertext, content_iv, content_auth_tag,
                        content_encryption_version, hidden, locked, archived, pinned, folder_id,
                        settings_json, metadata_json, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)`,
    [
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
  );
  await reindexNoteSearch(note, { isNew: true });
  await queue(organization, "note", note.id, "create", asPayload(note), note.updated_at);
  return note;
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
  const [row] = await db.select(
    `SELECT * FROM notes WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL`,
    [noteId, resolveOrganizationId(organizationId)],
  );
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

async function queueNoteUpdate(organization: string, note: Note): Promise<Note> {
  await queue(organization, "note", note.id, "update", asPayload(note), note.updated_at);
  return note;
}

export async function updateNoteCore(organizationId: string, input: UpdateNoteCoreInput): Promise<Note> {
  const organization = resolveOrganizationId(organizationId);
  const stored = await requireNote(organization, input.noteId);
  const folderId = input.folderId === undefined ? stored.folder_id : input.folderId;
  const db = await getDatabase();
  await db.execute(
    `UPDATE notes SET title = $1, content = $2, folder_id = $3, updated_at = $4
      WHERE id = $5 AND organization_id = $6 AND deleted_at IS NULL`,
    [input.title, input.content, folderId, nowIso(), input.noteId, organization],
  );
  const note = await rereadNote(organization, input.noteId, "after update");
  await reindexNoteSearch(note);
  return queueNoteUpdate(organization, note);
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
  values.push(nowIso(), input.noteId, organization);
  const count = values.length;
  const db = await getDatabase();
  await db.execute(
    `UPDATE notes SET ${assignments.join(", ")}, updated_at = $${count - 2}
      WHERE id = $${count - 1} AND organization_id = $${count} AND deleted_at IS NULL`,
    values,
  );
  return queueNoteUpdate(organization, await rereadNote(organization, input.noteId, "after flag update"));
}

export async function updateNoteMetadata(
  organizationId: string,
  input: { noteId: string; metadata: Record<string, unknown> },
): Promise<Note> {
  const organization = resolveOrganizationId(organizationId);
  const stored = await requireNote(organization, input.noteId);
  if (deepEqual(stored.metadata, input.metadata)) return stored;
  const db = await getDatabase();
  await db.execute(
    `UPDATE notes SET metadata_json = $1, updated_at = $2
      WHERE id = $3 AND organization_id = $4 AND deleted_at IS NULL`,
    [JSON.stringify(input.metadata), nowIso(), input.noteId, organization],
  );
  return queueNoteUpdate(organization, await rereadNote(organization, input.noteId, "after metadata update"));
}

export async function updateNoteSettings(
  organizationId: string,
  input: { noteId: string; settings: Partial<NoteSettings> },
): Promise<Note> {
  const organization = resolveOrganizationId(organizationId);
  const stored = await requireNote(organization, input.noteId);
  const merged = noteSettingsSchema.parse({ ...stored.settings, ...input.settings });
  if (deepEqual(stored.settings, merged)) return stored;
  const db = await getDatabase();
  await db.execute(
    `UPDATE notes SET settings_json = $1, updated_at = $2
      WHERE id = $3 AND organization_id = $4 AND deleted_at IS NULL`,
    [JSON.stringify(merged), nowIso(), input.noteId, organization],
  );
  return queueNoteUpdate(organization, await rereadNote(organization, input.noteId, "after settings update"));
}

/**
 * Marks a live note and its live attachments deleted. An id with no live note in the
 * organisation changes nothing: no search row is dropped (it may belong to a note of
 * another organisation) and no delete is queued.
 */
export async function removeNote(organizationId: string, noteId: string): Promise<void> {
  const organization = resolveOrganizationId(organizationId);
  const now = nowIso();
  const db = await getDatabase();
  const [live] = await db.select(
    `SELECT id FROM notes WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL`,
    [noteId, organization],
  );
  if (!live) return;
  await db.execute(
    `UPDATE note_attachments SET deleted_at = $1, updated_at = $1
      WHERE note_id = $2 AND organization_id = $3 AND deleted_at IS NULL`,
    [now, noteId, organization],
  );
  await db.execute(
    `UPDATE notes SET deleted_at = $1, updated_at = $1
      WHERE id = $2 AND organization_id = $3 AND deleted_at IS NULL`,
    [now, noteId, organization],
  );
  await removeNoteSearchEntry(noteId);
  await queue(organization, "note", noteId, "delete", deletePayload(noteId, now), now);
}

// ---- folders -----------------------------------------------------------------------

export async function insertFolder(organizationId: string, folder: Folder): Promise<Folder> {
  const organization = resolveOrganizationId(organizationId);
  const db = await getDatabase();
  await db.execute(
    `INSERT INTO folders (id, organization_id, title, parent_folder_id, metadata_json, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7)`,
    [
      folder.id,
      organization,
      folder.title,
      folder.parent_folder_id,
      JSON.stringify(folder.metadata),
      folder.created_at,
      folder.updated_at,
    ],
  );
  await queue(organization, "folder", folder.id, "create", asPayload(folder), folder.updated_at);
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
  const [row] = await db.select(
    `SELECT ${FOLDER_COLUMNS} FROM folders WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL`,
    [folderId, organization],
  );
  return row ? readFolderRow(row) : null;
}

async function rereadFolderAndQueue(organization: string, folderId: string): Promise<Folder> {
  const folder = await getLiveFolder(organization, folderId);
  if (!folder) throw new Error(`Folder ${folderId} was not found.`);
  await queue(organization, "folder", folder.id, "update", asPayload(folder), folder.updated_at);
  return folder;
}

export async function updateFolderTitle(
  organizationId: string,
  input: { folderId: string; title: string },
): Promise<Folder> {
  const organization = resolveOrganizationId(organizationId);
  const db = await getDatabase();
  await db.execute(
    `UPDATE folders SET title = $1, updated_at = $2
      WHERE id = $3 AND organization_id = $4 AND deleted_at IS NULL`,
    [input.title, nowIso(), input.folderId, organization],
  );
  return rereadFolderAndQueue(organization, input.folderId);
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
  const db = await getDatabase();
  await db.execute(
    `UPDATE folders SET parent_folder_id = $1, updated_at = $2
      WHERE id = $3 AND organization_id = $4 AND deleted_at IS NULL`,
    [parentFolderId, nowIso(), input.folderId, organization],
  );
  return rereadFolderAndQueue(organization, input.folderId);
}

function placeholders(count: number, from: number): string {
  return Array.from({ length: count }, (_, index) => `$${from + index}`).join(", ");
}

/** Marks a folder, its live subtree, their notes and those notes' attachments deleted. */
export async function removeFolder(organizationId: string, folderId: string): Promise<void> {
  const organization = resolveOrganizationId(organizationId);
  const now = nowIso();
  const db = await getDatabase();
  if (!(await getLiveFolder(organization, folderId))) return;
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
  const notes = await db.select<{ id: string }>(
    `SELECT id FROM notes
      WHERE organization_id = $1 AND deleted_at IS NULL AND folder_id IN (${placeholders(subtree.length, 2)})
      ORDER BY created_at ASC`,
    [organization, ...subtree],
  );
  if (notes.length > 0) {
    await db.execute(
      `UPDATE note_attachments SET deleted_at = $1, updated_at = $1
        WHERE organization_id = $2 AND deleted_at IS NULL AND note_id IN (${placeholders(notes.length, 3)})`,
      [now, organization, ...notes.map((note) => note.id)],
    );
  }
  await db.execute(
    `UPDATE notes SET deleted_at = $1, updated_at = $1
      WHERE organization_id = $2 AND deleted_at IS NULL AND folder_id IN (${inSubtree})`,
    [now, organization, ...subtree],
  );
  await db.execute(
    `UPDATE folders SET deleted_at = $1, updated_at = $1
      WHERE organization_id = $2 AND deleted_at IS NULL AND id IN (${inSubtree})`,
    [now, organization, ...subtree],
  );
  for (const note of notes) {
    await removeNoteSearchEntry(note.id);
    await queue(organization, "note", note.id, "delete", deletePayload(note.id, now), now);
  }
  for (const id of subtree) {
    await queue(organization, "folder", id, "delete", deletePayload(id, now), now);
  }
}

