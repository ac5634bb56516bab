// The window's workspace: joins notes data, folders, the window session, the
// vault and the signed-in session, and decides what the sidebar shows, what
// is selected and active, and which operations are refused.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { AuthSession } from "@/auth/use-native-auth-session";
import { markNoteSwitchStage, startNoteSwitchAttempt } from "@/shell/note-switch-perf";
import type { WindowBootstrap } from "@/shell/window-bootstrap";
import {
  noteSummaryEquals,
  queryKeys,
  type Folder,
  type Note,
  type NoteSettings,
  type NoteSummary,
  type PageWidth,
  type WindowSession,
} from "@/store";
import { errorMessage, flushAllNotesDataSaves, type CreateNoteInput } from "./notes-data";
import { useFolders, useNotesData, type UseNotesDataOptions } from "./use-notes-data";
import { useWindowSession } from "./use-window-session";
import { useNoteLockVault, type NoteLockVault } from "./vault";
import { buildWelcomeNoteInput } from "./welcome-note";
import { focusedWindowOperations } from "./focused-windows";
import { moveNoteTabs, type TabSourceKind } from "./window-session";
import {
  computeSidebarNotes,
  currentMembership,
  DEFAULT_FOLDER_TITLE,
  distinctIds,
  KEY_FIRST_PRESS_DELAY_MS,
  KEY_REPEAT_DELAY_MS,
  lockedFlagRefusal,
  organizationAccessState,
  PRELOAD_FALLBACK_DELAY_MS,
  PRELOAD_IDLE_TIMEOUT_MS,
  SEARCH_DEBOUNCE_MS,
  SEARCH_LIMIT,
  selectByClick,
  trimFolderTitle,
  UNTITLED_FOLDER_TITLE,
  visibleSearchResults,
  workspaceMessages,
  type ClickModifiers,
  type SelectionState,
} from "./workspace-rules";

/** Focused-window operations; tests hand in their own. */
export interface FocusedWindowOperations {
  openFocusedNotes: (noteIds: string[], organizationId: string) => Promise<unknown>;
  openNotesInNewFocusedWindow: (
    noteIds: string[],
    organizationId: string,
    options: { dropPoint?: { x: number; y: number } | null },
  ) => Promise<Pick<WindowSession, "id">>;
}

export interface NotesWorkspaceControllerOptions {
  bootstrap: Pick<WindowBootstrap, "kind" | "sessionId" | "scope">;
  session: AuthSession | null;
  online: boolean;
  focusedWindows?: FocusedWindowOperations;
  notesDataOptions?: Pick<UseNotesDataOptions, "services" | "bus">;
  /** Reloads the page at the given address (path and query). */
  navigate?: (address: string) => void;
  /** Asked when a lock is to be added while no vault exists. */
  onVaultSetupRequired?: (noteIds: string[]) => void;
}

function requestIdle(callback: () => void): () => void {
  const w = window as Window & {
    requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number;
    cancelIdleCallback?: (id: number) => void;
  };
  if (typeof w.requestIdleCallback === "function") {
    const id = w.requestIdleCallback(callback, { timeout: PRELOAD_IDLE_TIMEOUT_MS });
    return () => w.cancelIdleCallback?.(id);
  }
  const timer = setTimeout(callback, PRELOAD_FALLBACK_DELAY_MS);
  return () => clearTimeout(timer);
}

function defaultNavigate(address: string): void {
  window.location.assign(address);
}

export function useNotesWorkspaceController(options: NotesWorkspaceControllerOptions) {
  const { bootstrap, session, online } = options;
  const organizationId = bootstrap.scope.organizationId;
  const focusedWindows = options.focusedWindows ?? focusedWindowOperations;
  const navigate = options.navigate ?? defaultNavigate;

  const data = useNotesData({ organizationId, sourceSessionId: bootstrap.sessionId, ...options.notesDataOptions });
  const folderData = useFolders({ organizationId });
  const vault: NoteLockVault = useNoteLockVault({ organizationId });
  const { setWorkspaceError, notesById, notes } = data;
  const availableNoteIds = useMemo(() => notes.map((note) => note.id), [notes]);
  const windowSession = useWindowSession({
    bootstrap,
    organizationId,
    availableNoteIds,
    notesAreHydrating: data.isHydrating,
    notesListLoaded: data.isListLoaded,
    onError: setWorkspaceError,
  });

  const accessState = organizationAccessState(session, organizationId, online);
  const membership = currentMembership(session, organizationId);
  const revoked = accessState === "locked_membership_missing";
  const { vaultUnlocked } = vault;

  // Refs give the operations the newest values without re-creating them on every keystroke.
  const latest = useRef({ revoked, vaultUnlocked, notesById, activeNoteId: windowSession.activeNoteId, data, windowSession });
  latest.current = { revoked, vaultUnlocked, notesById, activeNoteId: windowSession.activeNoteId, data, windowSession };

  const guard = useCallback((): boolean => {
    if (!latest.current.revoked) return true;
    latest.current.data.setWorkspaceError(workspaceMessages.accessRevoked);
    return false;
  }, []);

  const isAccessible = useCallback((noteId: string | null | undefined): boolean => {
    if (!noteId) return false;
    const note = latest.current.notesById.get(noteId);
    return !!note && (!note.locked || latest.current.vaultUnlocked);
  }, []);

  const isLockedNow = useCallback((noteId: string): boolean => {
    const note = latest.current.notesById.get(noteId);
    return !!note?.locked && !latest.current.vaultUnlocked;
  }, []);

  const listedIds = useCallback((ids: readonly string[]) => distinctIds(ids, latest.current.notesById), []);

  // ---- local state ----
  const [showHiddenNotes, setShowHiddenNotes] = useState(false);
  const [searchQuery, setSearchQuery] = useState("");
  const [debouncedQuery, setDebouncedQuery] = useState("");
  const [selection, setSelection] = useState<SelectionState>({ selected: [], anchor: null });
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const [keyboardPreview, setKeyboardPreview] = useState<string | null>(null);
  const pendingActivation = useRef<{ target: string; previous: string | null; version: number } | null>(null);
  const navigationVersion = useRef(0);
  const navigationTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const updateSelection = useCallback((next: SelectionState) => {
    selectionRef.current = next;
    setSelection(next);
  }, []);

  useEffect(() => {
    const trimmed = searchQuery.trim();
    const timer = setTimeout(() => setDebouncedQuery(trimmed), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [searchQuery]);

  useEffect(
    () => () => {
      if (navigationTimer.current) clearTimeout(navigationTimer.current);
    },
    [],
  );

  // ---- activation ----
  const activate = useCallback(
    (target: string, previous: string | null = latest.current.activeNoteId) => {
      if (target !== previous) startNoteSwitchAttempt({ sourceNoteId: previous, targetNoteId: target });
      if (previous && previous !== target) void latest.current.data.flushPendingNoteSave(previous);
      if (isAccessible(target)) void latest.current.data.ensureNoteContentLoaded(target);
      latest.current.windowSession.setActiveNote(target);
    },
    [isAccessible],
  );

  const dropKeyboardState = useCallback(() => {
    pendingActivation.current = null;
    if (navigationTimer.current) clearTimeout(navigationTimer.current);
    navigationTimer.current = null;
    setKeyboardPreview(null);
  }, []);

  const selectNoteWithModifiers = useCallback(
    (noteId: string, orderedIds: readonly string[], modifiers: ClickModifiers = {}, opts: { activate?: boolean } = {}) => {
      dropKeyboardState();
      if (!latest.current.notesById.has(noteId)) return;
      updateSelection(selectByClick(selectionRef.current, noteId, orderedIds, modifiers));
      if (opts.activate !== false) activate(noteId);
    },
    [activate, dropKeyboardState, updateSelection],
  );

  const selectOnlyNote = useCallback(
    (noteId: string, opts: { activate?: boolean } = {}) => {
      dropKeyboardState();
      if (!latest.current.notesById.has(noteId)) return;
      updateSelection({ selected: [noteId], anchor: noteId });
      if (opts.activate) activate(noteId);
    },
    [activate, dropKeyboardState, updateSelection],
  );

  const selectNote = useCallback((noteId: string) => selectOnlyNote(noteId, { activate: true }), [selectOnlyNote]);

  const navigateToNoteWithKeyboard = useCallback(
    (noteId: string, orderedIds: readonly string[], modifiers: { shiftKey?: boolean } = {}, opts: { isRepeat?: boolean } = {}) => {
      if (!latest.current.notesById.has(noteId)) return;
      updateSelection(selectByClick(selectionRef.current, noteId, orderedIds, { shiftKey: modifiers.shiftKey }));
      const previous = pendingActivation.current ? pendingActivation.current.previous : latest.current.activeNoteId;
      navigationVersion.current += 1;
      const version = navigationVersion.current;
      pendingActivation.current = { target: noteId, previous, version };
      setKeyboardPreview(noteId);
      if (navigationTimer.current) clearTimeout(navigationTimer.current);
      navigationTimer.current = setTimeout(
        () => {
          const pending = pendingActivation.current;
          if (!pending || pending.version !== navigationVersion.current) return;
          pendingActivation.current = null;
          navigationTimer.current = null;
          activate(pending.target, pending.previous);
          setKeyboardPreview((current) => (current === pending.target ? null : current));
        },
        opts.isRepeat ? KEY_REPEAT_DELAY_MS : KEY_FIRST_PRESS_DELAY_MS,
      );
    },
    [activate, updateSelection],
  );

  const prepareSelectionForContextMenu = useCallback(
    (noteId: string) => {
      const current = selectionRef.current;
      updateSelection({ selected: current.selected.includes(noteId) ? current.selected : [noteId], anchor: noteId });
    },
    [updateSelection],
  );

  const clearSelection = useCallback(() => updateSelection({ selected: [], anchor: null }), [updateSelection]);

  // ---- derived values ----
  const activeNoteId = windowSession.activeNoteId;
  const displayActiveNoteId = keyboardPreview && notesById.has(keyboardPreview) ? keyboardPreview : activeNoteId;
  const activeNoteSummary = (activeNoteId && notesById.get(activeNoteId)) || null;
  const activeNote: Note | null = (activeNoteId && data.loadedNotesById.get(activeNoteId)) || null;
  const isActiveNoteEffectivelyLocked = !!activeNoteSummary?.locked && !vaultUnlocked;

  const previousOpenNotes = useRef<NoteSummary[]>([]);
  const openNotes = useMemo(() => {
    if (revoked) return (previousOpenNotes.current = []);
    const before = new Map(previousOpenNotes.current.map((note) => [note.id, note]));
    const next = windowSession.openNoteIds.flatMap((id) => {
      const note = notesById.get(id);
      if (!note) return [];
      const earlier = before.get(id);
      return [earlier && noteSummaryEquals(earlier, note) && earlier.folder_id === note.folder_id ? earlier : note];
    });
    previousOpenNotes.current = next;
    return next;
  }, [notesById, revoked, windowSession.openNoteIds]);

  const selectedNoteIds = useMemo(() => selection.selected.filter((id) => notesById.has(id)), [notesById, selection.selected]);
  const selectedNotes = useMemo(() => selectedNoteIds.map((id) => notesById.get(id)!), [notesById, selectedNoteIds]);

  const searchActive = searchQuery.trim() !== "";
  const search = useQuery({
    queryKey: queryKeys.Notes.Search(organizationId, debouncedQuery, true, SEARCH_LIMIT),
    queryFn: () => data.searchNotes({ query: debouncedQuery, includeHidden: true, limit: SEARCH_LIMIT }),
    enabled: debouncedQuery !== "",
    placeholderData: keepPreviousData,
    retry: false,
    staleTime: 0,
  });
  useEffect(() => {
    if (search.error) setWorkspaceError(errorMessage(search.error, workspaceMessages.searchFailed));
  }, [search.error, setWorkspaceError]);
  const searchResults = useMemo(
    () => (search.data ? visibleSearchResults(search.data, debouncedQuery, vaultUnlocked, notesById) : undefined),
    [debouncedQuery, notesById, search.data, vaultUnlocked],
  );
  const searchSnippetByNoteId = useMemo(() => {
    const snippets: Record<string, string> = {};
    for (const result of searchResults ?? []) if (result.snippet) snippets[result.note.id] = result.snippet;
    return snippets;
  }, [searchResults]);
  const isSearchingNotes = debouncedQuery !== "" && !search.data && search.isFetching;

  const sidebarNotes = useMemo(
    () =>
      computeSidebarNotes({
        notes,
        accessState,
        searchQuery,
        debouncedQuery: debouncedQuery,
        showHiddenNotes,
        results: debouncedQuery === "" ? undefined : searchResults,
      }),
    [accessState, debouncedQuery, notes, searchQuery, searchResults, showHiddenNotes],
  );
  const regularSidebarNotes = useMemo(() => sidebarNotes.filter((note) => !note.folder_id), [sidebarNotes]);
  const folderSidebarNotesById = useMemo(() => {
    const byFolder: Record<string, NoteSummary[]> = {};
    for (const note of sidebarNotes) if (note.folder_id) (byFolder[note.folder_id] ??= []).push(note);
    return byFolder;
  }, [sidebarNotes]);
  const archivedNotes = useMemo(() => (revoked ? [] : notes.filter((note) => note.archived)), [notes, revoked]);

  const isHydrating = data.isHydrating || folderData.isHydrating || windowSession.isHydratingSession;

  // ---- the active note's text and preloading ----
  useEffect(() => {
    if (activeNoteId) markNoteSwitchStage(activeNoteId, "activeNoteIdSet");
  }, [activeNoteId]);

  const activeAccessible = !!activeNoteSummary && (!activeNoteSummary.locked || vaultUnlocked);
  useEffect(() => {
    if (isHydrating || !activeNoteId || !activeAccessible) return;
    void data.ensureNoteContentLoaded(activeNoteId);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the note's text loads when the active note or its access changes, not when the engine re-renders
  }, [activeAccessible, activeNoteId, isHydrating]);

  const preloadKey = useMemo(
    () => (isHydrating ? "" : windowSession.openNoteIds.filter((id) => id !== activeNoteId && isAccessible(id)).join("\n")),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- isAccessible reads notesById and vaultUnlocked, which are listed
    [activeNoteId, isHydrating, windowSession.openNoteIds, notesById, vaultUnlocked],
  );
  useEffect(() => {
    if (preloadKey === "") return;
    return requestIdle(() => void latest.current.data.ensureNotesContentLoaded(preloadKey.split("\n")));
  }, [preloadKey]);

  // ---- note operations ----
  const openCreated = useCallback((note: Note | null, inTabs: boolean) => {
    if (!note) return null;
    const { windowSession: ws, data: d } = latest.current;
    void d.ensureNoteContentLoaded(note.id);
    if (inTabs) ws.selectNote(note.id);
    else ws.setActiveNote(note.id);
    ws.setPendingEditorFocusNoteId(note.id);
    return note;
  }, []);

  const createNote = useCallback(
    async (input: CreateNoteInput = {}) => (guard() ? openCreated(await latest.current.data.createNote(input), false) : null),
    [guard, openCreated],
  );
  const createNoteInTabs = useCallback(
    async (input: CreateNoteInput = {}) => (guard() ? openCreated(await latest.current.data.createNote(input), true) : null),
    [guard, openCreated],
  );
  const createWelcomeNote = useCallback(() => createNote(buildWelcomeNoteInput()), [createNote]);
  const createNoteInFolder = useCallback(
    async (folderId: string, input: CreateNoteInput = {}) => {
      if (!guard()) return null;
      const note = await latest.current.data.createNote(input);
      if (!note) return null;
      await latest.current.data.engine.setNoteFolder(note.id, folderId);
      return openCreated(note, false);
    },
    [guard, openCreated],
  );

  const updateNoteContent = useCallback(
    (noteId: string, text: string, editedAt?: number, from?: string) => {
      if (!guard()) return;
      if (isLockedNow(noteId)) return latest.current.data.setWorkspaceError(workspaceMessages.editLocked);
      latest.current.data.updateNoteContent(noteId, text, editedAt, from);
    },
    [guard, isLockedNow],
  );
  const updateNoteMetadata = useCallback(
    async (noteId: string, metadata: Record<string, unknown>) => {
      if (!guard()) return;
      if (isLockedNow(noteId)) return latest.current.data.setWorkspaceError(workspaceMessages.editLocked);
      await latest.current.data.updateNoteMetadata(noteId, metadata);
    },
    [guard, isLockedNow],
  );
  const renameNote = useCallback(
    async (noteId: string, title: string) => {
      if (!guard()) return;
      if (isLockedNow(noteId)) return latest.current.data.setWorkspaceError(workspaceMessages.renameLocked);
      await latest.current.data.renameNote(noteId, title);
    },
    [guard, isLockedNow],
  );

  const getLoadedNotes = useCallback(
    async (ids: readonly string[]): Promise<Note[]> => {
      const listed = listedIds(ids);
      if (listed.length === 0) return [];
      if (listed.some(isLockedNow)) {
        latest.current.data.setWorkspaceError(workspaceMessages.copyLocked);
        return [];
      }
      await latest.current.data.ensureNotesContentLoaded(listed.filter(isAccessible));
      const loaded = latest.current.data.engine.loadedNotesById();
      return listed.flatMap((id) => (loaded.has(id) ? [loaded.get(id)!] : []));
    },
    [isAccessible, isLockedNow, listedIds],
  );

  const setFlagOnNotes = useCallback(
    async (flag: "pinned" | "hidden" | "archived", ids: readonly string[], value: boolean) => {
      if (!guard()) return;
      const listed = listedIds(ids);
      if (flag !== "pinned") {
        const notesOf = listed.map((id) => latest.current.notesById.get(id)!);
        const refusal = lockedFlagRefusal(flag, notesOf, value, latest.current.vaultUnlocked);
        if (refusal) return latest.current.data.setWorkspaceError(refusal);
      }
      await Promise.all(listed.map((id) => latest.current.data.updateNoteFlags(id, { [flag]: value })));
    },
    [guard, listedIds],
  );
  const setPinnedNotes = useCallback((ids: readonly string[], value: boolean) => setFlagOnNotes("pinned", ids, value), [setFlagOnNotes]);
  const setHiddenNotes = useCallback((ids: readonly string[], value: boolean) => setFlagOnNotes("hidden", ids, value), [setFlagOnNotes]);
  const setArchivedNotes = useCallback(
    (ids: readonly string[], value: boolean) => setFlagOnNotes("archived", ids, value),
    [setFlagOnNotes],
  );

  const onVaultSetupRequired = options.onVaultSetupRequired;
  const setLockedNotes = useCallback(
    async (ids: readonly string[], value: boolean) => {
      if (!guard()) return;
      const listed = listedIds(ids);
      if (!value && !latest.current.vaultUnlocked && listed.some((id) => latest.current.notesById.get(id)?.locked)) {
        return latest.current.data.setWorkspaceError(workspaceMessages.removeLock);
      }
      // A lock without a vault would protect nothing: the vault is set up first.
      if (value && !vault.isVaultConfigured) {
        onVaultSetupRequired?.(listed);
        return;
      }
      await Promise.all(listed.map((id) => latest.current.data.updateNoteFlags(id, { locked: value })));
    },
    [guard, listedIds, onVaultSetupRequired, vault.isVaultConfigured],
  );

  const setSettingOnNotes = useCallback(
    async (ids: readonly string[], settings: Partial<NoteSettings>) => {
      if (!guard()) return;
      await Promise.all(listedIds(ids).map((id) => latest.current.data.updateNoteSettings(id, settings)));
    },
    [guard, listedIds],
  );
  const setShowTocNotes = useCallback(
    (ids: readonly string[], value: boolean) => setSettingOnNotes(ids, { showToc: value }),
    [setSettingOnNotes],
  );
  const setPageWidthNotes = useCallback(
    (ids: readonly string[], pageWidth: PageWidth) => setSettingOnNotes(ids, { pageWidth }),
    [setSettingOnNotes],
  );

  const deleteNotes = useCallback(
    async (ids: readonly string[]) => {
      if (!guard()) return;
      const listed = listedIds(ids);
      if (listed.length === 0) return;
      if (!latest.current.vaultUnlocked && listed.some((id) => latest.current.notesById.get(id)?.locked)) {
        latest.current.data.setWorkspaceError(listed.length > 1 ? workspaceMessages.deleteLockedMany : workspaceMessages.deleteLocked);
        return;
      }
      await Promise.all(listed.map((id) => latest.current.data.deleteNote(id)));
      latest.current.windowSession.closeNotes(listed);
      const gone = new Set(listed);
      const current = selectionRef.current;
      updateSelection({
        selected: current.selected.filter((id) => !gone.has(id)),
        anchor: current.anchor && gone.has(current.anchor) ? null : current.anchor,
      });
    },
    [guard, listedIds, updateSelection],
  );
  const deleteNote = useCallback((id: string) => deleteNotes([id]), [deleteNotes]);

  // ---- folders ----
  const folderOperation = useCallback(
    async <T>(run: () => Promise<T>, fallback: string): Promise<T | null> => {
      if (!guard()) return null;
      try {
        const result = await run();
        latest.current.data.setWorkspaceError(null);
        return result;
      } catch (error) {
        latest.current.data.setWorkspaceError(errorMessage(error, fallback));
        return null;
      }
    },
    [guard],
  );
  const createFolder = useCallback(
    (title?: string, parentFolderId: string | null = null): Promise<Folder | null> =>
      folderOperation(
        () => folderData.createFolder(trimFolderTitle(title, DEFAULT_FOLDER_TITLE), parentFolderId),
        workspaceMessages.createFolderFailed,
      ),
    [folderData, folderOperation],
  );
  const renameFolder = useCallback(
    (folderId: string, title: string): Promise<Folder | null> =>
      folderOperation(
        () => folderData.renameFolder(folderId, trimFolderTitle(title, UNTITLED_FOLDER_TITLE)),
        workspaceMessages.renameFolderFailed,
      ),
    [folderData, folderOperation],
  );
  const deleteFolder = useCallback(
    async (folderId: string): Promise<void> => {
      await folderOperation(async () => {
        const removed = await folderData.deleteFolder(folderId);
        latest.current.data.forgetRemovedNotes(removed);
        latest.current.windowSession.closeNotes(removed);
      }, workspaceMessages.deleteFolderFailed);
    },
    [folderData, folderOperation],
  );

  const moveNotes = useCallback(
    async (ids: readonly string[], folderId: string | null, some: string, failed: string) => {
      if (!guard()) return;
      try {
        const results = await Promise.all(listedIds(ids).map((id) => latest.current.data.setNoteFolder(id, folderId)));
        latest.current.data.setWorkspaceError(results.some((result) => result === null) ? some : null);
      } catch (error) {
        latest.current.data.setWorkspaceError(errorMessage(error, failed));
      }
    },
    [guard, listedIds],
  );
  const moveNotesToFolder = useCallback(
    (ids: readonly string[], folderId: string) =>
      moveNotes(ids, folderId, workspaceMessages.moveSomeToFolder, workspaceMessages.moveToFolderFailed),
    [moveNotes],
  );
  const moveNotesToUnfiled = useCallback(
    (ids: readonly string[]) => moveNotes(ids, null, workspaceMessages.moveSomeToUnfiled, workspaceMessages.moveToUnfiledFailed),
    [moveNotes],
  );

  // ---- tabs ----
  const openNotesInTabs = useCallback(
    async (ids: readonly string[]) => {
      if (!guard()) return;
      const listed = listedIds(ids);
      void latest.current.data.ensureNotesContentLoaded(listed.filter(isAccessible));
      const tabs = latest.current.windowSession.openNoteIds;
      const added = listed.filter((id) => !tabs.includes(id));
      if (added.length > 0) latest.current.windowSession.setOpenNoteIds([...tabs, ...added]);
    },
    [guard, isAccessible, listedIds],
  );

  const insertNotesIntoCurrentWindowTabs = useCallback(
    async (
      ids: readonly string[],
      insertIndex: number,
      opts: {
        activateNoteId?: string | null;
        sourceSessionId?: string | null;
        sourceKind?: TabSourceKind;
        removeFromSource?: boolean;
      } = {},
    ) => {
      const accessible = distinctIds(ids).filter(isAccessible);
      try {
        await latest.current.data.ensureNotesContentLoaded(accessible);
        await moveNoteTabs({
          targetSessionId: bootstrap.sessionId,
          organizationId,
          sourceSessionId: opts.sourceSessionId ?? bootstrap.sessionId,
          noteIds: distinctIds(ids),
          insertIndex,
          activateNoteId: opts.activateNoteId ?? ids[0] ?? null,
          sourceKind: opts.sourceKind ?? "sidebar",
          removeFromSource: opts.removeFromSource,
        });
        latest.current.data.setWorkspaceError(null);
      } catch (error) {
        console.error("insertNotesIntoCurrentWindowTabs failed", error);
        latest.current.data.setWorkspaceError(errorMessage(error, workspaceMessages.tabsFailed));
      }
    },
    [bootstrap.sessionId, isAccessible, organizationId],
  );

  const closeNotes = useCallback((ids: readonly string[]) => {
    const unique = distinctIds(ids);
    for (const id of unique) void latest.current.data.flushPendingNoteSave(id);
    latest.current.windowSession.closeNotes(unique);
  }, []);
  const closeNote = useCallback((id: string) => closeNotes([id]), [closeNotes]);

  // ---- focused windows ----
  const openNotesInFocusedWindow = useCallback(
    async (ids: readonly string[]) => {
      if (!guard()) return;
      try {
        await focusedWindows.openFocusedNotes(listedIds(ids), organizationId);
        latest.current.data.setWorkspaceError(null);
      } catch (error) {
        console.error("openNoteInFocusedWindow failed", error);
        latest.current.data.setWorkspaceError(errorMessage(error, workspaceMessages.focusedFailed));
      }
    },
    [focusedWindows, guard, listedIds, organizationId],
  );
  const openNoteInFocusedWindow = useCallback((id: string) => openNotesInFocusedWindow([id]), [openNotesInFocusedWindow]);
  const tearOutNotesToNewFocusedWindow = useCallback(
    async (input: {
      noteIds: string[];
      sourceSessionId?: string | null;
      sourceKind?: TabSourceKind;
      dropPoint?: { x: number; y: number } | null;
    }) => {
      if (!guard()) return;
      const ids = listedIds(input.noteIds);
      if (ids.length === 0) return;
      try {
        const opened = await focusedWindows.openNotesInNewFocusedWindow(ids, organizationId, { dropPoint: input.dropPoint });
        if (input.sourceKind === "tab" && input.sourceSessionId) {
          await moveNoteTabs({
            targetSessionId: opened.id,
            organizationId,
            sourceSessionId: input.sourceSessionId,
            noteIds: ids,
            insertIndex: ids.length,
            activateNoteId: ids[0],
            sourceKind: "tab",
            removeFromSource: true,
          });
        }
        latest.current.data.setWorkspaceError(null);
      } catch (error) {
        console.error("tearOutNotesToNewFocusedWindow failed", error);
        latest.current.data.setWorkspaceError(errorMessage(error, workspaceMessages.focusedFailed));
      }
    },
    [focusedWindows, guard, listedIds, organizationId],
  );

  const switchOrganization = useCallback(
    async (id: string) => {
      const next = id.trim();
      if (next === "" || next === organizationId) return;
      // What the user typed last is written before the page goes.
      await flushAllNotesDataSaves();
      const url = new URL(window.location.href);
      url.searchParams.set("orgId", next);
      navigate(`${url.pathname}${url.search}`);
    },
    [navigate, organizationId],
  );

  const toggleShowHiddenNotes = useCallback(() => setShowHiddenNotes((value) => !value), []);

  return {
    organizationId,
    user: session?.user ?? null,
    memberships: session?.memberships ?? [],
    organizationAccessState: accessState,
    currentOrganizationMembership: membership,
    notes,
    workspaceError: data.workspaceError,
    setWorkspaceError,
    isHydrating,
    isCreatingNote: data.isCreatingNote,
    activeNoteId,
    displayActiveNoteId,
    activeNote,
    activeNoteSummary,
    isActiveNoteEffectivelyLocked,
    isActiveNoteContentLoading: data.isNoteContentLoading(activeNoteId),
    isSavingActiveNote: data.isNoteSaving(activeNoteId),
    isActiveNoteSaveFailed: data.isNoteSaveFailed(activeNoteId),
    openNoteIds: windowSession.openNoteIds,
    openNotes,
    selectedNoteIds,
    selectedNotes,
    sidebarNotes,
    regularSidebarNotes,
    folderSidebarNotesById,
    archivedNotes,
    folders: folderData.folders,
    isSearchActive: searchActive,
    isSearchingNotes,
    searchSnippetByNoteId,
    searchQuery,
    setSearchQuery,
    showHiddenNotes,
    toggleShowHiddenNotes,
    windowSession: windowSession.windowSession,
    alwaysOnTop: windowSession.alwaysOnTop,
    setAlwaysOnTop: windowSession.setAlwaysOnTop,
    toggleAlwaysOnTop: windowSession.toggleAlwaysOnTop,
    setRightSidebarWidth: windowSession.setRightSidebarWidth,
    pendingEditorFocusNoteId: windowSession.pendingEditorFocusNoteId,
    pendingEditorFocusAt: windowSession.pendingEditorFocusAt,
    consumePendingEditorFocus: windowSession.consumePendingEditorFocus,
    // vault
    vaultUnlocked: vault.vaultUnlocked,
    isVaultConfigured: vault.isVaultConfigured,
    isVaultBusy: vault.isVaultBusy,
    vaultDek: vault.vaultDek,
    noteLockError: vault.noteLockError,
    isHydratingNoteLocking: vault.isHydratingNoteLocking,
    configureVault: vault.configureVault,
    unlockVault: vault.unlockVault,
    lockVault: vault.lockVault,
    unlockVaultWithDeviceAuth: vault.unlockVaultWithDeviceAuth,
    // operations
    selectNote,
    selectOnlyNote,
    selectNoteWithModifiers,
    navigateToNoteWithKeyboard,
    prepareSelectionForContextMenu,
    clearSelection,
    getLoadedNotes,
    createNote,
    createNoteInTabs,
    createWelcomeNote,
    createNoteInFolder,
    updateNoteContent,
    updateNoteMetadata,
    renameNote,
    setPinnedNotes,
    setHiddenNotes,
    setLockedNotes,
    setArchivedNotes,
    setShowTocNotes,
    setPageWidthNotes,
    deleteNote,
    deleteNotes,
    createFolder,
    renameFolder,
    deleteFolder,
    moveNotesToFolder,
    moveNotesToUnfiled,
    openNotesInTabs,
    insertNotesIntoCurrentWindowTabs,
    closeNote,
    closeNotes,
    openNoteInFocusedWindow,
    openNotesInFocusedWindow,
    tearOutNotesToNewFocusedWindow,
    switchOrganization,
  };
}

export type NotesWorkspace = ReturnType<typeof useNotesWorkspaceController>;
