// Puts this window's vault client in the workspace's place for it: the
// workspace reads the vault through `NoteLockVaultContext`, and this provider
// answers it with `useNoteLockVault`.
import { useMemo, type ReactNode } from "react";
import { NoteLockVaultContext, type DeviceUnlockResult, type NoteLockVault } from "@/workspace/vault";
import { useNoteLockVault } from "./use-note-lock-vault";

/** The vault client in the workspace's shape. The data key is never kept, so `vaultDek` stays null. */
export function useWorkspaceNoteLockVault(organizationId: string): NoteLockVault {
  const vault = useNoteLockVault({ organizationId });
  return useMemo(
    () => ({
      vaultUnlocked: vault.vaultUnlocked,
      isVaultConfigured: vault.isVaultConfigured,
      isVaultBusy: vault.isVaultBusy,
      vaultDek: null,
      noteLockError: vault.noteLockError,
      isHydratingNoteLocking: vault.isHydratingNoteLocking,
      configureVault: async (password) => void (await vault.configureVault(password)),
      unlockVault: async (password) => void (await vault.unlockVault(password)),
      lockVault: async () => void (await vault.lockVault()),
      unlockVaultWithDeviceAuth: async (): Promise<DeviceUnlockResult> => {
        const { status } = await vault.unlockVaultWithDeviceAuth();
        // The workspace knows one word for "not possible here" and "refused"; the
        // client's error line holds which it was.
        return status === "unsupported" || status === "failed" ? "unavailable" : status;
      },
      refreshVaultConfiguration: vault.refreshConfiguration,
    }),
    [vault],
  );
}

export function NoteLockVaultProvider({ children }: { children: ReactNode }) {
  return <NoteLockVaultContext.Provider value={useWorkspaceNoteLockVault}>{children}</NoteLockVaultContext.Provider>;
}
