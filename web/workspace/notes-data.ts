// A window's copy of its organisation's notes: the list, the texts it has
// opened, delayed saves, optimistic changes and the cross-window `notes-sync`
// message. The engine holds the rules; `useNotesData` binds it to React.
import type { QueryClient } from "@tanstack/react-query";
import { emitEvent, listenEvent } from "@/lib/event";
import { isDesktopShell } from "@/lib/bridge";
import { mergeTexts } from "@/lib/text-merge";
import { markNoteSwitchStage } from "@/shell/note-switch-perf";
import { NOTE_NOTICE_EVENT, saveConflictCopy, type NoteNotice } from "@/store/conflict-copies";
import { REMOTE_CHANGES_APPLIED_EVENT, type RemoteChangesMessage } from "@/sync/remote-changes";
import {
  deepEqual,
  MAX_TITLE_LENGTH,
  NoteContentChangedError,
  noteEquals,
  noteService,
  nowIso,
  queryKeys,
  truncateOnCodePoint,
  UNTITLED,
  type Note,
  type NoteSearchResult,
  type NoteSettings,
  type NoteSummary,
} from "@/store";
import { deleteNoteAttachmentFiles } from "./note-attachments";

export const SAVE_DELAY_MS = 500;
/** While new text keeps coming, a note is saved at least this long after its first unsaved text. */
export const SAVE_MAX_WAIT_MS = 1000;
export const DEFERRED_LIST_UPDATE_MS = 2000;
/** Waits before each new try of a failed save; the last one repeats. */
export const SAVE_RETRY_DELAYS_MS = [1000, 2000, 4000, 8000, 15000, 30000] as const;
export const UNEXPECTED_ERROR = "Unexpected notes workspace error.";
export const NOTES_SYNC_EVENT = "notes-sync";
/** How many times one save merges with other windows' texts before it gives up for this try. */
const MAX_MERGE_ROUNDS = 5;
/** The device named in the title of a conflict copy made by a save. */
export const THIS_DEVICE_NAME = "Linux App";

export type NotesSyncMessage =
  | { type: "note-created" | "note-updated"; note: Note; sourceSessionId: string; organizationId: string }
  | { type: "note-deleted"; noteId: string; sourceSessionId: string; organizationId: string };

export type NoteFlags = Partial<Pick<NoteSummary, "hidden" | "locked" | "archived" | "pinned">>;

export interface CreateNoteInput {
  title?: string;
  content?: string;
  metadata?: Record<string, unknown>;
}

export function errorMessage(error: unknown, fallback = UNEXPECTED_ERROR): string {
  if (error instanceof Error && error.message !== "") return error.message;
  if (typeof error === "string" && error !== "") return error;
  return fallback;
}

/** Newest first by `updated_at`, then by `created_at`, both compared as text. */
export function compareListOrder(a: Pick<NoteSummary, "updated_at" | "created_at">, b: typeof a): number {
  if (a.updated_at !== b.updated_at) return a.updated_at < b.updated_at ? 1 : -1;
  if (a.created_at !== b.created_at) return a.created_at < b.created_at ? 1 : -1;
  return 0;
}

export function toNoteSummary(note: Note | NoteSummary): NoteSummary {
  return {
    id: note.id,
    title: note.title,
    hidden: note.hidden,
    locked: note.locked,
    archived: note.archived,
    pinned: note.pinned,
    folder_id: note.folder_id,
    settings: note.settings,
    metadata: note.metadata,
    created_at: note.created_at,
    updated_at: note.updated_at,
  };
}

/** A title as the workspace stores it: trimmed, at most 255 characters, "Untitled" when blank. */
export function normalizeNoteTitle(title: string): string {
  const cut = truncateOnCodePoint(title.trim(), MAX_TITLE_LENGTH);
  return cut === "" ? UNTITLED : cut;
}

export function emitNotesSync(message: NotesSyncMessage): void {
  if (!isDesktopShell()) return;
  emitEvent(NOTES_SYNC_EVENT, message).catch((error: unknown) => console.warn("Failed to send notes-sync.", error));
}

/** Hears the host's cross-window `event` until the returned function is called; outside the host nothing. */
export function onWindowsEvent<T>(event: string, handler: (payload: T) => void): () => void {
  if (!isDesktopShell()) return () => {};
  let stopped = false;
  let unlisten: (() => void) | null = null;
  listenEvent<T>(event, (received) => handler(received.payload))
    .then((stop) => {
      if (stopped) stop();
      else unlisten = stop;
    })
    .catch((error: unknown) => console.warn(`Failed to listen for ${event}.`, error));
  return () => {
    stopped = true;
    unlisten?.();
  };
}

export function onNotesSync(handler: (message: NotesSyncMessage) => void): () => void {
  return onWindowsEvent(NOTES_SYNC_EVENT, handler);
}

export interface NotesDataServices {
  listSummaries: typeof noteService.listSummaries;
  get: typeof noteService.get;
  create: typeof noteService.create;
  updateCore: typeof noteService.updateCore;
  updateFlags: typeof noteService.updateFlags;
  updateMetadata: typeof noteService.updateMetadata;
  updateSettings: typeof noteService.updateSettings;
  remove: typeof noteService.remove;
  search: typeof noteService.search;
  /** Removes a deleted note's attachment records and files. */
  deleteNoteAttachments: (organizationId: string, noteId: string) => Promise<void>;
  /** Keeps a text that cannot be merged as a conflict copy. */
  saveConflictCopy: typeof saveConflictCopy;
  /** Tells every window about a conflict copy. */
  announceNotice: (notice: NoteNotice) => void;
}

export const defaultNotesDataServices: NotesDataServices = {
  listSummaries: (input) => noteService.listSummaries(input),
  get: (input) => noteService.get(input),
  create: (input) => noteService.create(input),
  updateCore: (input) => noteService.updateCore(input),
  updateFlags: (input) => noteService.updateFlags(input),
  updateMetadata: (input) => noteService.updateMetadata(input),
  updateSettings: (input) => noteService.updateSettings(input),
  remove: (input) => noteService.remove(input),
  search: (input) => noteService.search(input),
  deleteNoteAttachments: deleteNoteAttachmentFiles,
  saveConflictCopy: (version) => saveConflictCopy(version),
  announceNotice: (notice) => {
    emitEvent(NOTE_NOTICE_EVENT, notice).catch((error: unknown) => console.warn("Failed to announce a conflict copy.", error));
  },
};

export interface NotesSyncBus {
  emit: (message: NotesSyncMessage) => void;
  subscribe: (handler: (message: NotesSyncMessage) => void) => () => void;
  /** Hears the news of changes a sync run wrote from other devices (any window's run). */
  subscribeRemoteChanges?: (handler: (message: RemoteChangesMessage) => void) => () => void;
}

export const defaultNotesSyncBus: NotesSyncBus = {
  emit: emitNotesSync,
  subscribe: onNotesSync,
  subscribeRemoteChanges: (handler) => onWindowsEvent(REMOTE_CHANGES_APPLIED_EVENT, handler),
};

export interface NotesDataOptions {
  queryClient: QueryClient;
  organizationId: string;
  sourceSessionId: string;
  services?: Partial<NotesDataServices>;
  bus?: NotesSyncBus;
}

interface ApplyOptions {
  defer?: boolean;
  keep?: boolean;
}

// Every engine of the page, so that a reload can first write what is pending.
const liveEngines = new Set<NotesDataEngine>();

// Texts that an editor of the page holds but has not reported yet (its short report delay).
const pendingReportSources = new Set<() => void>();

/** Lets a mounted editor hand over its unreported text before the saves are flushed. */
export function registerPendingNoteReports(flush: () => void): () => void {
  pendingReportSources.add(flush);
  return () => pendingReportSources.delete(flush);
}

/**
 * Writes every pending and running save of this page, the editors' unreported texts
 * included; call before the page reloads or closes, or the session ends.
 */
export async function flushAllNotesDataSaves(): Promise<void> {
  for (const flush of [...pendingReportSources]) {
    try {
      flush();
    } catch (error) {
      console.error("Failed to hand over an editor's pending text", error);
    }
  }
  await Promise.all([...liveEngines].map((engine) => engine.flushAllPendingSaves()));
}

export class NotesDataEngine {
  readonly organizationId: string;
  readonly sourceSessionId: string;
  private readonly queryClient: QueryClient;
  private readonly services: NotesDataServices;
  private readonly bus: NotesSyncBus;

  private readonly localTexts = new Map<string, string>();
  /** The stored version each window text was made from: a save writes only over that text. */
  private readonly bases = new Map<string, { content: string; updatedAt: string }>();
  private readonly loading = new Set<string>();
  private readonly saving = new Set<string>();
  private readonly failedSaves = new Set<string>();
  private readonly retryAttempts = new Map<string, number>();
  private readonly saveTimers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly runningSaves = new Map<string, Promise<void>>();
  private readonly textsBeingSaved = new Map<string, string>();
  private readonly saveAgain = new Set<string>();
  private readonly lastEdits = new Map<string, number>();
  /** When each note's oldest text not yet taken by a save arrived. */
  private readonly unsavedSince = new Map<string, number>();
  private readonly deferred = new Map<string, { summary: NoteSummary; timer: ReturnType<typeof setTimeout> }>();
  private readonly deleting = new Set<string>();
  private workspaceError: string | null = null;
  private creating = false;
  private listeners = new Set<() => void>();
  private unsubscribeBus: (() => void) | null = null;
  private unsubscribeRemote: (() => void) | null = null;
  private disposed = false;
  /** Raised on every change of the engine's own state (not the cached list). */
  version = 0;

  constructor(options: NotesDataOptions) {
    this.queryClient = options.queryClient;
    this.organizationId = options.organizationId;
    this.sourceSessionId = options.sourceSessionId;
    this.services = { ...defaultNotesDataServices, ...options.services };
    this.bus = options.bus ?? defaultNotesSyncBus;
  }

  start(): void {
    if (this.unsubscribeBus) return;
    this.disposed = false;
    liveEngines.add(this);
    this.unsubscribeBus = this.bus.subscribe((message) => this.receive(message));
    this.unsubscribeRemote =
      this.bus.subscribeRemoteChanges?.((message) => {
        this.receiveRemoteChanges(message).catch((error: unknown) => console.warn("Failed to read pulled notes.", error));
      }) ?? null;
  }

  /** Ends the service: pending saves are written at once, deferred list updates dropped. */
  dispose(): Promise<void> {
    this.disposed = true;
    this.unsubscribeBus?.();
    this.unsubscribeBus = null;
    this.unsubscribeRemote?.();
    this.unsubscribeRemote = null;
    for (const { timer } of this.deferred.values()) clearTimeout(timer);
    this.deferred.clear();
    const flushed = [...this.saveTimers.keys()].map((id) => this.flushPendingNoteSave(id));
    liveEngines.delete(this);
    return Promise.all(flushed).then(() => undefined);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getVersion = (): number => this.version;

  private notify(): void {
    this.version += 1;
    for (const listener of this.listeners) listener();
  }

  // ---- reading ----

  get listKey() {
    return queryKeys.Notes.All(this.organizationId);
  }

  detailKey(noteId: string) {
    return queryKeys.Notes.Detail(this.organizationId, noteId);
  }

  getNotes(): NoteSummary[] {
    return this.queryClient.getQueryData<NoteSummary[]>(this.listKey) ?? [];
  }

  getListed(noteId: string): NoteSummary | undefined {
    return this.getNotes().find((note) => note.id === noteId);
  }

  getLocalText(noteId: string): string | undefined {
    return this.localTexts.get(noteId);
  }

  getWorkspaceError(): string | null {
    return this.workspaceError;
  }

  isCreatingNote(): boolean {
    return this.creating;
  }

  isNoteSaving(noteId: string | null | undefined): boolean {
    return noteId ? this.saving.has(noteId) : false;
  }

  /** The note's last save failed and its text waits for the next try. */
  isNoteSaveFailed(noteId: string | null | undefined): boolean {
    return noteId ? this.failedSaves.has(noteId) : false;
  }

  isNoteContentLoading(noteId: string | null | undefined): boolean {
    if (!noteId) return false;
    if (this.loading.has(noteId)) return true;
    return this.queryClient.getQueryState(this.detailKey(noteId))?.fetchStatus === "fetching";
  }

  isNoteContentLoaded(noteId: string | null | undefined): boolean {
    return noteId ? this.localTexts.has(noteId) : false;
  }

  /** This window holds text of the note that is not written yet. */
  hasUnsavedWork(noteId: string): boolean {
    return this.saveTimers.has(noteId) || this.runningSaves.has(noteId) || this.saveAgain.has(noteId) || this.failedSaves.has(noteId);
  }

  loadedNotesById(): Map<string, Note> {
    const loaded = new Map<string, Note>();
    for (const summary of this.getNotes()) {
      const text = this.localTexts.get(summary.id);
      if (text !== undefined) loaded.set(summary.id, { ...summary, content: text });
    }
    return loaded;
  }

  // ---- the list ----

  async fetchList(): Promise<NoteSummary[]> {
    try {
      const list = [...(await this.services.listSummaries({ organizationId: this.organizationId }))].sort(compareListOrder);
      this.setError(null);
      return list;
    } catch (error) {
      this.setError(errorMessage(error));
      throw error;
    }
  }

  private setList(list: NoteSummary[]): void {
    this.queryClient.setQueryData<NoteSummary[]>(this.listKey, [...list].sort(compareListOrder));
    this.setError(null);
  }

  private upsertSummary(summary: NoteSummary): void {
    const list = this.getNotes();
    const index = list.findIndex((note) => note.id === summary.id);
    const next = index === -1 ? [...list, summary] : list.map((note, i) => (i === index ? summary : note));
    this.setList(next);
  }

  setWorkspaceError = (message: string | null): void => this.setError(message);

  private setError(message: string | null): void {
    if (this.workspaceError === message) return;
    this.workspaceError = message;
    this.notify();
  }

  // ---- applying stored notes ----

  applyNote(note: Note, options: ApplyOptions = {}): void {
    this.queryClient.setQueryData(this.detailKey(note.id), note);
    const summary = toNoteSummary(note);
    const waiting = this.deferred.get(note.id);
    if (waiting) clearTimeout(waiting.timer);
    if (options.defer) {
      const timer = setTimeout(() => {
        const entry = this.deferred.get(note.id);
        this.deferred.delete(note.id);
        if (entry && !this.deleting.has(note.id)) this.upsertSummary(entry.summary);
      }, DEFERRED_LIST_UPDATE_MS);
      this.deferred.set(note.id, { summary, timer });
    } else {
      this.deferred.delete(note.id);
      this.upsertSummary(summary);
    }
    const local = this.localTexts.get(note.id);
    const base = this.bases.get(note.id);
    // A message about a version older than the one this window holds changes no text.
    const older = base !== undefined && note.updated_at < base.updatedAt;
    // Text this window has not written yet is never replaced by a stored one: its
    // save merges the two against the base it was made from.
    const keep = (options.keep || this.hasUnsavedWork(note.id)) && local !== undefined;
    // (A window's own writes set the base themselves, see `writeCore`.)
    if (!older && !keep) this.bases.set(note.id, { content: note.content, updatedAt: note.updated_at });
    if (!older && local !== note.content && !keep) this.localTexts.set(note.id, note.content);
    this.loading.delete(note.id);
    this.notify();
  }

  private removeLocally(noteId: string): void {
    const timer = this.saveTimers.get(noteId);
    if (timer) clearTimeout(timer);
    this.saveTimers.delete(noteId);
    const waiting = this.deferred.get(noteId);
    if (waiting) clearTimeout(waiting.timer);
    this.deferred.delete(noteId);
    this.failedSaves.delete(noteId);
    this.retryAttempts.delete(noteId);
    this.saveAgain.delete(noteId);
    this.setList(this.getNotes().filter((note) => note.id !== noteId));
    this.queryClient.removeQueries({ queryKey: this.detailKey(noteId), exact: true });
    this.localTexts.delete(noteId);
    this.bases.delete(noteId);
    this.loading.delete(noteId);
    this.notify();
  }

  private receive(message: NotesSyncMessage): void {
    if (this.disposed) return;
    if (message.organizationId !== this.organizationId || message.sourceSessionId === this.sourceSessionId) return;
    if (message.type === "note-deleted") {
      this.removeLocally(message.noteId);
      return;
    }
    this.takeStored(message.note);
  }

  /** A stored version of a note from elsewhere: taken unless this window deletes it, its unsaved text kept. */
  private takeStored(note: Note): void {
    if (this.deleting.has(note.id)) return;
    // Text an editor of this page holds but has not reported yet is unsaved work too:
    // handed over first, so that the stored text does not replace it.
    for (const flush of [...pendingReportSources]) {
      try {
        flush();
      } catch (error) {
        console.error("Failed to hand over an editor's pending text", error);
      }
    }
    this.applyNote(note);
  }

  /**
   * A sync run wrote changes from other devices. Notes the store no longer holds
   * leave this window; of the others only the texts this window holds are read
   * again (the list is read again with the window's queries).
   */
  private async receiveRemoteChanges(message: RemoteChangesMessage): Promise<void> {
    if (this.disposed || message.organizationId !== this.organizationId) return;
    const removed = new Set(message.removedNoteIds ?? []);
    for (const noteId of removed) {
      if (this.localTexts.has(noteId) || this.getListed(noteId)) this.removeLocally(noteId);
    }
    const held = (message.noteIds ?? []).filter((noteId) => !removed.has(noteId) && this.localTexts.has(noteId));
    for (const noteId of held) {
      const note = await this.services.get({ organizationId: this.organizationId, noteId });
      if (this.disposed) return;
      if (note) this.takeStored(note);
      else this.removeLocally(noteId);
    }
  }

  private send(message: { type: "note-created" | "note-updated"; note: Note } | { type: "note-deleted"; noteId: string }): void {
    this.bus.emit({
      ...message,
      sourceSessionId: this.sourceSessionId,
      organizationId: this.organizationId,
    } as NotesSyncMessage);
  }

  // ---- typing and saving ----

  /**
   * Takes a new text of a note. `editedAt` is when the user made the last edit it holds (an
   * editor reports a moment later); the save runs 500 ms after that edit, not after the report.
   * `from` is the text the new one was made from (what the editor last loaded or reported);
   * without it, the window's text.
   */
  updateNoteContent = (noteId: string, text: string, editedAt?: number, from?: string): void => {
    if (!this.getListed(noteId) || this.localTexts.get(noteId) === text) return;
    const now = Date.now();
    const edited = editedAt === undefined || !Number.isFinite(editedAt) ? now : Math.min(editedAt, now);
    this.localTexts.set(noteId, this.withWindowChanges(noteId, text, from));
    this.lastEdits.set(noteId, edited);
    this.retryAttempts.delete(noteId);
    const since = this.unsavedSince.get(noteId) ?? now;
    this.unsavedSince.set(noteId, since);
    this.scheduleSave(noteId, Math.max(0, Math.min(SAVE_DELAY_MS - (now - edited), since + SAVE_MAX_WAIT_MS - now)));
    this.notify();
  };

  private scheduleSave(noteId: string, delay: number): void {
    const existing = this.saveTimers.get(noteId);
    if (existing) clearTimeout(existing);
    this.saveTimers.set(
      noteId,
      setTimeout(() => {
        this.saveTimers.delete(noteId);
        void this.saveNote(noteId);
      }, delay),
    );
  }

  saveNote(noteId: string): Promise<void> {
    const running = this.runningSaves.get(noteId);
    if (running) {
      const writing = this.textsBeingSaved.get(noteId);
      const local = this.localTexts.get(noteId);
      if (writing !== undefined && local !== undefined && writing !== local) this.saveAgain.add(noteId);
      else this.saveAgain.delete(noteId);
      return running;
    }
    return this.startSave(noteId, false);
  }

  private startSave(noteId: string, whileDeleting: boolean): Promise<void> {
    const save: Promise<void> = this.writeSave(noteId, whileDeleting).finally(() => {
      if (this.runningSaves.get(noteId) === save) {
        this.runningSaves.delete(noteId);
        this.textsBeingSaved.delete(noteId);
      }
      if (this.saveAgain.delete(noteId) && !this.deleting.has(noteId)) void this.saveNote(noteId);
    });
    this.runningSaves.set(noteId, save);
    return save;
  }

  private async writeSave(noteId: string, whileDeleting: boolean): Promise<void> {
    const listed = this.getListed(noteId);
    const text = this.localTexts.get(noteId);
    if ((this.deleting.has(noteId) && !whileDeleting) || !listed || text === undefined) return;
    this.textsBeingSaved.set(noteId, text);
    this.unsavedSince.delete(noteId);
    this.saving.add(noteId);
    this.notify();
    try {
      // Only the text: the title and folder this window lists may be older than the stored ones.
      const stored = await this.writeCore(noteId, { content: text });
      this.failedSaves.delete(noteId);
      this.retryAttempts.delete(noteId);
      if (this.deleting.has(noteId)) return;
      this.takeMerge(noteId, text, stored.content);
      const local = this.localTexts.get(noteId);
      const keep = local !== undefined && local !== stored.content;
      const current = this.getListed(noteId);
      const lastEdit = this.lastEdits.get(noteId) ?? 0;
      const defer = current !== undefined && noteEquals(current, toNoteSummary(stored)) && Date.now() - lastEdit < DEFERRED_LIST_UPDATE_MS;
      this.applyNote(stored, { keep, defer });
      this.send({ type: "note-updated", note: stored });
      this.setError(null);
    } catch (error) {
      this.setError(errorMessage(error));
      if (this.getListed(noteId) && !this.deleting.has(noteId)) {
        // The text stays and is tried again after a growing wait, or at the next keystroke.
        this.failedSaves.add(noteId);
        const attempt = this.retryAttempts.get(noteId) ?? 0;
        this.retryAttempts.set(noteId, attempt + 1);
        if (!this.saveTimers.has(noteId) && !this.disposed) {
          this.scheduleSave(noteId, SAVE_RETRY_DELAYS_MS[Math.min(attempt, SAVE_RETRY_DELAYS_MS.length - 1)]);
        }
      }
    } finally {
      this.saving.delete(noteId);
      this.notify();
    }
  }

  /**
   * Writes a note's text, and the title or folder when given (those not given stay as
   * stored), against the stored text the window's text was made from. When another window wrote the note since, the two texts are merged
   * three-way and the merge is written instead; where they changed the same place,
   * this window's text is written and the other one kept as a conflict copy.
   */
  private async writeCore(noteId: string, input: { title?: string; content: string; folderId?: string | null }): Promise<Note> {
    let content = input.content;
    let base = this.bases.get(noteId)?.content;
    for (let round = 0; ; round += 1) {
      try {
        const stored = await this.services.updateCore({
          organizationId: this.organizationId,
          noteId,
          ...(input.title === undefined ? {} : { title: input.title }),
          content,
          ...(input.folderId === undefined ? {} : { folderId: input.folderId }),
          ...(base === undefined ? {} : { baseContent: base }),
        });
        this.bases.set(noteId, { content: stored.content, updatedAt: stored.updated_at });
        return stored;
      } catch (error) {
        if (!(error instanceof NoteContentChangedError) || base === undefined || round >= MAX_MERGE_ROUNDS) throw error;
        const theirs = error.stored;
        const merged = mergeTexts(base, content, theirs.content);
        if (!merged.clean) await this.keepOtherVersion(theirs);
        content = merged.text;
        base = theirs.content;
      }
    }
  }

  private async keepOtherVersion(theirs: Note): Promise<void> {
    const copy = await this.services.saveConflictCopy({
      organizationId: this.organizationId,
      noteId: theirs.id,
      title: theirs.title,
      content: theirs.content,
      folderId: theirs.folder_id,
      settings: theirs.settings,
      deviceName: THIS_DEVICE_NAME,
      beforeOverwrite: true,
    });
    if (!copy) return;
    this.applyNote(copy);
    this.send({ type: "note-created", note: copy });
    this.services.announceNotice({ kind: "conflict-copy", organizationId: this.organizationId, noteId: copy.id, title: copy.title });
  }

  /**
   * After a save that wrote `stored` for the window text `sent`: the window's text takes
   * the other windows' changes the save merged in, with what was typed meanwhile.
   */
  private takeMerge(noteId: string, sent: string, stored: string): void {
    if (stored === sent) return;
    const local = this.localTexts.get(noteId);
    if (local === undefined) return;
    const next = local === sent ? { text: stored, clean: true } : mergeTexts(sent, local, stored);
    if (!next.clean) {
      // What was typed meanwhile overlaps the merged changes: the next save merges again
      // from the text that was sent, and keeps the stored version as a conflict copy.
      const written = this.bases.get(noteId);
      if (written) this.bases.set(noteId, { content: sent, updatedAt: written.updatedAt });
      return;
    }
    this.localTexts.set(noteId, next.text);
  }

  /**
   * A text the editor reports, made from `from`, with the changes the window's text took
   * since that the editor has not shown yet (other windows' words a merge put in; the
   * editor keeps its own text while typing goes on, and reports again from what it showed).
   */
  private withWindowChanges(noteId: string, reported: string, from: string | undefined): string {
    const local = this.localTexts.get(noteId);
    if (from === undefined || local === undefined || from === local) return reported;
    const merged = mergeTexts(from, reported, local);
    if (merged.clean) return merged.text;
    // The user typed over the very place the merge changed: both versions are kept.
    const listed = this.getListed(noteId);
    if (listed)
      void this.keepOtherVersion({ ...listed, content: local } as Note).catch((error: unknown) => this.setError(errorMessage(error)));
    return reported;
  }

  flushPendingNoteSave = (noteId: string): Promise<void> => {
    const timer = this.saveTimers.get(noteId);
    if (!timer) return Promise.resolve();
    clearTimeout(timer);
    this.saveTimers.delete(noteId);
    return this.saveNote(noteId);
  };

  /** Writes every pending text now and waits until no save of this window runs. */
  async flushAllPendingSaves(): Promise<void> {
    for (let round = 0; round < 10; round += 1) {
      const pending = [...this.saveTimers.keys()].map((id) => this.flushPendingNoteSave(id));
      const running = [...this.runningSaves.values()];
      if (pending.length === 0 && running.length === 0) return;
      await Promise.all([...pending, ...running]);
    }
  }

  // ---- loading ----

  ensureNoteContentLoaded = async (noteId: string): Promise<Note | null> => {
    const local = this.localTexts.get(noteId);
    if (local !== undefined) {
      const listed = this.getListed(noteId);
      return listed ? { ...listed, content: local } : null;
    }
    this.loading.add(noteId);
    this.notify();
    markNoteSwitchStage(noteId, "contentLoadStarted");
    let markdown: string | undefined;
    try {
      const cached = this.queryClient.getQueryData<Note | null>(this.detailKey(noteId));
      const note =
        cached ??
        (await this.queryClient.fetchQuery({
          queryKey: this.detailKey(noteId),
          queryFn: () => this.services.get({ organizationId: this.organizationId, noteId }),
          staleTime: Infinity,
        }));
      if (!note) return null;
      this.applyNote(note);
      this.setError(null);
      markdown = note.content;
      return note;
    } catch (error) {
      this.setError(errorMessage(error));
      return null;
    } finally {
      this.loading.delete(noteId);
      this.notify();
      markNoteSwitchStage(noteId, "contentLoadEnded", markdown === undefined ? undefined : { markdown });
    }
  };

  ensureNotesContentLoaded = async (noteIds: string[]): Promise<void> => {
    await Promise.all([...new Set(noteIds)].map((id) => this.ensureNoteContentLoaded(id)));
  };

  searchNotes = (input: { query: string; includeHidden?: boolean; limit?: number }): Promise<NoteSearchResult[]> =>
    this.services.search({ organizationId: this.organizationId, ...input });

  // ---- writes ----

  createNote = async (input: CreateNoteInput = {}): Promise<Note | null> => {
    this.creating = true;
    this.notify();
    try {
      const note = await this.services.create({ organizationId: this.organizationId, ...input });
      this.applyNote(note);
      this.send({ type: "note-created", note });
      this.setError(null);
      return note;
    } catch (error) {
      this.setError(errorMessage(error));
      return null;
    } finally {
      this.creating = false;
      this.notify();
    }
  };

  private contentNotLoaded(noteId: string): Error {
    return new Error(`Note ${noteId} content could not be loaded.`);
  }

  renameNote = async (noteId: string, title: string): Promise<void> => {
    await this.flushPendingNoteSave(noteId);
    const previous = this.getListed(noteId);
    if (!previous) return;
    const nextTitle = normalizeNoteTitle(title);
    if (normalizeNoteTitle(previous.title) === nextTitle) return;
    this.upsertSummary({ ...previous, title: nextTitle, updated_at: nowIso() });
    try {
      const loaded = await this.ensureNoteContentLoaded(noteId);
      if (!loaded) throw this.contentNotLoaded(noteId);
      const stored = await this.writeCore(noteId, { title: nextTitle, content: loaded.content });
      this.takeMerge(noteId, loaded.content, stored.content);
      this.applyNote(stored, { keep: this.localTexts.get(noteId) !== stored.content });
      this.send({ type: "note-updated", note: stored });
      this.setError(null);
    } catch (error) {
      this.upsertSummary(previous);
      this.setError(errorMessage(error));
    }
  };

  private async optimisticWrite(previous: NoteSummary, optimistic: NoteSummary, write: () => Promise<Note>) {
    this.upsertSummary({ ...optimistic, updated_at: nowIso() });
    try {
      const stored = await write();
      this.applyNote(stored);
      this.send({ type: "note-updated", note: stored });
      this.setError(null);
    } catch (error) {
      this.upsertSummary(previous);
      this.setError(errorMessage(error));
    }
  }

  updateNoteFlags = async (noteId: string, flags: NoteFlags): Promise<void> => {
    const previous = this.getListed(noteId);
    const given = Object.fromEntries(Object.entries(flags).filter(([, value]) => typeof value === "boolean")) as NoteFlags;
    if (!previous || Object.keys(given).length === 0) return;
    await this.optimisticWrite(previous, { ...previous, ...given }, () =>
      this.services.updateFlags({ organizationId: this.organizationId, noteId, ...given }),
    );
  };

  updateNoteMetadata = async (noteId: string, metadata: Record<string, unknown>): Promise<void> => {
    const previous = this.getListed(noteId);
    if (!previous || deepEqual(previous.metadata, metadata)) return;
    await this.optimisticWrite(previous, { ...previous, metadata }, () =>
      this.services.updateMetadata({ organizationId: this.organizationId, noteId, metadata }),
    );
  };

  updateNoteSettings = async (noteId: string, settings: Partial<NoteSettings>): Promise<void> => {
    const previous = this.getListed(noteId);
    if (!previous) return;
    const merged = { ...previous.settings, ...settings } as NoteSettings;
    if (deepEqual(merged, previous.settings)) return;
    await this.optimisticWrite(previous, { ...previous, settings: merged }, () =>
      this.services.updateSettings({ organizationId: this.organizationId, noteId, settings: merged }),
    );
  };

  setNoteFolder = async (noteId: string, folderId: string | null): Promise<NoteSummary | null> => {
    const previous = this.getListed(noteId);
    if (!previous) return null;
    if ((previous.folder_id ?? null) === folderId) return previous;
    this.upsertSummary({ ...previous, folder_id: folderId, updated_at: nowIso() });
    try {
      const loaded = await this.ensureNoteContentLoaded(noteId);
      if (!loaded) throw this.contentNotLoaded(noteId);
      const stored = await this.writeCore(noteId, { content: loaded.content, folderId });
      this.takeMerge(noteId, loaded.content, stored.content);
      this.applyNote(stored, { keep: this.localTexts.get(noteId) !== stored.content });
      this.send({ type: "note-updated", note: stored });
      this.setError(null);
      return toNoteSummary(stored);
    } catch (error) {
      this.upsertSummary(previous);
      this.setError(errorMessage(error));
      return null;
    }
  };

  deleteNote = async (noteId: string): Promise<void> => {
    const pendingTimer = this.saveTimers.get(noteId);
    this.deleting.add(noteId);
    this.notify();
    try {
      // The text typed last is written before the note goes.
      if (pendingTimer) {
        clearTimeout(pendingTimer);
        this.saveTimers.delete(noteId);
        const running = this.runningSaves.get(noteId);
        if (running) await running;
        await this.startSave(noteId, true);
      }
      const running = this.runningSaves.get(noteId);
      if (running) await running;
      // The note goes first: a failure with the files afterwards leaves files
      // without a note, never a listed note without its files.
      await this.services.remove({ organizationId: this.organizationId, noteId });
      this.removeLocally(noteId);
      this.send({ type: "note-deleted", noteId });
      this.setError(null);
      try {
        await this.services.deleteNoteAttachments(this.organizationId, noteId);
      } catch (error) {
        console.warn(`Attachments of note ${noteId} could not be removed.`, error);
      }
    } catch (error) {
      this.setError(errorMessage(error));
    } finally {
      this.deleting.delete(noteId);
      this.notify();
    }
  };

  /** Notes that the store removed with a folder: forgotten here and announced to the other windows. */
  forgetRemovedNotes = (noteIds: string[]): void => {
    for (const noteId of noteIds) {
      this.removeLocally(noteId);
      this.send({ type: "note-deleted", noteId });
    }
  };
}
