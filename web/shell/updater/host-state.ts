// What the update notices read of the rest of the window: its kind and the
// device's automatic-updates setting. The settings come from whatever the
// local store registers here (its `settingsService.getLocal`); until a read
// has ended the setting is unknown (null), and nothing is installed on its
// behalf.
import { useEffect, useState } from "react";

export interface AutoUpdateSettingsSource {
  getLocal(): Promise<{ autoUpdateEnabled?: boolean | null }>;
}

// Without a registered store the stored value cannot differ from the default.
let source: AutoUpdateSettingsSource = { getLocal: async () => ({}) };
const changeListeners = new Set<() => void>();

export function registerAutoUpdateSettingsSource(next: AutoUpdateSettingsSource): void {
  source = next;
  for (const listener of [...changeListeners]) listener();
}

// Tells the open notices that the stored setting changed (the settings page
// calls this after saving).
export function notifyAutoUpdateSettingChanged(): void {
  for (const listener of [...changeListeners]) listener();
}

// true or false once the stored setting has been read (true when never
// stored); null until then, and while a read fails.
export function useAutoUpdateEnabled(): boolean | null {
  const [enabled, setEnabled] = useState<boolean | null>(null);
  useEffect(() => {
    let alive = true;
    const read = () => {
      source.getLocal().then(
        (settings) => {
          if (alive) setEnabled(settings.autoUpdateEnabled !== false);
        },
        () => {
          // Unreadable settings never switch on an install.
        },
      );
    };
    read();
    changeListeners.add(read);
    return () => {
      alive = false;
      changeListeners.delete(read);
    };
  }, []);
  return enabled;
}

export type WindowKind = "main" | "focused";

// Focused windows live under /focused/<sessionId>; every other address is the main window.
export function useWindowKind(): WindowKind {
  return typeof window !== "undefined" && window.location.pathname.startsWith("/focused/") ? "focused" : "main";
}
