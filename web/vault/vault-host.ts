// What the window's vault client is wired to: the web service (through the
// signed-in session), this device's settings, and the host's vault flag. Outside
// the desktop host (a plain browser during development) a module-level flag per
// organisation stands in for the host's: it is never stored, device unlock is
// not supported there and no change event is delivered.
import { createContext } from "react";
import { apiBaseUrl } from "@/auth/backend";
import { getAccessToken, renewAccessToken } from "@/auth/service-session";
import { isDesktopShell } from "@/lib/bridge";
import * as runtime from "@/lib/vault-runtime";
import { settingsService } from "@/store/services";
import type { VaultClientDeps } from "./vault-client";

/** A change of one organisation's flag, as every window hears it. */
export interface VaultStatusEvent {
  orgId: string;
  unlocked: boolean;
}

export interface VaultHostDeps extends VaultClientDeps {
  /** Starts listening to flag changes of every organisation; answers a function that stops. */
  onStatusChanged(handler: (event: VaultStatusEvent) => void): () => void;
  /**
   * Whether the host can authenticate the device's owner (the system's
   * authentication action and an agent to ask are present). A capability, not
   * a platform: false whenever the host cannot say.
   */
  deviceUnlockAvailable(): Promise<boolean>;
}

const browserFlags = new Map<string, boolean>();

const browserNative: VaultClientDeps["native"] = {
  getStatus: async (orgId) => ({ unlocked: browserFlags.get(orgId) ?? false }),
  markUnlocked: async (orgId) => {
    browserFlags.set(orgId, true);
    return { unlocked: true };
  },
  lock: async (orgId) => {
    browserFlags.set(orgId, false);
    return { unlocked: false };
  },
  unlockWithDeviceAuth: async () => ({ status: "unsupported" }),
};

const hostNative: VaultClientDeps["native"] = {
  getStatus: runtime.getVaultStatus,
  markUnlocked: runtime.markVaultUnlocked,
  lock: runtime.lockVault,
  unlockWithDeviceAuth: runtime.unlockVaultWithDeviceAuth,
};

let capability: Promise<boolean> | null = null;

function askDeviceUnlockCapability(): Promise<boolean> {
  if (!isDesktopShell()) return Promise.resolve(false);
  // Asked once per window: the answer does not change while the host runs.
  capability ??= runtime.vaultDeviceUnlockAvailable().catch(() => false);
  return capability;
}

function listenToHost(handler: (event: VaultStatusEvent) => void): () => void {
  if (!isDesktopShell()) return () => {};
  let stopped = false;
  let unlisten: (() => void) | null = null;
  runtime
    .onVaultStatusChanged((status) => {
      if (!stopped) handler(status);
    })
    .then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      (error: unknown) => console.warn("[vault-runtime] status_listen_failed", { error: String(error) }),
    );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

/** The deps of a vault client running in this window. */
export function createWindowVaultDeps(): VaultHostDeps {
  return {
    isOnline: () => (typeof navigator === "undefined" ? true : navigator.onLine),
    getAccessToken,
    renewAccessToken,
    fetch: (path, init) => fetch(new URL(path, apiBaseUrl), init),
    getLocalSettings: () => settingsService.getLocal(),
    saveNoteLock: async (noteLock) => (await settingsService.patchLocal({ noteLock })).noteLock,
    get native() {
      return isDesktopShell() ? hostNative : browserNative;
    },
    onStatusChanged: listenToHost,
    deviceUnlockAvailable: askDeviceUnlockCapability,
  };
}

/** The deps every vault hook of this window uses; tests put fakes in place. */
export const VaultHostContext = createContext<VaultHostDeps | null>(null);

let windowDeps: VaultHostDeps | null = null;
export function windowVaultDeps(): VaultHostDeps {
  windowDeps ??= createWindowVaultDeps();
  return windowDeps;
}
