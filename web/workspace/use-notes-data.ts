// React binding of the notes data engine and the folder list of a window.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { isDesktopShell } from "@/lib/bridge";
import { emitEvent } from "@/lib/event";
import { folderService, queryKeys, type Folder, type NoteSummary } from "@/store";
import { compareListOrder, NotesDataEngine, onWindowsEvent, type NotesDataOptions } from "./notes-data";
import { newId } from "@/lib/ids";

export type UseNotesDataOptions = Omit<NotesDataOptions, "queryClient">;

export function useNotesData({ organizationId, sourceSessionId, services, bus }: UseNotesDataOptions) {
  const queryClient = useQueryClient();
  // A new organisation or session gets a fresh engine (empty texts and flags).
  const current = useMemo(
    () => new NotesDataEngine({ queryClient, organizationId, sourceSessionId, services, bus }),
    // The services and bus are fixed for a window's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the services and bus are fixed for a window's life
    [queryClient, organizationId, sourceSessionId],
  );

  useEffect(() => {
    current.start();
    return () => {
      void current.dispose();
    };
  }, [current]);

  useSyncExternalStore(current.subscribe, current.getVersion, current.getVersion);
  const list = useQuery({
    queryKey: queryKeys.Notes.All(organizationId),
    queryFn: () => current.fetchList(),
    staleTime: Infinity,
    retry: false,
  });
  const notes = useMemo(() => list.data ?? [], [list.data]);
  const notesById = useMemo(() => new Map(notes.map((note) => [note.id, note])), [notes]);
  const version = current.version;
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the engine's version and the list are what make its map new
  const loadedNotesById = useMemo(() => current.loadedNotesById(), [current, notes, version]);

  return {
    engine: current,
    notes,
    notesById,
    loadedNotesById,
    workspaceError: current.getWorkspaceError(),
    isHydrating: list.isPending && list.fetchStatus !== "idle",
    isListLoaded: list.isSuccess,
    isCreatingNote: current.isCreatingNote(),
    isNoteSaving: (id: string | null | undefined) => current.isNoteSaving(id),
    isNoteSaveFailed: (id: string | null | undefined) => current.isNoteSaveFailed(id),
    isNoteContentLoading: (id: string | null | undefined) => current.isNoteContentLoading(id),
    isNoteContentLoaded: (id: string | null | undefined) => current.isNoteContentLoaded(id),
    ensureNoteContentLoaded: current.ensureNoteContentLoaded,
    ensureNotesContentLoaded: current.ensureNotesContentLoaded,
    searchNotes: current.searchNotes,
    createNote: current.createNote,
    updateNoteContent: current.updateNoteContent,
    renameNote: current.renameNote,
    deleteNote: current.deleteNote,
    updateNoteFlags: current.updateNoteFlags,
    updateNoteMetadata: current.updateNoteMetadata,
    updateNoteSettings: current.updateNoteSettings,
    setNoteFolder: current.setNoteFolder,
    flushPendingNoteSave: current.flushPendingNoteSave,
    setWorkspaceError: current.setWorkspaceError,
    forgetRemovedNotes: current.forgetRemovedNotes,
  };
}

export type NotesData = ReturnType<typeof useNotesData>;

export interface FolderServices {
  list: typeof folderService.list;
  create: typeof folderService.create;
  rename: typeof folderService.rename;
  remove: typeof folderService.remove;
}

/**
 * Tells the other windows that an organisation's folders changed, so that they read their
 * folder list again (a folder created, renamed or deleted elsewhere).
 */
export interface FoldersSyncBus {
  emit(message: FoldersSyncMessage): void;
  subscribe(handler: (message: FoldersSyncMessage) => void): () => void;
}

export interface FoldersSyncMessage {
  organizationId: string;
  /** The sending page, so that a window skips its own messages. */
  sourceId: string;
}

export const FOLDERS_SYNC_EVENT = "folders-sync";

const desktopFoldersSyncBus: FoldersSyncBus = {
  emit(message) {
    if (!isDesktopShell()) return;
    emitEvent(FOLDERS_SYNC_EVENT, message).catch((error: unknown) => console.warn("Failed to send folders-sync.", error));
  },
  subscribe: (handler) => onWindowsEvent(FOLDERS_SYNC_EVENT, handler),
};

export function useFolders({
  organizationId,
  services,
  bus = desktopFoldersSyncBus,
}: {
  organizationId: string;
  services?: Partial<FolderServices>;
  bus?: FoldersSyncBus;
}) {
  const queryClient = useQueryClient();
  // Random, not React's id: another window's page would number its hooks the same way.
  const [sourceId] = useState(() => newId("window"));
  const announce = useCallback(() => bus.emit({ organizationId, sourceId }), [bus, organizationId, sourceId]);
  const api = useMemo<FolderServices>(
    () => ({
      list: (input) => folderService.list(input),
      create: (input) => folderService.create(input),
      rename: (input) => folderService.rename(input),
      remove: (input) => folderService.remove(input),
      ...services,
    }),
    [services],
  );
  const key = queryKeys.Folders.All(organizationId);
  const query = useQuery({
    queryKey: key,
    queryFn: async () => [...(await api.list({ organizationId }))].sort(compareListOrder),
    staleTime: Infinity,
    retry: false,
  });

  const putFolder = useCallback(
    (folder: Folder) => {
      queryClient.setQueryData<Folder[]>(key, (list = []) =>
        [...list.filter((entry) => entry.id !== folder.id), folder].sort(compareListOrder),
      );
      return folder;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the query key is derived from the organisation
    [queryClient, organizationId],
  );

  useEffect(
    () =>
      bus.subscribe((message) => {
        if (message.organizationId !== organizationId || message.sourceId === sourceId) return;
        void queryClient.invalidateQueries({ queryKey: queryKeys.Folders.All(organizationId), exact: true });
      }),
    [bus, organizationId, queryClient, sourceId],
  );

  const createFolder = useCallback(
    async (title: string, parentFolderId: string | null) => {
      const folder = putFolder(await api.create({ organizationId, title, parentFolderId }));
      announce();
      return folder;
    },
    [announce, api, organizationId, putFolder],
  );
  const renameFolder = useCallback(
    async (folderId: string, title: string) => {
      const folder = putFolder(await api.rename({ organizationId, folderId, title }));
      announce();
      return folder;
    },
    [announce, api, organizationId, putFolder],
  );
  /** Removes the folder with its subtree and answers the ids of the notes the store removed with it. */
  const deleteFolder = useCallback(
    async (folderId: string): Promise<string[]> => {
      const notesKey = queryKeys.Notes.All(organizationId);
      const before = queryClient.getQueryData<NoteSummary[]>(notesKey) ?? [];
      await api.remove({ organizationId, folderId });
      announce();
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: key, exact: true }),
        queryClient.invalidateQueries({ queryKey: notesKey, exact: true }),
      ]);
      const remaining = new Set((queryClient.getQueryData<NoteSummary[]>(notesKey) ?? []).map((note) => note.id));
      return before.filter((note) => !remaining.has(note.id)).map((note) => note.id);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the query keys are derived from the organisation
    [announce, api, organizationId, queryClient],
  );

  return {
    folders: query.data ?? [],
    isHydrating: query.isPending && query.fetchStatus !== "idle",
    createFolder,
    renameFolder,
    deleteFolder,
  };
}
