// The window's sync runner and the settings dialog's view of it. They meet only
// through window events (status changes, run requests).
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { isDesktopShell } from "@/lib/bridge";
import { backgroundSyncEnabled } from "@/shell/environment";
import { queryKeys } from "@/store/query-keys";
import { runInitialBackfill } from "./backfill";
import { countPendingSyncOperations } from "./queue";
import { onRemoteChangesApplied } from "./remote-changes";
import { windowSyncDeps } from "./sync-client";
import { SYNC_STATUS_CHANGED_EVENT, SyncRunner, initialSyncStatus, requestSyncRun, type SyncStatus } from "./sync-runner";
import type { SyncRunDeps } from "./sync-runs";
import { getReconcileStatus, isSyncEnabled, setSyncEnabled } from "./sync-state";

export function useCloudSyncRunner(
  organizationId: string,
  options: { enableBackgroundSync?: boolean; signedIn?: boolean; deps?: SyncRunDeps } = {},
): SyncStatus {
  const [status, setStatus] = useState<SyncStatus>(() => initialSyncStatus(organizationId));
  const queryClient = useQueryClient();
  const runner = useRef<SyncRunner | null>(null);
  const enableBackgroundSync = options.enableBackgroundSync ?? backgroundSyncEnabled;
  const deps = options.deps;

  useEffect(() => {
    // Outside the desktop host there is no local database to sync.
    if (!deps && !isDesktopShell()) return;
    const made = new SyncRunner({ organizationId, enableBackgroundSync, deps: deps ?? windowSyncDeps(), onStatus: setStatus });
    runner.current = made;
    setStatus(initialSyncStatus(organizationId));
    made.start().catch((error: unknown) => console.warn("Sync runner failed to start", error));
    return () => {
      made.stop();
      runner.current = null;
    };
  }, [organizationId, enableBackgroundSync, deps]);

  useEffect(() => {
    if (options.signedIn === false) runner.current?.signedOut();
  }, [options.signedIn]);

  // Changes written from other devices, by this window's run or another's: the
  // lists, the notes' details and the default-note settings are read again.
  useEffect(
    () => onRemoteChangesApplied(organizationId, () => invalidateSyncedQueries(queryClient, organizationId)),
    [organizationId, queryClient],
  );

  return status;
}

export function invalidateSyncedQueries(queryClient: QueryClient, organizationId: string): Promise<unknown> {
  return Promise.all([
    // The list key is a prefix of the details and searches.
    queryClient.invalidateQueries({ queryKey: queryKeys.Notes.All(organizationId) }),
    queryClient.invalidateQueries({ queryKey: queryKeys.Folders.All(organizationId) }),
    queryClient.invalidateQueries({ queryKey: queryKeys.Settings.DefaultNote(organizationId) }),
  ]);
}

export interface CloudSyncSettings {
  status: SyncStatus;
  setEnabled(on: boolean): Promise<void>;
  requestSyncNow(): void;
  requestRepairNow(): void;
}

export function useCloudSyncSettings(organizationId: string): CloudSyncSettings {
  const [status, setStatus] = useState<SyncStatus>(() => initialSyncStatus(organizationId));

  useEffect(() => {
    setStatus(initialSyncStatus(organizationId));
    if (organizationId.trim() === "") return;
    let live = true;
    void Promise.all([isSyncEnabled(organizationId), countPendingSyncOperations(organizationId), getReconcileStatus(organizationId)]).then(
      ([enabled, pending, reconcile]) => {
        if (!live) return;
        setStatus({
          ...initialSyncStatus(organizationId),
          enabled,
          pendingCount: pending,
          phase: enabled ? (pending > 0 ? "pending_changes" : "synced") : "disabled",
          reconcile: { running: false, ...reconcile },
        });
      },
    );
    const onStatus = (event: Event) => {
      const next = (event as CustomEvent<SyncStatus>).detail;
      if (next?.organizationId === organizationId) setStatus(next);
    };
    window.addEventListener(SYNC_STATUS_CHANGED_EVENT, onStatus);
    return () => {
      live = false;
      window.removeEventListener(SYNC_STATUS_CHANGED_EVENT, onStatus);
    };
  }, [organizationId]);

  return {
    status,
    async setEnabled(on) {
      await setSyncEnabled(organizationId, on);
      if (on) await runInitialBackfill(organizationId);
      const pending = await countPendingSyncOperations(organizationId);
      const reason = on ? "enabled_by_user" : "disabled_by_user";
      setStatus((current) => ({
        ...current,
        enabled: on,
        pendingCount: pending,
        phase: on ? (pending > 0 ? "pending_changes" : "synced") : "disabled",
        reason,
        reconcile: { ...current.reconcile, running: false },
      }));
      requestSyncRun({ organizationId, reason });
    },
    requestSyncNow: () => requestSyncRun({ organizationId, reason: "manual_request" }),
    requestRepairNow: () => requestSyncRun({ organizationId, reason: "manual_repair", forceReconcile: true }),
  };
}
