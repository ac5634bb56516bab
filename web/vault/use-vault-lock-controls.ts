// One small set of vault operations over the window's vault, used by the lock
// button, the app actions, the note menus, the placeholder and the export.
import { useCallback, useEffect, useState } from "react";
import { useNotesWorkspace } from "@/workspace/notes-workspace-provider";
import type { NoteLockVault } from "@/workspace/vault";
import { useVaultHostDeps } from "./use-note-lock-vault";

export type VaultToggleOutcome = "locked" | "needs_password";
export type VaultPasswordOutcome = "unlocked" | "configured_and_unlocked";
export type VaultDeviceOutcome = "unlocked" | "cancelled" | "requires_password_setup" | "unsupported" | "unavailable";

export interface VaultLockControls {
  isVaultConfigured: boolean;
  vaultUnlocked: boolean;
  isVaultBusy: boolean;
  error: string | null;
  canUseDeviceUnlock: boolean;
  requestToggle(): Promise<VaultToggleOutcome>;
  requestDeviceUnlock(): Promise<VaultDeviceOutcome>;
  submitPassword(password: string): Promise<VaultPasswordOutcome>;
  lockNow(): Promise<void>;
  unlockWithPassword(password: string): Promise<void>;
  configureWithPassword(password: string): Promise<void>;
  /** Reads again whether the organisation has a vault; resolves with the answer. */
  refreshConfigured(): Promise<boolean>;
}

const ALREADY_EXISTS = "Vault already exists";

/** Whether this host can authenticate the device's owner; false until it has said so. */
export function useDeviceUnlockCapability(): boolean {
  const deps = useVaultHostDeps();
  const [available, setAvailable] = useState(false);
  useEffect(() => {
    let current = true;
    deps.deviceUnlockAvailable().then(
      (answer) => current && setAvailable(answer),
      () => current && setAvailable(false),
    );
    return () => {
      current = false;
    };
  }, [deps]);
  return available;
}

/** The controls over a given vault (the workspace's, see `useVaultLockControls`). */
export function useVaultLockControlsOf(vault: NoteLockVault): VaultLockControls {
  const deviceCapable = useDeviceUnlockCapability();
  const {
    isVaultConfigured,
    vaultUnlocked,
    isVaultBusy,
    noteLockError,
    lockVault,
    unlockVault,
    configureVault,
    unlockVaultWithDeviceAuth,
    refreshVaultConfiguration,
  } = vault;

  const requestToggle = useCallback(async (): Promise<VaultToggleOutcome> => {
    if (!vaultUnlocked) return "needs_password";
    await lockVault();
    return "locked";
  }, [vaultUnlocked, lockVault]);

  const requestDeviceUnlock = useCallback(async (): Promise<VaultDeviceOutcome> => {
    if (!deviceCapable) return "unsupported";
    if (!isVaultConfigured) return "requires_password_setup";
    return unlockVaultWithDeviceAuth();
  }, [deviceCapable, isVaultConfigured, unlockVaultWithDeviceAuth]);

  const submitPassword = useCallback(
    async (password: string): Promise<VaultPasswordOutcome> => {
      if (isVaultConfigured) {
        await unlockVault(password);
        return "unlocked";
      }
      try {
        await configureVault(password);
        return "configured_and_unlocked";
      } catch (error) {
        // Another device set the vault up first: the typed password may be its password.
        if (!(error instanceof Error) || !error.message.includes(ALREADY_EXISTS)) throw error;
      }
      await unlockVault(password);
      return "unlocked";
    },
    [isVaultConfigured, unlockVault, configureVault],
  );

  const refreshConfigured = useCallback(
    async (): Promise<boolean> => (refreshVaultConfiguration ? refreshVaultConfiguration() : isVaultConfigured),
    [refreshVaultConfiguration, isVaultConfigured],
  );

  return {
    isVaultConfigured,
    vaultUnlocked,
    isVaultBusy,
    error: noteLockError,
    canUseDeviceUnlock: deviceCapable && isVaultConfigured && !vaultUnlocked,
    requestToggle,
    requestDeviceUnlock,
    submitPassword,
    lockNow: lockVault,
    unlockWithPassword: unlockVault,
    configureWithPassword: configureVault,
    refreshConfigured,
  };
}

/** The controls over the window's vault, read through the workspace. */
export function useVaultLockControls(): VaultLockControls {
  return useVaultLockControlsOf(useNotesWorkspace());
}
