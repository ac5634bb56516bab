// What the update notices read of the rest of the window: its kind and the
// device's automatic-updates setting.
import { useLocalSettings } from "@/store/use-local-settings";
import { useWindowBootstrap } from "../window-bootstrap-context";
import type { WindowKind } from "../window-bootstrap";

// true or false once the stored settings have been read (true when never
// stored); null until then and while they cannot be read, so that nothing is
// installed on behalf of a setting that may be off.
export function useAutoUpdateEnabled(): boolean | null {
  const { localSettings } = useLocalSettings();
  return localSettings ? localSettings.autoUpdateEnabled !== false : null;
}

export function useWindowKind(): WindowKind {
  return useWindowBootstrap().kind;
}
