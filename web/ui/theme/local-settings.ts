import type { Theme } from "./theme";

// What the theme needs of the device settings record: read it, and write only
// the theme so that the other writers' fields (the vault's `noteLock` among
// them) are never put back to an older copy.
export interface ThemeSettingsStore {
  getLocal(): Promise<{ theme?: string | null }>;
  patchLocal(partial: { theme: Theme }): Promise<unknown>;
}

const unavailable: ThemeSettingsStore = {
  getLocal: () => Promise.reject(new Error("The local settings store is not available.")),
  patchLocal: () => Promise.reject(new Error("The local settings store is not available.")),
};

let current: ThemeSettingsStore = unavailable;

// The local store registers its settings service here when it starts.
export function registerThemeSettingsStore(store: ThemeSettingsStore): void {
  current = store;
}

export function themeSettingsStore(): ThemeSettingsStore {
  return current;
}
