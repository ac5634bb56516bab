// One sync run pushes the organisation's oldest queued changes to the web
// service, in requests bounded by their encoded size, and pulls the other
// devices' changes page by page; a reconcile run compares what each side holds
// first. Attachment bytes travel in their own requests (uploaded before their
// record is pushed, fetched after it is pulled), never inside the JSON. Both report why they did not run as a
// skip, never as a failure. The network, the session and the clock come in
// through SyncRunDeps so that the runs are the same inside and outside the host.
import { attachmentTooLargeText, isOwnedAttachmentPath, isSafeAttachmentPath } from "./attachment-path";
import { isRefusedRenewal } from "@/auth/sign-in-lost";
import { getDatabase } from "@/store/database";
import {
  applyRemoteOperations,
  defaultWriteAttachmentBytes,
  type AppliedChange,
  type ApplyOptions,
  type ApplyResult,
} from "./apply-remote";
import type { NoteNotice } from "@/store/conflict-copies";
import { buildLocalSnapshots, enqueueMissingOnCloud } from "./backfill";
import { keepLosingVersions, losingStaleEdits, STALE_OPERATION_CODE } from "./conflicts";
import { parkedFolders, settleParkedFolders, withParkedFolder } from "./pending-folders";
import {
  attachmentTooLargeSchema,
  boundedBatches,
  settledRejectionCodes,
  syncOperationSchema,
  syncPushResponseSchema,
  syncReconcileResponseSchema,
  type SyncOperation,
  type SyncPayload,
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
/** Encoded operations one push request carries at most; one larger operation goes alone. */
export const MAX_PUSH_REQUEST_BYTES = 4 * 1024 * 1024;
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
  uploadFailed: "Attachment upload failed.",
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
  /** PUTs an attachment's bytes to the content endpoint. */
  putAttachmentContent(organizationId: string, attachmentId: string, bytes: Uint8Array, accessToken: string): Promise<Response>;
  /** GETs an attachment's bytes from the content endpoint. */
  getAttachmentContent(organizationId: string, attachmentId: string, accessToken: string): Promise<Response>;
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

/** The largest attachment the service said it keeps, per organisation, learnt from its refusals. */
const attachmentLimits = new Map<string, number>();

type Token = { value: string; renewed: boolean };
type Prepared = { operation: SyncOperation } | { refused: string };

const attachmentPath = (payload: SyncPayload) => (typeof payload.relative_path === "string" ? payload.relative_path.trim() : "");

/**
 * Uploads the bytes of a queued attachment operation to the content endpoint,
 * so that its record, pushed next, finds them there. A record whose bytes are
 * unreadable goes with the reason (as before); one larger than the service keeps
 * is refused here, alone, and stays queued with a text its block shows.
 */
export async function uploadAttachmentBytes(operation: SyncOperation, deps: SyncRunDeps, token: Token): Promise<Prepared> {
  const payload = operation.payload;
  const objectKey = typeof payload.object_key === "string" ? payload.object_key.trim() : "";
  if (operation.entityType !== "note_attachment" || operation.operationType === "delete" || objectKey !== "") return { operation };
  const withReason = (reason: string) => ({
    operation: syncOperationSchema.parse({ ...operation, payload: { ...payload, transfer_error: reason } }),
  });
  const path = attachmentPath(payload);
  if (path === "") return withReason(syncTexts.missingRelativePath);
  if (!isSafeAttachmentPath(path)) return withReason(syncTexts.invalidRelativePath);
  const knownLimit = attachmentLimits.get(operation.organizationId);
  if (knownLimit !== undefined && typeof payload.size_bytes === "number" && payload.size_bytes > knownLimit) {
    return { refused: attachmentTooLargeText(knownLimit) };
  }
  let bytes: Uint8Array;
  try {
    bytes = await deps.readAttachmentFile(path);
  } catch (error) {
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
    return withReason(message.trim() || syncTexts.fileNotFound);
  }
  if (knownLimit !== undefined && bytes.length > knownLimit) return { refused: attachmentTooLargeText(knownLimit) };
  const response = await withRenewal(deps, token, (value) =>
    deps.putAttachmentContent(operation.organizationId, operation.entityId, bytes, value),
  );
  if (response.ok) return { operation };
  const body = await readJson(response).catch(() => null);
  const tooLarge = attachmentTooLargeSchema.safeParse(body);
  if (response.status === 413) {
    const limit = tooLarge.success ? tooLarge.data.max_bytes : Math.max(bytes.length - 1, 1);
    attachmentLimits.set(operation.organizationId, limit);
    return { refused: attachmentTooLargeText(limit) };
  }
  throw new Error(describedError(body, syncTexts.uploadFailed));
}

/** Fetches the bytes of pulled attachment records from the content endpoint and writes them where each record's file is kept. */
async function downloadPulledAttachments(
  operations: SyncOperation[],
  organizationId: string,
  deps: SyncRunDeps,
  token: Token,
): Promise<void> {
  const wanted = operations.filter(
    (operation) =>
      operation.entityType === "note_attachment" &&
      operation.operationType !== "delete" &&
      operation.payload.upload_status === "ready" &&
      typeof operation.payload.file_base64 !== "string",
  );
  if (wanted.length === 0) return;
  const db = await getDatabase();
  for (const operation of wanted) {
    const [row] = await db.select<{ relative_path: string } & Record<string, unknown>>(
      "SELECT relative_path FROM note_attachments WHERE id = $1 AND organization_id = $2 AND deleted_at IS NULL",
      [operation.entityId, organizationId],
    );
    // Only a record this device stored, at the path the device chose for it, gets bytes.
    if (!row || !isOwnedAttachmentPath(operation.entityId, row.relative_path)) continue;
    try {
      const response = await withRenewal(deps, token, (value) => deps.getAttachmentContent(organizationId, operation.entityId, value));
      if (!response.ok) throw new Error(`${response.status}`);
      await (deps.apply?.writeAttachmentBytes ?? defaultWriteAttachmentBytes)(
        row.relative_path,
        new Uint8Array(await response.arrayBuffer()),
      );
    } catch (error) {
      // The file is fetched again when it is opened.
      console.warn("Failed to download a synced attachment's bytes", { attachmentId: operation.entityId, error });
    }
  }
}

/** Packs operations, in order, into push requests of at most MAX_PUSH_REQUEST_BYTES of encoded operations. */
export function pushBatches(operations: SyncOperation[], maxBytes = MAX_PUSH_REQUEST_BYTES): SyncOperation[][] {
  return boundedBatches(operations, { maxBytes });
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

/** Writes pulled operations, then tells the windows; a window that misses the news still reads the store later. */
async function applyAndAnnounce(operations: SyncOperation[], input: SyncRunInput, deps: SyncRunDeps): Promise<ApplyResult> {
  const organizationId = input.organizationId;
  const applied = await applyRemoteOperations(operations, { ...deps.apply, organizationId });
  // Notes that came before their folder go into it once it is here.
  if (applied.changes.some((change) => change.entityType === "folder")) await settleParkedFolders(organizationId);
  // Unsent local edits a pulled version replaced are kept as conflict copies.
  const kept = await keepLosingVersions(organizationId, deviceNameOf(input), { overwritten: applied.overwritten });
  await announce(organizationId, [...applied.changes, ...kept.copies.map(copyCreated)], [...applied.notices, ...kept.notices], deps);
  return applied;
}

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

async function readJson(response: Response): Promise<unknown> {
  const text = await response.text();
  return text === "" ? null : JSON.parse(text);
}

function describedError(body: unknown, fallback: string): string {
  const description = (body as { error_description?: unknown } | null)?.error_description;
  return typeof description === "string" && description.trim() !== "" ? description : fallback;
}

/** Sends one request; a refused access token is renewed once and the request sent again. */
async function withRenewal(deps: SyncRunDeps, token: Token, request: (accessToken: string) => Promise<Response>): Promise<Response> {
  const response = await request(token.value);
  if (response.status !== 401 || token.renewed) return response;
  token.renewed = true;
  token.value = await deps.renewAccessToken();
  return request(token.value);
}

const send = (deps: SyncRunDeps, endpoint: "sync" | "reconcile", body: unknown, token: Token) =>
  withRenewal(deps, token, (value) => deps.post(endpoint, body, value));

const isSettledCode = (code: string) => (settledRejectionCodes as readonly string[]).includes(code);

export async function runCloudSync(input: SyncRunInput, deps: SyncRunDeps): Promise<SyncRunResult> {
  const reason = await skipReason(input, deps);
  if (reason) return { status: "skipped", reason };
  const organizationId = input.organizationId;
  const [startCursor, pending] = await Promise.all([
    getSyncCursor(organizationId),
    claimSyncOperationsForPush(organizationId, SYNC_BATCH_SIZE),
  ]);
  const token: Token = { value: await deps.getAccessToken(), renewed: false };
  const sent = new Map(pending.map((operation) => [operation.id, operation]));
  const settled = new Set<string>();
  // Refused edits whose text would be lost: kept as conflict copies once every page is written.
  const refused: PendingSyncOperation[] = [];
  const fail = (operationId: string, error: string, alone = true) => markSyncOperationFailed({ operationId, organizationId, error, alone });

  // Attachment bytes first, one file at a time; an attachment refused for its
  // size stays queued with the reason and the rest goes on without it.
  const prepared: SyncOperation[] = [];
  const parked = await parkedFolders(organizationId);
  for (const queued of pending) {
    const outcome = await uploadAttachmentBytes(withParkedFolder(envelope(queued), parked), deps, token);
    if ("refused" in outcome) {
      await fail(queued.id, outcome.refused);
      settled.add(queued.id);
    } else prepared.push(outcome.operation);
  }
  const batches = pushBatches(prepared);

  let cursor = startCursor;
  const totals = { pulledCount: 0, acceptedCount: 0, rejectedCount: 0 };
  // Every batch goes out; pages are pulled with them and after them while the service has more.
  for (let request = 0, pulledPages = 0; request < batches.length || pulledPages < MAX_PULL_PAGES; request += 1) {
    const operations = batches[request] ?? [];
    const body = { organizationId, deviceId: input.deviceId, cursor, operations, attachmentTransfer: "separate" };
    const response = await send(deps, "sync", body, token);
    const answer = await readJson(response).catch(() => null);
    if (!response.ok) {
      const text = describedError(answer, syncTexts.syncFailed);
      // One operation the service refuses outright (too large, malformed) is set aside alone.
      if (
        operations.length === 1 &&
        response.status >= 400 &&
        response.status < 500 &&
        response.status !== 401 &&
        response.status !== 429
      ) {
        await fail(operations[0]!.id, text);
        settled.add(operations[0]!.id);
        totals.rejectedCount += 1;
        continue;
      }
      // Anything else fails the run; what it claimed stays queued with the reason.
      for (const id of sent.keys()) if (!settled.has(id)) await fail(id, text, false);
      throw new Error(text);
    }
    const reply = syncPushResponseSchema.parse(answer);
    const pulled = reply.pulledChanges.map((change) => change.operation);
    // An edit the service refused as older than its version lost: its text is kept, never dropped.
    const stale = reply.rejectedOperations
      .filter((r) => r.code === STALE_OPERATION_CODE && sent.has(r.operationId) && !settled.has(r.operationId))
      .map((r) => sent.get(r.operationId)!);
    const losing = await losingStaleEdits(stale, organizationId);
    refused.push(...losing);
    const applied = await applyAndAnnounce(pulled, input, deps);
    await downloadPulledAttachments(pulled, organizationId, deps, token);
    // Only operations of this run's batch are acknowledged, each in the version that was sent;
    // a losing edit only once its copy is made.
    const acknowledged = [
      ...reply.acceptedOperationIds,
      ...reply.rejectedOperations.filter((r) => isSettledCode(r.code)).map((r) => r.operationId),
    ].filter((id) => sent.has(id) && !settled.has(id) && !losing.some((operation) => operation.id === id));
    const unique = [...new Set(acknowledged)];
    await acknowledgeSyncOperations(
      unique.map((id) => sent.get(id)!),
      organizationId,
    );
    unique.forEach((id) => settled.add(id));
    for (const rejection of reply.rejectedOperations) {
      if (
        isSettledCode(rejection.code) ||
        !sent.has(rejection.operationId) ||
        settled.has(rejection.operationId) ||
        losing.some((operation) => operation.id === rejection.operationId)
      )
        continue;
      await fail(rejection.operationId, `${rejection.code}: ${rejection.message}`);
      settled.add(rejection.operationId);
    }
    totals.pulledCount += applied.applied;
    totals.acceptedCount += reply.acceptedOperationIds.length;
    totals.rejectedCount += reply.rejectedOperations.length;
    const advanced = reply.nextCursor > cursor;
    cursor = Math.max(cursor, reply.nextCursor);
    pulledPages += 1;
    // A service that claims more without moving the cursor on would keep this loop going for ever.
    if (request + 1 >= batches.length && (!reply.hasMore || !advanced)) break;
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
      // A refused renewal stays refused until someone signs in again.
      if (attempt >= retries || isRefusedRenewal(error)) throw error;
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
    const request = { organizationId, deviceId: input.deviceId, snapshots, attachmentTransfer: "separate" };
    const response = await send(deps, "reconcile", request, token);
    const body = await readJson(response);
    if (!response.ok) throw new Error(describedError(body, syncTexts.reconcileRequestFailed));
    const reply = syncReconcileResponseSchema.parse(body);
    // Re-queueing and writing touch different rows' fates; run them one after the other all the same.
    const enqueuedCount = await enqueueMissingOnCloud(organizationId, reply.missingOnCloud);
    const applied = await applyAndAnnounce(reply.missingOnLocal, input, deps);
    await settleParkedFolders(organizationId);
    await downloadPulledAttachments(reply.missingOnLocal, organizationId, deps, token);
    const syncResult = await runCloudSyncWithRetry(input, deps);
    await markReconcileSucceeded(organizationId, { runAt, successAt: reply.checkedAt });
    return { status: "success", checkedAt: reply.checkedAt, enqueuedCount, appliedCount: applied.applied, syncResult };
  } catch (error) {
    const message = error instanceof Error && error.message.trim() !== "" ? error.message : syncTexts.reconcileFailed;
    await markReconcileFailed(organizationId, { runAt, error: message });
    throw error;
  }
}
