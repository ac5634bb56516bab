// The window's sync runner: decides when runs start (start-up, reconnection,
// a 30 s timer, local changes, requests), lets one run at a time go, and keeps
// the status it announces to the rest of the window. Window events are its only
// contact with the settings dialog, so each window's runner stays its own.
import { isRefusedRenewal, isSignInLost, markSignInLostBy, onSignInLostChanged } from "@/auth/sign-in-lost";
import { countPendingSyncOperations, SYNC_OPERATION_ENQUEUED_EVENT } from "./queue";
import { getOrCreateDeviceId, getReconcileStatus, isSyncEnabled, type ReconcileStatus } from "./sync-state";
import {
  DEFAULT_DEVICE_NAME,
  DEFAULT_DEVICE_PLATFORM,
  runCloudReconcile,
  runCloudSyncWithRetry,
  type SyncRunDeps,
  type SyncRunResult,
} from "./sync-runs";

export const SYNC_RUN_REQUESTED_EVENT = "pennova:sync-run-requested";
export const SYNC_STATUS_CHANGED_EVENT = "pennova:sync-status-changed";
/** Raised after a run wrote changes from other devices, so that open views read them again. */
export const SYNC_REMOTE_CHANGES_EVENT = "pennova:sync-remote-changes-applied";
export const SYNC_INTERVAL_MS = 30_000;

export type SyncPhase = "disabled" | "syncing" | "synced" | "pending_changes" | "error";

export interface SyncStatus {
  organizationId: string;
  enabled: boolean;
  phase: SyncPhase;
  pendingCount: number;
  lastSyncedAt: string | null;
  reason: string | null;
  error: string | null;
  reconcile: { running: boolean; lastRunAt: string | null; lastSuccessAt: string | null; lastError: string | null };
}

export interface SyncRunRequest {
  organizationId: string;
  reason?: string;
  forceReconcile?: boolean;
}

const BACKGROUND_TRIGGERS = new Set(["startup", "network_reconnect", "interval"]);
const RECONCILE_TRIGGERS = new Set(["startup", "manual_request"]);

export function initialSyncStatus(organizationId: string): SyncStatus {
  return {
    organizationId,
    enabled: false,
    phase: "disabled",
    pendingCount: 0,
    lastSyncedAt: null,
    reason: null,
    error: null,
    reconcile: { running: false, lastRunAt: null, lastSuccessAt: null, lastError: null },
  };
}

function dispatch(name: string, detail: unknown): void {
  if (typeof window === "undefined" || typeof window.dispatchEvent !== "function") return;
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

export function requestSyncRun(detail: SyncRunRequest): void {
  dispatch(SYNC_RUN_REQUESTED_EVENT, detail);
}

export function broadcastSyncStatus(status: SyncStatus): void {
  dispatch(SYNC_STATUS_CHANGED_EVENT, status);
}

const storedReconcile = (stored: ReconcileStatus) => ({
  running: false,
  lastRunAt: stored.lastRunAt,
  lastSuccessAt: stored.lastSuccessAt,
  lastError: stored.lastError,
});

export interface SyncRunnerOptions {
  organizationId: string;
  enableBackgroundSync: boolean;
  deps: SyncRunDeps;
  onStatus?: (status: SyncStatus) => void;
}

export class SyncRunner {
  private status: SyncStatus;
  private running = false;
  private stopped = false;
  private deviceId: string | null = null;
  private wasOnline: boolean;
  private timer: ReturnType<typeof setInterval> | undefined;
  private readonly cleanups: (() => void)[] = [];

  constructor(private readonly options: SyncRunnerOptions) {
    this.status = initialSyncStatus(options.organizationId);
    this.wasOnline = options.deps.isOnline();
  }

  get current(): SyncStatus {
    return this.status;
  }

  private set(patch: Partial<SyncStatus>): void {
    if (this.stopped) return;
    this.status = { ...this.status, ...patch };
    this.options.onStatus?.(this.status);
    broadcastSyncStatus(this.status);
  }

  private get organizationId(): string {
    return this.options.organizationId.trim();
  }

  async start(): Promise<void> {
    this.set({});
    if (this.organizationId === "") return;
    this.listen();
    const [enabled, pending, deviceId, reconcile] = await Promise.all([
      isSyncEnabled(this.organizationId),
      countPendingSyncOperations(this.organizationId),
      getOrCreateDeviceId(),
      getReconcileStatus(this.organizationId),
    ]);
    if (this.stopped) return;
    this.deviceId = deviceId;
    this.set({
      enabled,
      pendingCount: pending,
      phase: enabled ? (pending > 0 ? "pending_changes" : "synced") : "disabled",
      reconcile: storedReconcile(reconcile),
    });
    if (enabled && this.options.enableBackgroundSync) await this.run("startup");
  }

  private listen(): void {
    if (typeof window === "undefined") return;
    const onEnqueued = (event: Event) => {
      const detail = (event as CustomEvent<{ organizationId?: string }>).detail;
      if (detail?.organizationId !== this.organizationId) return;
      void this.refreshPending().then(() => this.run("local_mutation"));
    };
    const onRequested = (event: Event) => {
      const detail = (event as CustomEvent<SyncRunRequest>).detail;
      if (detail?.organizationId !== this.organizationId) return;
      void this.run(detail.reason ?? "requested", detail.forceReconcile === true);
    };
    const onOnline = () => {
      const online = this.options.deps.isOnline();
      const reconnected = online && !this.wasOnline;
      this.wasOnline = online;
      if (!reconnected || !this.options.enableBackgroundSync) return;
      void isSyncEnabled(this.organizationId).then((enabled) => (enabled ? this.run("network_reconnect") : undefined));
    };
    // A sign-in after a refused renewal: what was queued meanwhile goes out now.
    const stopSignInWatch = onSignInLostChanged((lost) => {
      if (!lost) void this.run("signed_in");
    });
    window.addEventListener(SYNC_OPERATION_ENQUEUED_EVENT, onEnqueued);
    window.addEventListener(SYNC_RUN_REQUESTED_EVENT, onRequested);
    window.addEventListener("online", onOnline);
    window.addEventListener("offline", onOnline);
    this.cleanups.push(
      stopSignInWatch,
      () => window.removeEventListener(SYNC_OPERATION_ENQUEUED_EVENT, onEnqueued),
      () => window.removeEventListener(SYNC_RUN_REQUESTED_EVENT, onRequested),
      () => window.removeEventListener("online", onOnline),
      () => window.removeEventListener("offline", onOnline),
    );
    if (this.options.enableBackgroundSync) {
      this.timer = setInterval(() => {
        void isSyncEnabled(this.organizationId).then((enabled) => (enabled ? this.run("interval") : undefined));
      }, SYNC_INTERVAL_MS);
    }
  }

  /** The session ended: nothing can run until someone signs in again. */
  signedOut(): void {
    const queued = this.status.pendingCount > 0;
    this.set({ phase: this.status.enabled && queued ? "pending_changes" : "disabled", reason: "signed_out" });
  }

  private async signedOutOfSync(): Promise<void> {
    const pending = await countPendingSyncOperations(this.organizationId).catch(() => this.status.pendingCount);
    this.set({
      pendingCount: pending,
      phase: !this.status.enabled ? "disabled" : pending > 0 ? "pending_changes" : "synced",
      reason: "signed_out",
      error: null,
    });
  }

  stop(): void {
    this.stopped = true;
    clearInterval(this.timer);
    for (const cleanup of this.cleanups.splice(0)) cleanup();
  }

  private async refreshPending(): Promise<void> {
    const pending = await countPendingSyncOperations(this.organizationId);
    const enabled = this.status.enabled;
    const phase: SyncPhase = !enabled ? "disabled" : pending > 0 && this.status.phase !== "syncing" ? "pending_changes" : this.status.phase;
    this.set({ pendingCount: pending, phase });
  }

  /**
   * Starts a run unless one is under way, the trigger does not apply or the service refused
   * the session's renewal (until a sign-in); dropped triggers are not remembered.
   */
  async run(trigger: string, forceReconcile = false): Promise<void> {
    if (this.organizationId === "" || this.running || this.stopped) return;
    if (isSignInLost()) return this.signedOutOfSync();
    if (BACKGROUND_TRIGGERS.has(trigger) && !this.options.enableBackgroundSync) return;
    this.running = true;
    const deps = this.options.deps;
    try {
      this.set({ phase: this.status.enabled ? "syncing" : "disabled", reason: trigger, error: null });
      const enabled = await isSyncEnabled(this.organizationId);
      const wantsReconcile = enabled && (forceReconcile || RECONCILE_TRIGGERS.has(trigger));
      const pending = await countPendingSyncOperations(this.organizationId);
      this.set({ enabled, pendingCount: pending, phase: enabled ? "syncing" : "disabled" });
      this.deviceId ??= await getOrCreateDeviceId();
      const input = {
        enabled,
        organizationId: this.organizationId,
        deviceId: this.deviceId,
        deviceName: DEFAULT_DEVICE_NAME,
        devicePlatform: DEFAULT_DEVICE_PLATFORM,
      };
      let result: SyncRunResult | null = null;
      let pulled = 0;
      if (wantsReconcile) {
        this.set({ reconcile: { ...this.status.reconcile, running: true, lastError: null } });
        let reconcileError: string | null = null;
        try {
          const reconciled = await runCloudReconcile({ ...input, force: forceReconcile }, deps);
          if (reconciled.status === "success") {
            result = reconciled.syncResult;
            pulled += reconciled.appliedCount;
          }
        } catch (error) {
          if (isRefusedRenewal(error)) throw error;
          reconcileError = error instanceof Error && error.message ? error.message : "Reconcile failed.";
        }
        const stored = await getReconcileStatus(this.organizationId);
        this.set({ reconcile: { ...storedReconcile(stored), lastError: reconcileError ?? stored.lastError } });
      }
      if (result === null || result.status === "skipped") result = await runCloudSyncWithRetry(input, deps);
      if (result.status === "success") pulled += result.pulledCount;
      let after = await countPendingSyncOperations(this.organizationId);
      // A queue longer than one push goes out push after push, without waiting for the next
      // trigger, as long as each one takes some of it.
      for (let before = pending; result.status === "success" && after > 0 && after < before && !this.stopped;) {
        this.set({ pendingCount: after });
        before = after;
        result = await runCloudSyncWithRetry(input, deps);
        if (result.status === "success") pulled += result.pulledCount;
        after = await countPendingSyncOperations(this.organizationId);
      }
      const queued = after > 0;
      if (result.status === "success") {
        this.set({
          enabled,
          pendingCount: after,
          phase: queued ? "pending_changes" : "synced",
          lastSyncedAt: new Date(deps.now()).toISOString(),
          reason: trigger,
          error: null,
        });
      } else {
        // The phase follows the queue: a skip with nothing queued has no changes pending, whatever
        // kept it from the service (the reason says what that was).
        this.set({
          enabled,
          pendingCount: after,
          reason: result.reason,
          phase: !enabled ? "disabled" : queued ? "pending_changes" : "synced",
        });
      }
      if (pulled > 0) dispatch(SYNC_REMOTE_CHANGES_EVENT, { organizationId: this.organizationId, count: pulled });
    } catch (error) {
      if (await markSignInLostBy(error)) {
        // The queue is kept as it is; every window tells the user to sign in again.
        await this.signedOutOfSync();
        return;
      }
      const pending = await countPendingSyncOperations(this.organizationId).catch(() => 0);
      this.set({
        phase: "error",
        pendingCount: pending,
        reason: trigger,
        error: error instanceof Error && error.message ? error.message : "Sync failed.",
      });
    } finally {
      this.running = false;
    }
  }
}
