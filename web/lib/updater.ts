// Client of the host's updater service. The host's plain-text refusals arrive
// as error objects so callers can show the text.
import { channel, hostCall } from "./bridge";

// A progress event of a download: `kind` names it, the other fields are its data.
export type DownloadEvent =
  { kind: "Started"; contentLength: number | null } | { kind: "Progress"; chunkLength: number } | { kind: "Finished" };

interface HostDownloadMessage {
  event: string;
  data?: Record<string, unknown>;
}

export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
}

interface HostUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
}

function toEvent(message: HostDownloadMessage): DownloadEvent {
  return { kind: message.event, ...(message.data ?? {}) } as DownloadEvent;
}

function toUpdate(found: HostUpdate): Update {
  return {
    rid: found.rid,
    currentVersion: found.currentVersion,
    version: found.version,
    date: found.date ?? null,
    body: found.body ?? null,
    async downloadAndInstall(onEvent) {
      const onEventChannel = channel<HostDownloadMessage>((message) => onEvent?.(toEvent(message)));
      await hostCall("plugin:updater|download_and_install", { rid: found.rid, onEvent: onEventChannel });
    },
  };
}

// Null when the update server offers nothing newer.
export async function check(): Promise<Update | null> {
  const found = await hostCall<HostUpdate | null>("plugin:updater|check", {});
  return found ? toUpdate(found) : null;
}
