// The store interface every adapter implements; only the services call it.
import type { NoteSearchResult, SearchNotesInput } from "./search";
import type { UpdateNoteCoreInput, UpdateNoteFlagsInput } from "./notes-repository";
import type {
  AccountSettings,
  DefaultNoteSettings,
  Folder,
  LocalSettings,
  LocalSettingsPatch,
  Note,
  NoteAttachment,
  NoteSettings,
  NoteSummary,
  WindowSession,
} from "./records";

export type StoreKind = "native-local-sqlite" | "browser-local-state";

export interface NoteStore {
  kind: StoreKind;
  organizationId: string;

  insertNote(note: Note): Promise<Note>;
  listNoteSummaries(): Promise<NoteSummary[]>;
  getNoteById(noteId: string): Promise<Note | null>;
  searchNotes(input: SearchNotesInput): Promise<NoteSearchResult[]>;
  updateNoteCore(input: UpdateNoteCoreInput): Promise<Note>;
  updateNoteFlags(input: UpdateNoteFlagsInput): Promise<Note>;
  updateNoteMetadata(input: { noteId: string; metadata: Record<string, unknown> }): Promise<Note>;
  updateNoteSettings(input: { noteId: string; settings: Partial<NoteSettings> }): Promise<Note>;
  removeNote(noteId: string): Promise<void>;

  insertNoteAttachment(attachment: NoteAttachment): Promise<NoteAttachment>;
  listNoteAttachments(noteId: string): Promise<NoteAttachment[]>;
  getNoteAttachmentById(attachmentId: string): Promise<NoteAttachment | null>;
  updateNoteAttachmentName(input: { attachmentId: string; fileName: string }): Promise<NoteAttachment>;
  removeNoteAttachment(attachmentId: string): Promise<void>;

  insertWindowSession(session: WindowSession): Promise<WindowSession>;
  getWindowSessionById(sessionId: string): Promise<WindowSession | null>;
  listWindowSessions(): Promise<WindowSession[]>;
  updateWindowSession(session: WindowSession): Promise<WindowSession>;
  removeWindowSession(sessionId: string): Promise<void>;

  insertFolder(folder: Folder): Promise<Folder>;
  listFolders(): Promise<Folder[]>;
  updateFolderTitle(input: { folderId: string; title: string }): Promise<Folder>;
  updateFolderParent(input: { folderId: string; parentFolderId: string | null }): Promise<Folder>;
  removeFolder(folderId: string): Promise<void>;

  getLocalSettingsRecord(): Promise<LocalSettings>;
  setLocalSettingsRecord(settings: LocalSettings): Promise<LocalSettings>;
  /** Writes only the given local settings keys and answers the stored record. */
  patchLocalSettingsRecord(patch: LocalSettingsPatch): Promise<LocalSettings>;
  getAccountSettingsRecord(): Promise<AccountSettings>;
  setAccountSettingsRecord(settings: AccountSettings): Promise<AccountSettings>;
  getDefaultNoteSettingsRecord(): Promise<DefaultNoteSettings>;
  setDefaultNoteSettingsRecord(settings: DefaultNoteSettings): Promise<DefaultNoteSettings>;
}
