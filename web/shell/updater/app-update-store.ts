// The page's update state: one store per page, shared by the router, the app
// actions and the update notices. Checks and installs are single-flight; the
// host's updater and process clients load on first use.
import { useCallback, useMemo, useSyncExternalStore } from "react";
import { isDesktopShell } from "@/lib/bridge";
import { nowIso } from "@/lib/time";

export type AppUpdateStatus = "idle" | "checking" | "available" | "downloading" | "installed" | "error";
export type UpdateCheckSource = "startup" | "manual";

export interface AvailableUpdate {
  version: string | null;
  releaseDate: string | null;
  releaseNotes: string | null;
}

export interface AppUpdateState {
  status: AppUpdateStatus;
  lastError: string | null;
  // Which operation wrote `lastError`, so that a failed install is not
  // reported as a failed check.
  lastErrorSource: "check" | "install" | null;
  lastCheckedAt: string | null;
  lastCheckedBy: UpdateCheckSource | null;
  lastSkipReason: "offline" | null;
  availableUpdate: AvailableUpdate | null;
}

export interface AppUpdateSnapshot extends AppUpdateState {
  hasUpdate: boolean;
  isChecking: boolean;
  isDownloading: boolean;
}

export const initialAppUpdateState: AppUpdateState = {
  status: "idle",
  lastError: null,
  lastErrorSource: null,
  lastCheckedAt: null,
  lastCheckedBy: null,
  lastSkipReason: null,
  availableUpdate: null,
};

export const missingUpdaterMessage =
  "Updater runtime is unavailable. Complete Task 01 (plugin-updater and plugin-process wiring) before running update checks.";
export const missingProcessMessage = "Restart path is not available. Ensure plugin-process is wired in Task 01.";
export const unexpectedResponseMessage = "Updater returned an unexpected response shape.";
export const checkFailedFallback = "Could not check for updates.";
export const installFailedFallback = "Update download/install failed.";

export interface UpdateHandle {
  version?: unknown;
  date?: unknown;
  releaseDate?: unknown;
  body?: unknown;
  notes?: unknown;
  downloadAndInstall(onEvent: (event: unknown) => void): Promise<unknown>;
}

interface UpdaterModule {
  check?: () => Promise<unknown>;
}
interface ProcessModule {
  relaunch?: () => Promise<unknown>;
}

// ---- per-page store ----

let state: AppUpdateState = { ...initialAppUpdateState };
const subscribers = new Set<() => void>();
let startupCheckRan = false;
let checkInFlight: Promise<AppUpdateState> | null = null;
let installInFlight: Promise<AppUpdateState> | null = null;
let modulesLoading: Promise<{ updater: UpdaterModule | null; process: ProcessModule | null }> | null = null;
let heldHandle: unknown = null;
let snapshot: AppUpdateSnapshot = toSnapshot(state);

function toSnapshot(record: AppUpdateState): AppUpdateSnapshot {
  return {
    ...record,
    hasUpdate: record.status === "available",
    isChecking: record.status === "checking",
    isDownloading: record.status === "downloading",
  };
}

function setUpdateState(patch: Partial<AppUpdateState>): AppUpdateState {
  state = { ...state, ...patch };
  snapshot = toSnapshot(state);
  for (const notify of [...subscribers]) notify();
  return { ...state };
}

function log(event: string, details?: Record<string, unknown>): void {
  console.debug(`[app-update] ${event}`, details ? { ...details } : "");
}

function isOnline(): boolean {
  if (typeof navigator === "undefined" || typeof navigator.onLine !== "boolean") return true;
  return navigator.onLine;
}

function trimmedText(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const text = value.trim();
  return text === "" ? null : text;
}

function isUpdateHandle(value: unknown): value is UpdateHandle {
  return (
    typeof value === "object" && value !== null && typeof (value as { downloadAndInstall?: unknown }).downloadAndInstall === "function"
  );
}

export function readAvailableUpdate(handle: Record<string, unknown>): AvailableUpdate {
  return {
    version: trimmedText(handle.version),
    releaseDate: trimmedText(handle.date ?? handle.releaseDate),
    releaseNotes: trimmedText(handle.body ?? handle.notes),
  };
}

function loadUpdaterModules() {
  modulesLoading ??= (async () => {
    const updater = await import("@/lib/updater").catch(() => null);
    const process = await import("@/lib/process").catch(() => null);
    return { updater, process };
  })();
  return modulesLoading;
}

// ---- checks ----

async function performCheck(source: UpdateCheckSource): Promise<AppUpdateState> {
  const finished = { lastCheckedAt: nowIso(), lastCheckedBy: source, lastSkipReason: null } as const;
  if (!isDesktopShell()) {
    log("check-skipped-non-desktop", { source });
    return setUpdateState({ status: "idle", lastError: null, lastErrorSource: null, ...finished, availableUpdate: null });
  }
  if (!isOnline()) {
    log("check-skipped-offline", { source });
    return setUpdateState({
      status: "idle",
      lastError: null,
      lastErrorSource: null,
      ...finished,
      lastSkipReason: "offline",
      availableUpdate: null,
    });
  }
  log("check-started", { source });
  setUpdateState({ status: "checking", lastError: null, lastErrorSource: null, lastSkipReason: null, lastCheckedBy: source });

  const failed = (message: string) =>
    setUpdateState({
      status: "error",
      lastError: message,
      lastErrorSource: "check",
      lastCheckedAt: nowIso(),
      lastCheckedBy: source,
      lastSkipReason: null,
      availableUpdate: null,
    });

  const { updater } = await loadUpdaterModules();
  if (!updater || typeof updater.check !== "function") {
    log("check-failed-missing-updater", { source });
    return failed(missingUpdaterMessage);
  }
  let answer: unknown;
  try {
    answer = await updater.check();
  } catch (reason) {
    return failed(reason instanceof Error ? reason.message : checkFailedFallback);
  }
  if (answer === null || answer === undefined) {
    heldHandle = null;
    log("check-no-update", { source });
    return setUpdateState({ status: "idle", lastCheckedAt: nowIso(), lastCheckedBy: source, lastSkipReason: null, availableUpdate: null });
  }
  if (isUpdateHandle(answer)) {
    const availableUpdate = readAvailableUpdate(answer as unknown as Record<string, unknown>);
    heldHandle = answer;
    log("check-update-available", { source, version: availableUpdate.version, releaseDate: availableUpdate.releaseDate });
    return setUpdateState({
      status: "available",
      lastError: null,
      lastErrorSource: null,
      lastCheckedAt: nowIso(),
      lastCheckedBy: source,
      lastSkipReason: null,
      availableUpdate,
    });
  }
  log("check-invalid-update-handle", { source });
  return failed(unexpectedResponseMessage);
}

function runUpdateCheck(source: UpdateCheckSource): Promise<AppUpdateState> {
  if (checkInFlight) return checkInFlight;
  const running = performCheck(source).finally(() => {
    if (checkInFlight === running) checkInFlight = null;
  });
  checkInFlight = running;
  return running;
}

export function runStartupUpdateCheck(): Promise<AppUpdateState> {
  if (startupCheckRan) return Promise.resolve(snapshot);
  startupCheckRan = true;
  return runUpdateCheck("startup");
}

export function checkForUpdates(): Promise<AppUpdateState> {
  return runUpdateCheck("manual");
}

// ---- install and restart ----

async function performInstall(): Promise<AppUpdateState> {
  if (heldHandle === null || heldHandle === undefined) {
    log("install-skipped-no-handle");
    return setUpdateState({ status: "error", lastError: "No update available to install.", lastErrorSource: "install" });
  }
  if (!isOnline()) {
    log("install-skipped-offline");
    return setUpdateState({ status: "error", lastError: "Cannot install while offline.", lastErrorSource: "install" });
  }
  log("install-started");
  setUpdateState({ status: "downloading", lastError: null, lastErrorSource: null });
  try {
    const handle = heldHandle;
    if (!isUpdateHandle(handle)) throw new Error("Update handle is missing downloadAndInstall.");
    await handle.downloadAndInstall((event: unknown) => {
      const kind = typeof event === "object" && event !== null ? (event as { kind?: unknown }).kind : undefined;
      log("download-event", { eventType: typeof kind === "string" ? kind : typeof event });
    });
    log("install-complete");
    return setUpdateState({ status: "installed", lastError: null, lastErrorSource: null });
  } catch (reason) {
    const message = reason instanceof Error ? reason.message : installFailedFallback;
    log("install-failed", { error: message });
    return setUpdateState({ status: "error", lastError: message, lastErrorSource: "install" });
  }
}

export function installAvailableUpdate(): Promise<AppUpdateState> {
  if (installInFlight) return installInFlight;
  const running = performInstall().finally(() => {
    if (installInFlight === running) installInFlight = null;
  });
  installInFlight = running;
  return running;
}

export async function relaunch(): Promise<void> {
  const { process } = await loadUpdaterModules();
  if (!process || typeof process.relaunch !== "function") throw new Error(missingProcessMessage);
  await process.relaunch();
}

// ---- subscription and hook ----

export function subscribeToUpdateState(listener: () => void): () => void {
  subscribers.add(listener);
  return () => {
    subscribers.delete(listener);
  };
}

export function getUpdateSnapshot(): AppUpdateSnapshot {
  return snapshot;
}

function clearState(): void {
  setUpdateState({ ...initialAppUpdateState });
}

export function useAppUpdate() {
  const current = useSyncExternalStore(subscribeToUpdateState, getUpdateSnapshot, getUpdateSnapshot);
  const clear = useCallback(clearState, []);
  const operations = useMemo(
    () => ({ runStartupUpdateCheck, checkForUpdates, installAvailableUpdate, relaunch, clearState: clear }),
    [clear],
  );
  return { ...current, ...operations };
}
