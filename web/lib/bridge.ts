// The page's way to the native host. Inside the desktop host the host injects
// `window.__PENNOVA__` before any page script runs; outside it every call here
// is refused, so callers check `isDesktopShell()` first and use their stand-ins.

import { rejectionError } from "./errors";

export type UnlistenFn = () => void;
export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export interface HostChannel {
  id: number;
}

export interface HostApi {
  core: {
    invoke(command: string, args?: unknown, options?: { body?: Uint8Array | ArrayBuffer }): Promise<unknown>;
    convertFileSrc(path: string): string;
    channel(handler: (message: unknown) => void): HostChannel;
  };
  event: {
    listen(event: string, handler: (event: BridgeEvent<unknown>) => void): Promise<UnlistenFn>;
    emit(event: string, payload?: unknown): Promise<void>;
  };
  // The labels of the window and web view that hold the page, when the host
  // tells them; otherwise the page works its label out from its address.
  metadata?: {
    currentWindow?: { label: string };
    currentWebview?: { label: string };
  };
}

declare global {
  interface Window {
    __PENNOVA__?: HostApi;
  }
}

function host(): HostApi {
  const api = typeof window === "undefined" ? undefined : window.__PENNOVA__;
  if (!api) throw new Error("The desktop host is not available.");
  return api;
}

export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__PENNOVA__ !== undefined;
}

// Resolves with the command's JSON result (an ArrayBuffer for binary results);
// rejects with an Error whose message is the host's text.
export async function invoke<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
  options?: { body?: Uint8Array | ArrayBuffer },
): Promise<T> {
  try {
    return (await host().core.invoke(command, args ?? {}, options)) as T;
  } catch (reason) {
    throw rejectionError(reason);
  }
}

export function listen<T = unknown>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  return host().event.listen(event, handler as (event: BridgeEvent<unknown>) => void);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return host().event.emit(event, payload);
}

export function toAssetUrl(path: string): string {
  return host().core.convertFileSrc(path);
}

// A channel passed as a command argument; the host sends it ordered messages.
export function channel<T = unknown>(handler: (message: T) => void): HostChannel {
  return host().core.channel(handler as (message: unknown) => void);
}

export class DesktopHostUnavailableError extends Error {
  constructor(command: string) {
    super(`${command} needs the desktop host.`);
    this.name = "DesktopHostUnavailableError";
  }
}

// `invoke` behind the desktop-host test: outside the host the bridge is never
// touched and the call rejects with `DesktopHostUnavailableError`.
export function hostInvoke<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
  options?: { body?: Uint8Array | ArrayBuffer },
): Promise<T> {
  if (!isDesktopShell()) return Promise.reject(new DesktopHostUnavailableError(command));
  return invoke<T>(command, args, options);
}

// Kept for callers written against the earlier split: every host call now
// rejects with an error object carrying the host's text.
export const hostCall = hostInvoke;

export function hostWindowLabel(): string | undefined {
  return isDesktopShell() ? window.__PENNOVA__?.metadata?.currentWindow?.label : undefined;
}
