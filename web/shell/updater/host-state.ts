// What the update notices read of the rest of the window: its kind and the
// device's automatic-updates setting.
import { useLocalSettings } from "@/store/use-local-settings";
import { useWindowBootstrap } from "../window-bootstrap-context";
import type { WindowKind } from "../window-bootstrap";

// true or false once the stored settings have been read (true when never
// stored); null while they are being read, so that nothing is installed on
// behalf of a setting that may be off. Settings that cannot be read count as
// off: the user is offered the update instead.
export function useAutoUpdateEnabled(): boolean | null {
  const { localSettings, errorMessage } = useLocalSettings();
  if (localSettings) return localSettings.autoUpdateEnabled !== false;
  return errorMessage ? false : null;
}

export function useWindowKind(): WindowKind {
  return useWindowBootstrap().kind;
}
