// One sync run pushes the organisation's oldest queued changes to the web
// service and pulls the other devices' changes page by page; a reconcile run
// compares what each side holds first. Both report why they did not run as a
// skip, never as a failure. The network, the session and the clock come in
// through SyncRunDeps so that the runs are the same inside and outside the host.
import { isSafeAttachmentPath } from "./attachment-path";
import { applyRemoteOperations, type AppliedChange, type ApplyOptions, type ApplyResult } from "./apply-remote";
import type { NoteNotice } from "@/store/conflict-copies";
import { buildLocalSnapshots, enqueueMissingOnCloud } from "./backfill";
import { keepLosingVersions, losingStaleEdits, STALE_OPERATION_CODE } from "./conflicts";
import {
  settledRejectionCodes,
  syncOperationSchema,
  syncPushResponseSchema,
  syncReconcileResponseSchema,
  type SyncOperation,
} from "./protocol";
import { acknowledgeSyncOperations, claimSyncOperationsForPush, markSyncOperationFailed, type PendingSyncOperation } from "./queue";
import {
  getReconcileStatus,
  getSyncCursor,
  markReconcileFailed,
  markReconcileStarted,
  markReconcileSucceeded,
  setSyncCursor,
  upsertSyncDevice,
} from "./sync-state";

export const DEFAULT_DEVICE_NAME = "Linux App";
export const DEFAULT_DEVICE_PLATFORM = "linux";
export const SYNC_BATCH_SIZE = 100;
export const RECONCILE_INTERVAL_MS = 43_200_000;
/** Pages one run pulls at most; the next run goes on from where this one stopped. */
export const MAX_PULL_PAGES = 50;

export const syncTexts = {
  syncFailed: "Sync request failed.",
  reconcileRequestFailed: "Reconcile request failed.",
  reconcileFailed: "Reconcile failed.",
  missingRelativePath: "missing_relative_path",
  invalidRelativePath: "invalid_relative_path",
  fileNotFound: "Attachment file was not found locally.",
} as const;

export type SyncSkipReason =
  | "disabled"
  | "missing_organization"
  | "missing_device"
  | "offline"
  | "backend_unreachable"
  | "signed_out"
  | "organization_access_denied"
  | "fresh_recent_reconcile";

export interface SyncRunInput {
  enabled: boolean;
  organizationId: string;
  deviceId: string;
  deviceName?: string;
  devicePlatform?: string;
}

export type SyncRunResult =
  | { status: "success"; pushedCount: number; pulledCount: number; acceptedCount: number; rejectedCount: number; nextCursor: number }
  | { status: "skipped"; reason: SyncSkipReason };

export type ReconcileRunResult =
  | { status: "success"; checkedAt: string; enqueuedCount: number; appliedCount: number; syncResult: SyncRunResult }
  | { status: "skipped"; reason: SyncSkipReason };

export interface SyncRunDeps {
  isOnline(): boolean;
  isBackendBlocked(): boolean;
  /** The signed-in session's organisation ids, or null when nobody is signed in. */
  sessionOrganizationIds(): Promise<string[] | null>;
  getAccessToken(): Promise<string>;
  /** Renews the session after the service refused the access token; answers the new token. */
  renewAccessToken(): Promise<string>;
  /** POSTs JSON to the sync or reconcile endpoint through the service client (time-out and breaker included). */
  post(endpoint: "sync" | "reconcile", body: unknown, accessToken: string): Promise<Response>;
  readAttachmentFile(relativePath: string): Promise<Uint8Array>;
  /** Tells the windows about pulled changes once they are written (see `announceRemoteChanges`). */
  announce?(organizationId: string, changes: AppliedChange[]): Promise<void>;
  /** Tells the user what a run did to their notes (conflict copies kept, deleted notes restored). */
  notify?(notices: NoteNotice[]): Promise<void>;
  sleep(ms: number): Promise<void>;
  now(): number;
  apply?: ApplyOptions;
}

async function skipReason(input: SyncRunInput, deps: SyncRunDeps): Promise<SyncSkipReason | null> {
  if (!input.enabled) return "disabled";
  if (input.organizationId.trim() === "") return "missing_organization";
  if (input.deviceId.trim() === "") return "missing_device";
  if (!deps.isOnline()) return "offline";
  if (deps.isBackendBlocked()) return "backend_unreachable";
  const organizations = await deps.sessionOrganizationIds();
  if (organizations === null) return "signed_out";
  if (!organizations.includes(input.organizationId)) return "organization_access_denied";
  return null;
}

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** Adds an attachment's bytes (or why they are missing) to its queued operation. */
export async function attachSyncFileBytes(operation: SyncOperation, deps: Pick<SyncRunDeps, "readAttachmentFile">): Promise<SyncOperation> {
  const payload = operation.payload;
  const objectKey = typeof payload.object_key === "string" ? payload.object_key.trim() : "";
  if (operation.entityType !== "note_attachment" || operation.operationType === "delete" || objectKey !== "") return operation;
  const path = typeof payload.relative_path === "string" ? payload.relative_path.trim() : "";
  let extra: Record<string, string>;
  if (path === "") extra = { transfer_error: syncTexts.missingRelativePath };
  else if (!isSafeAttachmentPath(path)) extra = { transfer_error: syncTexts.invalidRelativePath };
  else {
    try {
      extra = { file_base64: toBase64(await deps.readAttachmentFile(path)) };
    } catch (error) {
      const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
      extra = { transfer_error: message.trim() || syncTexts.fileNotFound };
    }
  }
  return syncOperationSchema.parse({ ...operation, payload: { ...payload, ...extra } });
}

const envelope = (operation: PendingSyncOperation): SyncOperation =>
  syncOperationSchema.parse({
    id: operation.id,
    organizationId: operation.organizationId,
    entityType: operation.entityType,
    entityId: operation.entityId,
    operationType: operation.operationType,
    payload: operation.payload,
    createdAt: operation.createdAt,
    updatedAt: operation.updatedAt,
  });

const deviceNameOf = (input: SyncRunInput) => input.deviceName?.trim() || DEFAULT_DEVICE_NAME;

/** Tells the windows about written records and the user about what needs their attention; failures are only logged. */
async function announce(organizationId: string, changes: AppliedChange[], notices: NoteNotice[], deps: SyncRunDeps): Promise<void> {
  if (changes.length > 0 && deps.announce) {
    await deps.announce(organizationId, changes).catch((error: unknown) => console.warn("Failed to announce pulled changes.", error));
  }
  if (notices.length > 0 && deps.notify) {
    await deps.notify(notices).catch((error: unknown) => console.warn("Failed to show sync notices.", error));
  }
}

const copyCreated = (note: { id: string }): AppliedChange => ({ entityType: "note", entityId: note.id, operationType: "create" });

/**
 * Writes pulled operations, keeps the unsent local edits they replaced as conflict
 * copies, then tells the windows; a window that misses the news still reads the store later.
 */
async function applyAndAnnounce(operations: SyncOperation[], input: SyncRunInput, deps: SyncRunDeps): Promise<ApplyResult> {
  const organizationId = input.organizationId;
  const applied = await applyRemoteOperations(operations, { ...deps.apply, organizationId });
  const kept = await keepLosingVersions(organizationId, deviceNameOf(input), { overwritten: applied.overwritten });
  await announce(organizationId, [...applied.changes, ...kept.copies.map(copyCreated)], [...applied.notices, ...kept.notices], deps);
  return applied;
}

async function readJson(response: Response): Promise<unknown> {
  const text = await response.text();
  return text === "" ? null : JSON.parse(text);
}

function describedError(body: unknown, fallback: string): string {
  const description = (body as { error_description?: unknown } | null)?.error_description;
  return typeof description === "string" && description.trim() !== "" ? description : fallback;
}

/** Sends one request; a refused access token is renewed once and the request sent again. */
async function send(
  deps: SyncRunDeps,
  endpoint: "sync" | "reconcile",
  body: unknown,
  token: { value: string; renewed: boolean },
): Promise<Response> {
  const response = await deps.post(endpoint, body, token.value);
  if (response.status !== 401 || token.renewed) return response;
  token.renewed = true;
  token.value = await deps.renewAccessToken();
  return deps.post(endpoint, body, token.value);
}

export async function runCloudSync(input: SyncRunInput, deps: SyncRunDeps): Promise<SyncRunResult> {
  const reason = await skipReason(input, deps);
  if (reason) return { status: "skipped", reason };
  const organizationId = input.organizationId;
  const [startCursor, pending] = await Promise.all([
    getSyncCursor(organizationId),
    claimSyncOperationsForPush(organizationId, SYNC_BATCH_SIZE),
  ]);
  const prepared = await Promise.all(pending.map(async (operation) => attachSyncFileBytes(envelope(operation), deps)));
  const sent = new Map(pending.map((operation) => [operation.id, operation]));
  const token = { value: await deps.getAccessToken(), renewed: false };

  let cursor = startCursor;
  const totals = { pulledCount: 0, acceptedCount: 0, rejectedCount: 0 };
  const settled = new Set<string>();
  // Refused edits whose text would be lost: kept as conflict copies once every page is written.
  const refused: PendingSyncOperation[] = [];
  for (let page = 0; page < MAX_PULL_PAGES; page += 1) {
    const request = { organizationId, deviceId: input.deviceId, cursor, operations: page === 0 ? prepared : [] };
    const response = await send(deps, "sync", request, token);
    const body = await readJson(response);
    if (!response.ok) {
      const text = describedError(body, syncTexts.syncFailed);
      for (const id of sent.keys()) {
        if (!settled.has(id)) await markSyncOperationFailed({ operationId: id, organizationId, error: text });
      }
      throw new Error(text);
    }
    const reply = syncPushResponseSchema.parse(body);
    // An edit the service refused as older than its version lost: its text is kept, never dropped.
    const stale = reply.rejectedOperations
      .filter((r) => r.code === STALE_OPERATION_CODE && sent.has(r.operationId) && !settled.has(r.operationId))
      .map((r) => sent.get(r.operationId)!);
    const losing = await losingStaleEdits(stale, organizationId);
    refused.push(...losing);
    const applied = await applyAndAnnounce(
      reply.pulledChanges.map((change) => change.operation),
      input,
      deps,
    );
    // Only operations of this run's batch are acknowledged, each in the version that was sent;
    // a losing edit only once its copy is made.
    const acknowledged = [
      ...reply.acceptedOperationIds,
      ...reply.rejectedOperations.filter((r) => (settledRejectionCodes as readonly string[]).includes(r.code)).map((r) => r.operationId),
    ].filter((id) => sent.has(id) && !settled.has(id) && !losing.some((operation) => operation.id === id));
    const unique = [...new Set(acknowledged)];
    await acknowledgeSyncOperations(
      unique.map((id) => sent.get(id)!),
      organizationId,
    );
    unique.forEach((id) => settled.add(id));
    for (const rejection of reply.rejectedOperations) {
      if ((settledRejectionCodes as readonly string[]).includes(rejection.code) || !sent.has(rejection.operationId)) continue;
      await markSyncOperationFailed({
        operationId: rejection.operationId,
        organizationId,
        error: `${rejection.code}: ${rejection.message}`,
      });
    }
    totals.pulledCount += applied.applied;
    totals.acceptedCount += reply.acceptedOperationIds.length;
    totals.rejectedCount += reply.rejectedOperations.length;
    const advanced = reply.nextCursor > cursor;
    cursor = Math.max(cursor, reply.nextCursor);
    // A service that claims more without moving the cursor on would keep this loop going for ever.
    if (!reply.hasMore || !advanced) break;
  }
  if (refused.length > 0) {
    // Compared with what the note holds after every pulled page, so a version that came back unchanged makes no copy.
    const kept = await keepLosingVersions(organizationId, deviceNameOf(input), { refused });
    await acknowledgeSyncOperations(refused, organizationId);
    refused.forEach((operation) => settled.add(operation.id));
    await announce(organizationId, kept.copies.map(copyCreated), kept.notices, deps);
  }
  await setSyncCursor(organizationId, cursor);
  await upsertSyncDevice({
    id: input.deviceId,
    name: deviceNameOf(input),
    platform: input.devicePlatform?.trim() || DEFAULT_DEVICE_PLATFORM,
  });
  return { status: "success", pushedCount: prepared.length, ...totals, nextCursor: cursor };
}

export async function runCloudSyncWithRetry(
  input: SyncRunInput,
  deps: SyncRunDeps,
  options: { retries?: number; initialDelayMs?: number } = {},
): Promise<SyncRunResult> {
  const retries = Math.max(options.retries ?? 2, 0);
  let delay = Math.max(options.initialDelayMs ?? 500, 100);
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await runCloudSync(input, deps);
    } catch (error) {
      if (attempt >= retries) throw error;
      await deps.sleep(delay);
      delay *= 2;
    }
  }
}

export async function runCloudReconcile(input: SyncRunInput & { force?: boolean }, deps: SyncRunDeps): Promise<ReconcileRunResult> {
  const reason = await skipReason(input, deps);
  if (reason) return { status: "skipped", reason };
  const organizationId = input.organizationId;
  if (!input.force) {
    const status = await getReconcileStatus(organizationId);
    const last = status.lastRunAt ? Date.parse(status.lastRunAt) : Number.NaN;
    if (!Number.isNaN(last) && deps.now() - last < RECONCILE_INTERVAL_MS) return { status: "skipped", reason: "fresh_recent_reconcile" };
  }
  const runAt = new Date(deps.now()).toISOString();
  await markReconcileStarted(organizationId, runAt);
  try {
    const [snapshots, accessToken] = await Promise.all([buildLocalSnapshots(organizationId), deps.getAccessToken()]);
    const token = { value: accessToken, renewed: false };
    const response = await send(deps, "reconcile", { organizationId, deviceId: input.deviceId, snapshots }, token);
    const body = await readJson(response);
    if (!response.ok) throw new Error(describedError(body, syncTexts.reconcileRequestFailed));
    const reply = syncReconcileResponseSchema.parse(body);
    // Re-queueing and writing touch different rows' fates; run them one after the other all the same.
    const enqueuedCount = await enqueueMissingOnCloud(organizationId, reply.missingOnCloud);
    const applied = await applyAndAnnounce(reply.missingOnLocal, input, deps);
    const syncResult = await runCloudSyncWithRetry(input, deps);
    await markReconcileSucceeded(organizationId, { runAt, successAt: reply.checkedAt });
    return { status: "success", checkedAt: reply.checkedAt, enqueuedCount, appliedCount: applied.applied, syncResult };
  } catch (error) {
    const message = error instanceof Error && error.message.trim() !== "" ? error.message : syncTexts.reconcileFailed;
    await markReconcileFailed(organizationId, { runAt, error: message });
    throw error;
  }
}
