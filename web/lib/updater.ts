import { channel, hostInvoke, isDesktopShell, DesktopHostUnavailableError } from "./bridge";

export interface UpdateInfo {
  rid?: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

// Asks the update server for a newer version; null when there is none.
export function checkForUpdate(options: { timeout?: number } = {}): Promise<UpdateInfo | null> {
  return hostInvoke<UpdateInfo | null>("plugin:updater|check", options);
}

export function downloadAndInstall(update: UpdateInfo, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  if (!isDesktopShell()) return Promise.reject(new DesktopHostUnavailableError("plugin:updater|download_and_install"));
  const onEventChannel = channel<DownloadEvent>((event) => onEvent?.(event));
  return hostInvoke<void>("plugin:updater|download_and_install", { rid: update.rid, onEvent: onEventChannel });
}
