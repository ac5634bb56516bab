// Edits the device's local settings with a delayed save (350 ms after the last change).
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorMessage as messageOf } from "@/lib/errors";
import { queryKeys } from "./query-keys";
import { deepEqual, type LocalSettings, type LocalSettingsPatch, type NoteLockSettings } from "./records";
import { settingsService } from "./services";
import { useDelayedSave } from "./use-delayed-save";

export const LOCAL_SETTINGS_SAVE_DELAY_MS = 350;

export interface UseLocalSettingsResult {
  localSettings: LocalSettings | null;
  setLocalSettings: (settings: LocalSettings) => void;
  isHydrating: boolean;
  isSaving: boolean;
  errorMessage: string | null;
}

function normalize(settings: LocalSettings): LocalSettings {
  const loaded = settings as Partial<LocalSettings> & Pick<LocalSettings, "noteLock">;
  return {
    ...settings,
    theme: loaded.theme ? loaded.theme : "system",
    autoUpdateEnabled: loaded.autoUpdateEnabled ?? true,
  };
}

/**
 * The keys `edited` changes against `loaded` (a note-lock field counts as its own key),
 * or null when nothing changed. Saving only these keeps what other writers stored meanwhile.
 */
export function localSettingsChanges(loaded: LocalSettings, edited: LocalSettings): LocalSettingsPatch | null {
  const patch: LocalSettingsPatch = {};
  if (edited.theme !== loaded.theme) patch.theme = edited.theme;
  if (edited.autoUpdateEnabled !== loaded.autoUpdateEnabled) patch.autoUpdateEnabled = edited.autoUpdateEnabled;
  const noteLock: Partial<NoteLockSettings> = {};
  for (const field of Object.keys(edited.noteLock) as (keyof NoteLockSettings)[]) {
    if (!deepEqual(edited.noteLock[field], loaded.noteLock[field])) {
      Object.assign(noteLock, { [field]: edited.noteLock[field] });
    }
  }
  if (Object.keys(noteLock).length > 0) patch.noteLock = noteLock;
  return Object.keys(patch).length > 0 ? patch : null;
}

/** `settings` with `changes` laid over it (within `noteLock`, field by field). */
export function withLocalSettingsChanges(settings: LocalSettings, changes: LocalSettingsPatch): LocalSettings {
  const { noteLock, ...keys } = changes;
  return { ...settings, ...keys, noteLock: { ...settings.noteLock, ...noteLock } };
}

export function useLocalSettings(): UseLocalSettingsResult {
  const queryClient = useQueryClient();
  const query = useQuery({
    queryKey: queryKeys.Settings.Local,
    queryFn: async () => normalize(await settingsService.getLocal()),
  });
  const [edited, setEditedState] = useState<LocalSettings | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  // The stored record the edits were made on, and the edits as last set: when a
  // newer record arrives (a save, another writer), edits not saved yet are kept on it.
  const loadedRef = useRef<LocalSettings | null>(null);
  const editedRef = useRef<LocalSettings | null>(null);
  const setEdited = useCallback((settings: LocalSettings) => {
    editedRef.current = settings;
    setEditedState(settings);
  }, []);

  useEffect(() => {
    if (!query.data) return;
    const unsaved = loadedRef.current && editedRef.current ? localSettingsChanges(loadedRef.current, editedRef.current) : null;
    loadedRef.current = query.data;
    setEdited(unsaved ? withLocalSettingsChanges(query.data, unsaved) : query.data);
    setErrorMessage(null);
  }, [query.data, setEdited]);

  useEffect(() => {
    if (query.error) setErrorMessage(messageOf(query.error, "Failed to load local settings."));
  }, [query.error]);

  const mutation = useMutation({
    mutationKey: queryKeys.Mutations.Settings.UpdateLocal,
    mutationFn: async (patch: LocalSettingsPatch) => normalize(await settingsService.patchLocal(patch)),
    onSuccess: (stored) => {
      queryClient.setQueryData(queryKeys.Settings.Local, stored);
      setErrorMessage(null);
    },
    onError: (error) => setErrorMessage(messageOf(error, "Failed to save local settings.")),
  });
  const changes = useMemo(() => (edited && query.data ? localSettingsChanges(query.data, edited) : null), [edited, query.data]);
  useDelayedSave(changes, mutation.mutate, LOCAL_SETTINGS_SAVE_DELAY_MS);

  return {
    localSettings: edited,
    setLocalSettings: setEdited,
    isHydrating: query.isLoading,
    isSaving: mutation.isPending,
    errorMessage,
  };
}
