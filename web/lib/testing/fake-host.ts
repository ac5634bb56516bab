import { vi } from "vitest";
import type { BridgeEvent, HostApi } from "@/lib/bridge";

// A stand-in for the desktop host's injected API: records every command and
// delivers events the way the host's bus does, to every listener.
export interface FakeHost {
  api: HostApi;
  calls: Array<{ command: string; args: unknown; options?: unknown }>;
  respond: (command: string, answer: (args: Record<string, unknown>) => unknown) => void;
  dispatch: (event: string, payload: unknown) => void;
  listenerCount: (event: string) => number;
  /** Sends a message on the channel a command was given (ids count from 1). */
  sendOnChannel: (id: number, message: unknown) => void;
}

export function installFakeHost({ label }: { label?: string } = {}): FakeHost {
  const handlers = new Map<string, (args: Record<string, unknown>) => unknown>();
  const listeners = new Map<string, Set<(event: BridgeEvent<unknown>) => void>>();
  const calls: FakeHost["calls"] = [];
  const channels: ((message: unknown) => void)[] = [];
  const api: HostApi = {
    core: {
      invoke: vi.fn(async (command: string, args?: unknown, options?: unknown) => {
        calls.push({ command, args, options });
        const handler = handlers.get(command);
        return handler ? handler((args ?? {}) as Record<string, unknown>) : null;
      }),
      convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
      channel: (handler: (message: unknown) => void) => {
        channels.push(handler);
        return { id: channels.length };
      },
    },
    event: {
      listen: vi.fn(async (event: string, handler: (event: BridgeEvent<unknown>) => void) => {
        const set = listeners.get(event) ?? new Set();
        set.add(handler);
        listeners.set(event, set);
        return () => set.delete(handler);
      }),
      emit: vi.fn(async (event: string, payload?: unknown) => {
        for (const handler of listeners.get(event) ?? []) handler({ event, payload });
      }),
    },
    ...(label ? { metadata: { currentWindow: { label } } } : {}),
  };
  window.__PENNOVA__ = api;
  return {
    api,
    calls,
    respond: (command, answer) => handlers.set(command, answer),
    dispatch: (event, payload) => {
      for (const handler of listeners.get(event) ?? []) handler({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    sendOnChannel: (id, message) => channels[id - 1]?.(message),
  };
}

export function removeFakeHost(): void {
  delete window.__PENNOVA__;
}
