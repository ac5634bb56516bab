// Client of the host's updater service. The host rejects with plain texts;
// this module turns them into error objects so callers can show the text.
import { channel, invoke } from "@/lib/bridge";

// A progress event of a download: `kind` names it, the other fields are its data.
export type DownloadEvent =
  | { kind: "Started"; contentLength: number | null }
  | { kind: "Progress"; chunkLength: number }
  | { kind: "Finished" };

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

function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === "string" && reason.trim() !== "" ? reason : String(reason));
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
      try {
        await invoke("plugin:updater|download_and_install", { rid: found.rid, onEvent: onEventChannel });
      } catch (reason) {
        throw asError(reason);
      }
    },
  };
}

// Null when the update server offers nothing newer.
export async function check(): Promise<Update | null> {
  let found: HostUpdate | null;
  try {
    found = await invoke<HostUpdate | null>("plugin:updater|check", {});
  } catch (reason) {
    throw asError(reason);
  }
  return found ? toUpdate(found) : null;
}
