// The window's vault client as a React hook: created for the window's
// organisation, loaded on mount, following the host's flag of that
// organisation (changes made in any window), and disposed on unmount.
import { useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import {
  NoteLockVaultClient,
  initialVaultClientState,
  type DeviceUnlockOutcome,
  type VaultClientState,
  type VaultStatus,
} from "./vault-client";
import { VaultHostContext, windowVaultDeps, type VaultHostDeps } from "./vault-host";

export interface NoteLockVaultValue extends VaultClientState {
  configureVault(password: string): Promise<VaultStatus>;
  unlockVault(password: string): Promise<VaultStatus>;
  lockVault(): Promise<VaultStatus>;
  unlockVaultWithDeviceAuth(): Promise<DeviceUnlockOutcome>;
  refreshConfiguration(): Promise<boolean>;
}

const initialState: VaultClientState = initialVaultClientState();

const noSubscription = () => () => {};

/** The deps of this window's vault: the context's when one is given, else the window's own. */
export function useVaultHostDeps(): VaultHostDeps {
  return useContext(VaultHostContext) ?? windowVaultDeps();
}

export function useNoteLockVault({ organizationId }: { organizationId: string }): NoteLockVaultValue {
  const deps = useVaultHostDeps();
  const orgId = organizationId.trim();
  const [client, setClient] = useState<NoteLockVaultClient | null>(null);
  const clientRef = useRef<NoteLockVaultClient | null>(null);

  useEffect(() => {
    const next = new NoteLockVaultClient(orgId, deps);
    clientRef.current = next;
    setClient(next);
    const stopListening = deps.onStatusChanged((event) => {
      if (event.orgId === next.organizationId) next.applyStatusEvent({ organizationId: event.orgId, unlocked: event.unlocked });
    });
    void next.hydrate();
    return () => {
      stopListening();
      next.dispose();
      if (clientRef.current === next) clientRef.current = null;
    };
  }, [orgId, deps]);

  const state = useSyncExternalStore(
    client ? (listener) => client.subscribe(listener) : noSubscription,
    () => client?.current ?? initialState,
    () => client?.current ?? initialState,
  );

  const ready = useCallback((): NoteLockVaultClient => {
    const current = clientRef.current;
    if (!current) throw new Error("The vault is still loading.");
    return current;
  }, []);
  const configureVault = useCallback(async (password: string) => ready().configureVault(password), [ready]);
  const unlockVault = useCallback(async (password: string) => ready().unlockVault(password), [ready]);
  const lockVault = useCallback(async () => ready().lockVault(), [ready]);
  const unlockVaultWithDeviceAuth = useCallback(async () => ready().unlockVaultWithDeviceAuth(), [ready]);
  const refreshConfiguration = useCallback(async () => clientRef.current?.refreshConfiguration() ?? false, []);

  return useMemo(
    () => ({ ...state, configureVault, unlockVault, lockVault, unlockVaultWithDeviceAuth, refreshConfiguration }),
    [state, configureVault, unlockVault, lockVault, unlockVaultWithDeviceAuth, refreshConfiguration],
  );
}
