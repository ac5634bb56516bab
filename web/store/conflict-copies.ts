// Conflict copies: when a version of a note loses (to another device's version
// under last-writer-wins, or to another window's text that cannot be merged with
// it), its text is kept as a new note beside the original, queued for sync like
// any note, and the windows are told so that the user learns where it went.
import { getDatabase } from "./database";
import { getStore, getStoreKind } from "./get-store";
import { newId } from "@/lib/ids";
import { insertNoteStatements } from "./notes-repository";
import { dropUnsentOperationsStatement, emitSyncOperationEnqueued } from "./sync-queue";
import type { SqlStatement } from "./database";
import { MAX_TITLE_LENGTH, noteSchema, truncateOnCodePoint, UNTITLED, type Note, type NoteSettings } from "./records";
import { readNoteRow } from "./rows";
import { getDefaultNoteSettingsRecord } from "./settings-repository";
import { nextUpdatedAt, resolveOrganizationId } from "./time";

/** Cross-window event: a note of the organisation needs the user's attention (see `NoteNotice`). */
export const NOTE_NOTICE_EVENT = "note-notice";

export type NoteNotice =
  /** A losing version was kept as the note `noteId`. */
  | { kind: "conflict-copy"; organizationId: string; noteId: string; title: string }
  /** A note deleted on this device came back with another device's edit. */
  | { kind: "restored"; organizationId: string; noteId: string; title: string };

/** The metadata key naming the note a conflict copy was taken from. */
export const CONFLICT_COPY_OF_KEY = "conflict_copy_of";

const pad = (value: number) => String(value).padStart(2, "0");

/** Local date and time as "YYYY-MM-DD HH:MM". */
export function localDateTime(at: Date): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/** "<title> (conflict copy, <device name>, <local date and time>)", the title cut so that the whole fits. */
export function conflictCopyTitle(title: string, deviceName: string, at: Date): string {
  const suffix = ` (conflict copy, ${deviceName.trim() || "this device"}, ${localDateTime(at)})`;
  const base = truncateOnCodePoint(title.trim() || UNTITLED, Math.max(1, MAX_TITLE_LENGTH - suffix.length));
  return truncateOnCodePoint(`${base}${suffix}`, MAX_TITLE_LENGTH);
}

/** The version that lost, as much of a note as it carries. */
export interface LosingVersion {
  organizationId: string;
  /** The note the version belongs to. */
  noteId: string;
  title: string;
  content: string;
  folderId?: string | null;
  settings?: NoteSettings | null;
  /** Encrypted content of a locked note; copied as it is. */
  contentCiphertext?: string | null;
  contentIv?: string | null;
  contentAuthTag?: string | null;
  contentEncryptionVersion?: number | null;
  locked?: boolean;
  /** Names the device in the title. */
  deviceName: string;
  at?: Date;
  /**
   * The version is the note's unsent queued edit that a pulled version replaced: the
   * queued edit is dropped with the copy's creation (in one transaction), so that it
   * neither goes out over the newer version nor comes back as a second copy.
   */
  dropUnsent?: boolean;
  /** The version is the note's stored text, taken just before another text is written over it. */
  beforeOverwrite?: boolean;
}

/**
 * Keeps a losing version as a new note in the note's folder (top level when that
 * folder is gone) and queues its create. Nothing is made when the version holds no
 * text, when the note holds the same text now, or when a copy of the note with this
 * text exists already (a run repeated after a failure makes it once). Answers the
 * copy, or null when none was needed.
 */
export async function saveConflictCopy(version: LosingVersion): Promise<Note | null> {
  if (getStoreKind() === "native-local-sqlite") return saveConflictCopyInDatabase(version);
  // A page outside the host keeps its notes in memory, with no other device to hear of them.
  if ((version.contentCiphertext ?? null) === null && version.content.trim() === "") return null;
  const store = await getStore({ organizationId: version.organizationId });
  const original = await store.getNoteById(version.noteId);
  const settings = version.settings ?? original?.settings ?? (await store.getDefaultNoteSettingsRecord());
  return store.insertNote(copyOf(version, original?.folder_id === version.folderId ? (version.folderId ?? null) : null, settings));
}

/** `saveConflictCopy` in notes.db, where sync works. */
export async function saveConflictCopyInDatabase(version: LosingVersion): Promise<Note | null> {
  const organization = resolveOrganizationId(version.organizationId);
  const ciphertext = version.contentCiphertext ?? null;
  const db = await getDatabase();
  const drop: SqlStatement[] = version.dropUnsent ? [dropUnsentOperationsStatement(organization, "note", version.noteId)] : [];
  const none = async () => {
    if (drop.length > 0) await db.batch(drop);
    return null;
  };
  if (ciphertext === null && version.content.trim() === "") return none();
  const [current] = await db.select(`SELECT * FROM notes WHERE id = $1 AND organization_id = $2`, [version.noteId, organization]);
  const original = current ? readNoteRow(current) : null;
  if (
    !version.beforeOverwrite &&
    original &&
    !current?.deleted_at &&
    original.content === version.content &&
    (original.content_ciphertext ?? null) === ciphertext
  ) {
    return none();
  }
  const [existing] = await db.select(
    `SELECT id FROM notes
      WHERE organization_id = $1 AND json_extract(metadata_json, '$.${CONFLICT_COPY_OF_KEY}') = $2
        AND content = $3 AND content_ciphertext IS $4
      LIMIT 1`,
    [organization, version.noteId, version.content, ciphertext],
  );
  if (existing) return none();
  let folderId = version.folderId ?? null;
  if (folderId !== null) {
    const [folder] = await db.select(`SELECT id FROM folders WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL`, [
      folderId,
      organization,
    ]);
    if (!folder) folderId = null;
  }
  const settings = version.settings ?? original?.settings ?? (await getDefaultNoteSettingsRecord(organization));
  const note = copyOf(version, folderId, settings);
  await db.batch([...insertNoteStatements(organization, note), ...drop]);
  emitSyncOperationEnqueued(organization);
  return note;
}

function copyOf(version: LosingVersion, folderId: string | null, settings: NoteSettings): Note {
  const ciphertext = version.contentCiphertext ?? null;
  const now = nextUpdatedAt();
  return noteSchema.parse({
    id: newId("note"),
    title: conflictCopyTitle(version.title, version.deviceName, version.at ?? new Date()),
    content: version.content,
    content_ciphertext: ciphertext,
    content_iv: version.contentIv ?? null,
    content_auth_tag: version.contentAuthTag ?? null,
    content_encryption_version: version.contentEncryptionVersion ?? null,
    hidden: false,
    locked: ciphertext !== null || version.locked === true,
    archived: false,
    pinned: false,
    folder_id: folderId,
    settings,
    metadata: { [CONFLICT_COPY_OF_KEY]: version.noteId },
    created_at: now,
    updated_at: now,
  });
}
