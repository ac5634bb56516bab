// Edits one stored settings record with a delayed save: 350 ms after the last
// change, only the fields that differ from what was loaded are written (laid
// over the record as stored at that moment), and a save still waiting when
// the page goes away is written at once instead of being dropped.
import { useMutation, useQuery, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorMessage as messageOf } from "@/lib/errors";
import {
  initialAccountSettings,
  initialDefaultNoteSettings,
  queryKeys,
  settingsService,
  type AccountSettings,
  type DefaultNoteSettings,
} from "@/store";
import { useDelayedSave } from "@/store/use-delayed-save";

export const SETTINGS_SAVE_DELAY_MS = 350;

export interface SettingsRecordState<T> {
  value: T | null;
  setValue: (value: T) => void;
  isHydrating: boolean;
  isSaving: boolean;
  errorMessage: string | null;
}

interface SettingsRecordOptions<T extends object> {
  queryKey: QueryKey;
  mutationKey: QueryKey;
  fields: readonly (keyof T)[];
  load: () => Promise<T>;
  /** Writes the changed fields over the stored record and answers the stored record. */
  save: (changes: Partial<T>) => Promise<T>;
  loadFailed: string;
  saveFailed: string;
}

/** The fields of `edited` that differ from `loaded`, or null when none does. */
export function changedFields<T extends object>(fields: readonly (keyof T)[], loaded: T, edited: T): Partial<T> | null {
  const changes: Partial<T> = {};
  for (const field of fields) if (edited[field] !== loaded[field]) changes[field] = edited[field];
  return Object.keys(changes).length > 0 ? changes : null;
}

export function useSettingsRecord<T extends object>(options: SettingsRecordOptions<T>): SettingsRecordState<T> {
  const { queryKey, mutationKey, fields, load, save, loadFailed, saveFailed } = options;
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey, queryFn: load });
  const [edited, setEditedState] = useState<T | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const loadedRef = useRef<T | null>(null);
  const editedRef = useRef<T | null>(null);
  const setEdited = useCallback((value: T) => {
    editedRef.current = value;
    setEditedState(value);
  }, []);

  useEffect(() => {
    if (!query.data) return;
    // A newer stored record (our own save, another window) keeps edits not saved yet.
    const unsaved = loadedRef.current && editedRef.current ? changedFields(fields, loadedRef.current, editedRef.current) : null;
    loadedRef.current = query.data;
    setEdited(unsaved ? { ...query.data, ...unsaved } : query.data);
    setErrorMessage(null);
  }, [query.data, fields, setEdited]);

  useEffect(() => {
    if (query.error) setErrorMessage(messageOf(query.error, loadFailed));
  }, [query.error, loadFailed]);

  const mutation = useMutation({
    mutationKey,
    mutationFn: save,
    onSuccess: (stored) => {
      queryClient.setQueryData(queryKey, stored);
      setErrorMessage(null);
    },
    onError: (error) => setErrorMessage(messageOf(error, saveFailed)),
  });
  const changes = useMemo(() => (edited && query.data ? changedFields(fields, query.data, edited) : null), [edited, query.data, fields]);
  useDelayedSave(changes, mutation.mutate, SETTINGS_SAVE_DELAY_MS);

  const setValue = useCallback(
    (value: T) => {
      if (loadedRef.current) setEdited(value);
    },
    [setEdited],
  );

  return {
    value: edited,
    setValue,
    isHydrating: query.isLoading,
    isSaving: mutation.isPending,
    errorMessage,
  };
}

const accountFields = ["country", "language", "currency"] as const satisfies readonly (keyof AccountSettings)[];
const defaultNoteFields = [
  "pageWidth",
  "showOutline",
  "showLastEdited",
  "showToc",
] as const satisfies readonly (keyof DefaultNoteSettings)[];

export function normalizeAccountSettings(settings: AccountSettings): AccountSettings {
  return {
    country: settings.country || initialAccountSettings.country,
    language: settings.language || initialAccountSettings.language,
    currency: settings.currency || initialAccountSettings.currency,
  };
}

export function normalizeDefaultNoteSettings(settings: Partial<DefaultNoteSettings>): DefaultNoteSettings {
  return {
    pageWidth: settings.pageWidth || initialDefaultNoteSettings.pageWidth,
    showOutline: settings.showOutline ?? false,
    showLastEdited: settings.showLastEdited ?? false,
    showToc: settings.showToc ?? false,
  };
}

export interface UseAccountSettingsResult {
  accountSettings: AccountSettings | null;
  setAccountSettings: (settings: AccountSettings) => void;
  isHydrating: boolean;
  isSaving: boolean;
  errorMessage: string | null;
}

const loadAccount = async () => normalizeAccountSettings(await settingsService.getAccount());
const saveAccount = async (changes: Partial<AccountSettings>) => {
  const stored = normalizeAccountSettings(await settingsService.getAccount());
  return normalizeAccountSettings(await settingsService.saveAccount({ settings: { ...stored, ...changes } }));
};

export function useAccountSettings(): UseAccountSettingsResult {
  const state = useSettingsRecord<AccountSettings>({
    queryKey: queryKeys.Settings.Account,
    mutationKey: queryKeys.Mutations.Settings.UpdateAccount,
    fields: accountFields,
    load: loadAccount,
    save: saveAccount,
    loadFailed: "Failed to load account settings.",
    saveFailed: "Failed to save account settings.",
  });
  return {
    accountSettings: state.value,
    setAccountSettings: state.setValue,
    isHydrating: state.isHydrating,
    isSaving: state.isSaving,
    errorMessage: state.errorMessage,
  };
}

export interface UseDefaultNoteSettingsResult {
  defaultNoteSettings: DefaultNoteSettings | null;
  setDefaultNoteSettings: (settings: DefaultNoteSettings) => void;
  isHydrating: boolean;
  isSaving: boolean;
  errorMessage: string | null;
}

export function useDefaultNoteSettings({ organizationId }: { organizationId: string }): UseDefaultNoteSettingsResult {
  const orgId = organizationId.trim();
  const scope = orgId === "" ? {} : { organizationId: orgId };
  const load = useCallback(
    async () => normalizeDefaultNoteSettings(await settingsService.getDefaultNote(scope)),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the scope is derived from the organisation
    [orgId],
  );
  const save = useCallback(
    async (changes: Partial<DefaultNoteSettings>) => {
      const stored = normalizeDefaultNoteSettings(await settingsService.getDefaultNote(scope));
      const saved = await settingsService.saveDefaultNote({ ...scope, settings: { ...stored, ...changes } });
      return normalizeDefaultNoteSettings(saved);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the scope is derived from the organisation
    [orgId],
  );
  const state = useSettingsRecord<DefaultNoteSettings>({
    queryKey: orgId === "" ? queryKeys.Settings.DefaultNoteNoOrg : queryKeys.Settings.DefaultNote(orgId),
    mutationKey: orgId === "" ? queryKeys.Mutations.Settings.UpdateDefaultNoteNoOrg : queryKeys.Mutations.Settings.UpdateDefaultNote(orgId),
    fields: defaultNoteFields,
    load,
    save,
    loadFailed: "Failed to load default note settings.",
    saveFailed: "Failed to save default note settings.",
  });
  return {
    defaultNoteSettings: state.value,
    setDefaultNoteSettings: state.setValue,
    isHydrating: state.isHydrating,
    isSaving: state.isSaving,
    errorMessage: state.errorMessage,
  };
}
