// The window's vault as the workspace sees it. The vault client plugs in
// through `NoteLockVault`; until an organisation's vault exists this client
// reports "not configured", keeps the vault locked and refuses its operations
// with the vault's own texts, so locked notes stay protected.
import { createContext, useContext } from "react";

export type DeviceUnlockResult = "unlocked" | "cancelled" | "requires_password_setup" | "unavailable";

export interface NoteLockVault {
  vaultUnlocked: boolean;
  isVaultConfigured: boolean;
  isVaultBusy: boolean;
  vaultDek: CryptoKey | null;
  noteLockError: string | null;
  isHydratingNoteLocking: boolean;
  configureVault: (password: string) => Promise<void>;
  unlockVault: (password: string) => Promise<void>;
  lockVault: () => Promise<void>;
  unlockVaultWithDeviceAuth: () => Promise<DeviceUnlockResult>;
  /**
   * Reads again whether the organisation has a vault (another device may have set it up);
   * resolves with the answer. Asked before set-up is offered.
   */
  refreshVaultConfiguration?: () => Promise<boolean>;
}

export const VAULT_NOT_CONFIGURED = "Vault is not configured.";

export const unconfiguredVault: NoteLockVault = {
  vaultUnlocked: false,
  isVaultConfigured: false,
  isVaultBusy: false,
  vaultDek: null,
  noteLockError: null,
  isHydratingNoteLocking: false,
  configureVault: () => Promise.reject(new Error(VAULT_NOT_CONFIGURED)),
  unlockVault: () => Promise.reject(new Error(VAULT_NOT_CONFIGURED)),
  lockVault: () => Promise.resolve(),
  unlockVaultWithDeviceAuth: () => Promise.resolve("requires_password_setup"),
};

/** Lets a window (or a test) put its vault client in place of the unconfigured one. */
export const NoteLockVaultContext = createContext<(organizationId: string) => NoteLockVault>(() => unconfiguredVault);

export function useNoteLockVault({ organizationId }: { organizationId: string }): NoteLockVault {
  return useContext(NoteLockVaultContext)(organizationId.trim());
}
