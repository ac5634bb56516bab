// Small record builders for tests: a case reads like the record it tests.
import type { Folder, Note, NoteAttachment } from "../records";

export const T0 = "2026-01-01T10:00:00.000Z";
export const T1 = "2026-01-01T11:00:00.000Z";
export const T2 = "2026-01-01T12:00:00.000Z";

export function makeNote(overrides: Partial<Note> = {}): Note {
  return {
    id: "note-1",
    title: "A note",
    content: "Some content",
    hidden: false,
    locked: false,
    archived: false,
    pinned: false,
    folder_id: null,
    settings: { pageWidth: "wide", showOutline: false, showLastEdited: false, showToc: false },
    metadata: {},
    created_at: T0,
    updated_at: T0,
    ...overrides,
  };
}

export function makeFolder(overrides: Partial<Folder> = {}): Folder {
  return {
    id: "folder-1",
    title: "A folder",
    parent_folder_id: null,
    metadata: {},
    created_at: T0,
    updated_at: T0,
    ...overrides,
  };
}

export function makeAttachment(overrides: Partial<NoteAttachment> = {}): NoteAttachment {
  return {
    id: "attachment-1",
    note_id: "note-1",
    file_name: "file.pdf",
    mime_type: "application/pdf",
    size_bytes: 10,
    relative_path: "attachments/attachment-1.pdf",
    checksum_sha256: null,
    created_at: T0,
    updated_at: T0,
    ...overrides,
  };
}
