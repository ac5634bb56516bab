// The store outside the desktop host: everything in the page's memory, one state
// shared by every store of the page whatever its organisation, nothing persisted or
// synchronised. Records are copied on the way in and out.
import type { NoteStore, StoreKind } from "./note-store";
import {
  accountSettingsSchema,
  deepEqual,
  defaultNoteSettingsSchema,
  folderSchema,
  initialAccountSettings,
  initialDefaultNoteSettings,
  initialLocalSettings,
  localSettingsPatchSchema,
  localSettingsSchema,
  noteAttachmentSchema,
  noteSchema,
  noteSettingsSchema,
  windowSessionSchema,
  type AccountSettings,
  type DefaultNoteSettings,
  type Folder,
  type LocalSettings,
  type Note,
  type NoteAttachment,
  type NoteSummary,
  type WindowSession,
} from "./records";
import { NoteContentChangedError } from "./notes-repository";
import { clampSearchLimit, type NoteSearchResult } from "./search";
import { nextUpdatedAt, resolveOrganizationId } from "./time";

const KIND: StoreKind = "browser-local-state";
const SNIPPET_LENGTH = 160;

interface MemoryState {
  notes: Note[];
  attachments: NoteAttachment[];
  folders: Folder[];
  windowSessions: WindowSession[];
  localSettings: LocalSettings;
  accountSettings: AccountSettings;
  defaultNoteSettings: DefaultNoteSettings;
}

function copy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function freshState(): MemoryState {
  return {
    notes: [],
    attachments: [],
    folders: [],
    windowSessions: [],
    localSettings: localSettingsSchema.parse(copy(initialLocalSettings)),
    accountSettings: accountSettingsSchema.parse(copy(initialAccountSettings)),
    defaultNoteSettings: defaultNoteSettingsSchema.parse(copy(initialDefaultNoteSettings)),
  };
}

let state = freshState();

/** Empties the page's state (tests). */
export function resetBrowserLocalState(): void {
  state = freshState();
}

function newestFirst<T extends { updated_at: string; created_at: string }>(records: T[]): T[] {
  const compare = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);
  return [...records].sort((a, b) => compare(a.updated_at, b.updated_at) || compare(a.created_at, b.created_at));
}

function refuseDuplicate(records: { id: string }[], id: string, label: string): void {
  if (records.some((record) => record.id === id)) throw new Error(`${label} ${id} already exists in ${KIND}.`);
}

function find<T extends { id: string }>(records: T[], id: string, label: string): T {
  const record = records.find((candidate) => candidate.id === id);
  if (!record) throw new Error(`${label} ${id} was not found.`);
  return record;
}

function replace<T extends { id: string }>(records: T[], record: T): void {
  const index = records.findIndex((candidate) => candidate.id === record.id);
  if (index >= 0) records[index] = record;
}

function definedOnly<T extends object>(value: T): Partial<T> {
  return Object.fromEntries(Object.entries(value).filter(([, field]) => field !== undefined)) as Partial<T>;
}

function summary(note: Note): NoteSummary {
  const { content: _content, ...rest } = note;
  return rest;
}

/** The folder and every folder below it, depth first, each once. */
function folderSubtree(folderId: string): Set<string> {
  const collected = new Set<string>();
  const visit = (id: string) => {
    if (collected.has(id)) return;
    collected.add(id);
    for (const child of state.folders) if (child.parent_folder_id === id) visit(child.id);
  };
  visit(folderId);
  return collected;
}

function removeNotesAndAttachments(noteIds: Set<string>): void {
  state.notes = state.notes.filter((note) => !noteIds.has(note.id));
  state.attachments = state.attachments.filter((attachment) => !noteIds.has(attachment.note_id));
}

function searchMemoryNotes(query: string, limit: number | undefined, includeHidden: boolean | undefined): NoteSearchResult[] {
  const trimmed = query.trim().toLowerCase();
  if (trimmed === "") return [];
  const words = trimmed.split(/\s+/);
  const matches = newestFirst(state.notes).filter((note) => {
    if (includeHidden === false && note.hidden) return false;
    const haystack = `${note.title.toLowerCase()}\n${note.content.toLowerCase()}`;
    return words.every((word) => haystack.includes(word));
  });
  return matches.slice(0, clampSearchLimit(limit)).map((note) => {
    const snippet = note.content.replace(/\s+/g, " ").trim().slice(0, SNIPPET_LENGTH);
    return {
      note: copy(summary(note)),
      snippet: snippet === "" ? null : snippet,
      score: note.title.toLowerCase().includes(trimmed) ? 0 : 1,
    };
  });
}

export function createBrowserLocalStateStore(organizationId?: string | null): NoteStore {
  const org = resolveOrganizationId(organizationId);

  const updateNote = async (noteId: string, change: (note: Note) => Partial<Note>): Promise<Note> => {
    const stored = find(state.notes, noteId, "Note");
    const next = noteSchema.parse({ ...stored, ...change(stored), updated_at: nextUpdatedAt(stored.updated_at) });
    replace(state.notes, next);
    return copy(next);
  };

  const updateFolder = async (folderId: string, change: Partial<Folder>): Promise<Folder> => {
    const stored = find(state.folders, folderId, "Folder");
    const next = folderSchema.parse({ ...stored, ...change, updated_at: nextUpdatedAt(stored.updated_at) });
    replace(state.folders, next);
    return copy(next);
  };

  return {
    kind: KIND,
    organizationId: org,

    async insertNote(input) {
      const note = noteSchema.parse(copy(input));
      refuseDuplicate(state.notes, note.id, "Note");
      state.notes.unshift(note);
      return copy(note);
    },
    async listNoteSummaries() {
      return newestFirst(state.notes).map((note) => copy(summary(note)));
    },
    async getNoteById(noteId) {
      const note = state.notes.find((candidate) => candidate.id === noteId);
      return note ? copy(note) : null;
    },
    async searchNotes(input) {
      return searchMemoryNotes(input.query, input.limit, input.includeHidden);
    },
    updateNoteCore(input) {
      const current = state.notes.find((note) => note.id === input.noteId);
      if (current && input.baseContent !== undefined && current.content !== input.baseContent) {
        return Promise.reject(new NoteContentChangedError(copy(current)));
      }
      return updateNote(input.noteId, (stored) => ({
        title: input.title ?? stored.title,
        content: input.content,
        folder_id: input.folderId === undefined ? stored.folder_id : input.folderId,
      }));
    },
    updateNoteFlags(input) {
      return updateNote(input.noteId, (stored) => ({
        hidden: input.hidden ?? stored.hidden,
        locked: input.locked ?? stored.locked,
        archived: input.archived ?? stored.archived,
        pinned: input.pinned ?? stored.pinned,
      }));
    },
    async updateNoteMetadata(input) {
      const stored = find(state.notes, input.noteId, "Note");
      if (deepEqual(stored.metadata, input.metadata)) return copy(stored);
      return updateNote(input.noteId, () => ({ metadata: copy(input.metadata) }));
    },
    async updateNoteSettings(input) {
      const stored = find(state.notes, input.noteId, "Note");
      const given = definedOnly(input.settings);
      const merged = noteSettingsSchema.parse({ ...stored.settings, ...given });
      if (Object.keys(given).length === 0 || deepEqual(stored.settings, merged)) return copy(stored);
      return updateNote(input.noteId, () => ({ settings: merged }));
    },
    async removeNote(noteId) {
      removeNotesAndAttachments(new Set([noteId]));
    },

    async insertNoteAttachment(input) {
      const attachment = noteAttachmentSchema.parse(copy(input));
      refuseDuplicate(state.attachments, attachment.id, "Attachment");
      state.attachments.unshift(attachment);
      return copy(attachment);
    },
    async listNoteAttachments(noteId) {
      return state.attachments
        .filter((attachment) => attachment.note_id === noteId && !attachment.deleted_at)
        .map((attachment) => copy(attachment));
    },
    async getNoteAttachmentById(attachmentId) {
      const attachment = state.attachments.find((candidate) => candidate.id === attachmentId);
      return attachment ? copy(attachment) : null;
    },
    async updateNoteAttachmentName(input) {
      const stored = find(state.attachments, input.attachmentId, "Attachment");
      const next = noteAttachmentSchema.parse({ ...stored, file_name: input.fileName, updated_at: nextUpdatedAt(stored.updated_at) });
      replace(state.attachments, next);
      return copy(next);
    },
    async removeNoteAttachment(attachmentId) {
      state.attachments = state.attachments.filter((attachment) => attachment.id !== attachmentId);
    },

    async insertWindowSession(input) {
      const session = windowSessionSchema.parse(copy(input));
      refuseDuplicate(state.windowSessions, session.id, "Window session");
      state.windowSessions.unshift(session);
      return copy(session);
    },
    async getWindowSessionById(sessionId) {
      const session = state.windowSessions.find((candidate) => candidate.id === sessionId);
      return session ? copy(session) : null;
    },
    async listWindowSessions() {
      return newestFirst(state.windowSessions).map((session) => copy(session));
    },
    async updateWindowSession(input) {
      const session = windowSessionSchema.parse(copy(input));
      const stored = find(state.windowSessions, session.id, "Window session");
      if (stored.updated_at > session.updated_at) return copy(stored);
      replace(state.windowSessions, session);
      return copy(session);
    },
    async removeWindowSession(sessionId) {
      state.windowSessions = state.windowSessions.filter((session) => session.id !== sessionId);
    },

    async insertFolder(input) {
      const folder = folderSchema.parse(copy(input));
      refuseDuplicate(state.folders, folder.id, "Folder");
      state.folders.unshift(folder);
      return copy(folder);
    },
    async listFolders() {
      return newestFirst(state.folders).map((folder) => copy(folder));
    },
    updateFolderTitle(input) {
      return updateFolder(input.folderId, { title: input.title });
    },
    updateFolderParent(input) {
      return updateFolder(input.folderId, { parent_folder_id: input.parentFolderId || null });
    },
    async removeFolder(folderId) {
      const folders = folderSubtree(folderId);
      const noteIds = new Set(state.notes.filter((note) => note.folder_id && folders.has(note.folder_id)).map((note) => note.id));
      state.folders = state.folders.filter((folder) => !folders.has(folder.id));
      removeNotesAndAttachments(noteIds);
    },

    async getLocalSettingsRecord() {
      return copy(state.localSettings);
    },
    async setLocalSettingsRecord(settings) {
      state.localSettings = localSettingsSchema.parse(copy(settings));
      return copy(settings);
    },
    async patchLocalSettingsRecord(patch) {
      const { noteLock, ...given } = localSettingsPatchSchema.parse(copy(patch));
      state.localSettings = localSettingsSchema.parse({
        ...state.localSettings,
        ...definedOnly(given),
        noteLock: { ...state.localSettings.noteLock, ...definedOnly(noteLock ?? {}) },
      });
      return copy(state.localSettings);
    },
    async getAccountSettingsRecord() {
      return copy(state.accountSettings);
    },
    async setAccountSettingsRecord(settings) {
      state.accountSettings = accountSettingsSchema.parse(copy(settings));
      return copy(settings);
    },
    async getDefaultNoteSettingsRecord() {
      return copy(state.defaultNoteSettings);
    },
    async setDefaultNoteSettingsRecord(settings) {
      state.defaultNoteSettings = defaultNoteSettingsSchema.parse(copy(settings));
      return copy(settings);
    },
  };
}
