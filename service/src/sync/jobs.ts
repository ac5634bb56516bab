// A sync request from its raw body to its encoded answer: reading and checking
// the JSON, the push's slices, the pull page or the reconcile, and writing the
// answer's JSON. All of it runs wherever the sync engine runs it (on the sync
// worker thread in the service, see sync-engine.ts), so the event loop that
// answers HTTP carries neither the parsing, the SQLite work nor the encoding.
import secureJson from "secure-json-parse";
import { z } from "zod";
import { attachmentTransferSchema, boundedBatches, cursorSchema, syncReconcileRequestSchema } from "../../../web/sync/protocol";
import { oauthError } from "../../../web/auth/oauth-protocol";
import { describeIssues } from "../http/errors";
import { applyPush, pullChanges, reconcile, type PushOutcome, type SyncRows } from "./rules";
import type { SyncWorkKind } from "./work-queue";

/**
 * A push is applied in transactions of at most this many operations (a few
 * milliseconds of work each) ...
 */
export const PUSH_SLICE_OPERATIONS = 50;
/** ... and about this much encoded JSON (one larger operation makes a slice alone). */
export const PUSH_SLICE_BYTES = 1024 * 1024;

/** Splits a push's operations into slices of bounded count and encoded size, in order. */
export function pushSlices(operations: unknown[]): unknown[][] {
  return boundedBatches(operations, { maxBytes: PUSH_SLICE_BYTES, maxCount: PUSH_SLICE_OPERATIONS });
}

// The envelope is read here, the operations one by one in the rules, so that
// one bad operation is rejected alone instead of failing the whole push.
const pushRequestSchema = z.object({
  organizationId: z.string().min(1),
  deviceId: z.string().min(1),
  cursor: cursorSchema.default(0),
  operations: z.array(z.unknown()).max(1000).default([]),
  attachmentTransfer: attachmentTransferSchema.optional(),
});

export interface PushJob {
  kind: "push";
  /** The request body as it arrived (JSON text). */
  body: string;
  /** The organisations the signed-in user belongs to. */
  memberOf: string[];
  pageSize: number;
  /** Test control: operation ids to refuse with a code, and a pull that never ends. */
  faults?: { rejections: [string, string][]; endlessHasMore: boolean };
  /** Run it only if it writes nothing (a pull): a push with operations is answered `needsWriter`, untouched. */
  readOnly?: boolean;
}

export interface ReconcileJob {
  kind: "reconcile";
  body: string;
  memberOf: string[];
  /** When the check is made (ISO time), from the service's clock. */
  checkedAt: string;
}

export type SyncJob = PushJob | ReconcileJob;

export interface SyncJobAnswer {
  /** A read-only run met operations to apply: the job goes to the writer instead (status and body are empty). */
  needsWriter?: boolean;
  status: number;
  /** The answer's body, encoded. */
  json: string;
  /** Whether anything was committed: the answer then waits for the disk (see ServiceStorage.whenDurable). */
  wrote: boolean;
}

/** Runs one step over the sync rows in its own transaction, in its turn (see work-queue.ts). */
export type SyncStepRunner = <T>(kind: SyncWorkKind, step: (rows: SyncRows) => T) => Promise<T>;

const refused = (status: number, code: "invalid_request" | "access_denied", description: string): SyncJobAnswer => ({
  status,
  json: JSON.stringify(oauthError(code, description)),
  wrote: false,
});
const notMember = () => refused(403, "access_denied", "You do not have access to this organization.");

/** The body as JSON, refusing prototype keys as the service's other routes do; undefined when it is not JSON. */
function parseBody(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: secureJson.parse(text, undefined, { protoAction: "error", constructorAction: "error" }) };
  } catch {
    return { ok: false };
  }
}
const notJson = () => refused(400, "invalid_request", "The request body is not valid JSON.");

export async function runSyncJob(job: SyncJob, runStep: SyncStepRunner): Promise<SyncJobAnswer> {
  const body = parseBody(job.body);
  if (!body.ok) return notJson();
  return job.kind === "push" ? runPush(job, body.value, runStep) : runReconcile(job, body.value, runStep);
}

async function runPush(job: PushJob, value: unknown, runStep: SyncStepRunner): Promise<SyncJobAnswer> {
  const parsed = pushRequestSchema.safeParse(value);
  if (!parsed.success) return refused(400, "invalid_request", describeIssues(parsed.error));
  const request = parsed.data;
  if (!job.memberOf.includes(request.organizationId)) return notMember();
  if (job.readOnly && request.operations.length > 0) return { needsWriter: true, status: 0, json: "", wrote: false };
  const rejections = new Map(job.faults?.rejections ?? []);
  const pushed: PushOutcome = { acceptedOperationIds: [], rejectedOperations: [] };
  // Each operation is applied whole or not at all; slices only bound how long
  // one transaction holds the connection, so that other requests' steps run
  // between them.
  for (const slice of pushSlices(request.operations)) {
    const part = await runStep("write", (rows) => applyPush(rows, { ...request, operations: slice }, rejections));
    pushed.acceptedOperationIds.push(...part.acceptedOperationIds);
    pushed.rejectedOperations.push(...part.rejectedOperations);
  }
  const page = await runStep("read", (rows) => pullChanges(rows, request, job.pageSize));
  const result = job.faults?.endlessHasMore ? { ...pushed, ...page, nextCursor: request.cursor, hasMore: true } : { ...pushed, ...page };
  return { status: 200, json: JSON.stringify(result), wrote: pushed.acceptedOperationIds.length > 0 };
}

async function runReconcile(job: ReconcileJob, value: unknown, runStep: SyncStepRunner): Promise<SyncJobAnswer> {
  const parsed = syncReconcileRequestSchema.safeParse(value);
  if (!parsed.success) return refused(400, "invalid_request", describeIssues(parsed.error));
  if (!job.memberOf.includes(parsed.data.organizationId)) return notMember();
  const result = await runStep("read", (rows) => reconcile(rows, parsed.data, job.checkedAt));
  return { status: 200, json: JSON.stringify(result), wrote: false };
}
