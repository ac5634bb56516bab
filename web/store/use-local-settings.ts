// Edits the device's local settings with a delayed save (350 ms after the last change).
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useState } from "react";
import { queryKeys } from "./query-keys";
import { deepEqual, type LocalSettings } from "./records";
import { settingsService } from "./services";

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

export function localSettingsDiffer(a: LocalSettings, b: LocalSettings): boolean {
  return a.theme !== b.theme || a.autoUpdateEnabled !== b.autoUpdateEnabled || !deepEqual(a.noteLock, b.noteLock);
}

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export function useLocalSettings(): UseLocalSettingsResult {
  const queryClient = useQueryClient();
  const query = useQuery({
    queryKey: queryKeys.Settings.Local,
    queryFn: async () => normalize(await settingsService.getLocal()),
  });
  const [edited, setEdited] = useState<LocalSettings | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);

  useEffect(() => {
    if (query.data) {
      setEdited(query.data);
      setErrorMessage(null);
    }
  }, [query.data]);

  useEffect(() => {
    if (query.error) setErrorMessage(messageOf(query.error, "Failed to load local settings."));
  }, [query.error]);

  const mutation = useMutation({
    mutationKey: queryKeys.Mutations.Settings.UpdateLocal,
    mutationFn: async (settings: LocalSettings) => {
      await settingsService.saveLocal({ settings });
      return settings;
    },
    onSuccess: (settings) => {
      queryClient.setQueryData(queryKeys.Settings.Local, settings);
      setErrorMessage(null);
    },
    onError: (error) => setErrorMessage(messageOf(error, "Failed to save local settings.")),
  });
  const { mutate } = mutation;

  useEffect(() => {
    if (!edited || !query.data || !localSettingsDiffer(edited, query.data)) return undefined;
    const timer = setTimeout(() => mutate(edited), LOCAL_SETTINGS_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [edited, query.data, mutate]);

  const setLocalSettings = useCallback((settings: LocalSettings) => setEdited(settings), []);

  return {
    localSettings: edited,
    setLocalSettings,
    isHydrating: query.isLoading,
    isSaving: mutation.isPending,
    errorMessage,
  };
}
