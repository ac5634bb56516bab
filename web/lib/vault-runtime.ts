import { hostCall, listen, type UnlistenFn } from "./bridge";

// The host's unlocked flag of one organisation. It lives only as long as the
// host runs; every start begins locked.
export interface VaultStatus {
  orgId: string;
  unlocked: boolean;
}

export type DeviceAuthResult = { status: "unlocked"; unlocked: true } | { status: "cancelled" } | { status: "failed"; message: string };

export const VAULT_STATUS_CHANGED_EVENT = "vault-status-changed";

export function getVaultStatus(orgId: string): Promise<VaultStatus> {
  return hostCall<VaultStatus>("get_vault_status", { orgId });
}

export function lockVault(orgId: string): Promise<VaultStatus> {
  return hostCall<VaultStatus>("lock_vault", { orgId });
}

// Called after the interface has checked the vault password itself.
export function markVaultUnlocked(orgId: string): Promise<VaultStatus> {
  return hostCall<VaultStatus>("mark_vault_unlocked", { orgId });
}

// Asks the desktop to authenticate the device's owner (polkit); never
// rejects for a refused or dismissed prompt: the status says what happened.
export function unlockVaultWithDeviceAuth(orgId: string): Promise<DeviceAuthResult> {
  return hostCall<DeviceAuthResult>("unlock_vault_with_device_auth", { orgId });
}

// Every change of any organisation's flag, in every window.
export function onVaultStatusChanged(handler: (status: VaultStatus) => void): Promise<UnlistenFn> {
  return listen<VaultStatus>(VAULT_STATUS_CHANGED_EVENT, (event) => handler(event.payload));
}

// Whether the host can ask for device-owner authentication at all (the
// system's action is installed and someone can answer its prompt). Asking
// never shows a prompt.
export async function vaultDeviceUnlockAvailable(): Promise<boolean> {
  const answer = await hostCall<{ available?: unknown }>("vault_device_unlock_available");
  return answer?.available === true;
}
