// The whole sync wire format: the operation envelope with its payloads, the push
// and reconcile messages, and the version order by which the newer change wins.
// Envelope keys are camelCase; the entity records inside payloads keep the
// snake_case names of the database columns.
import { z } from "zod";
import { folderSchema, noteAttachmentSchema, noteSchema } from "./records";
import { toStoredTimestamp } from "./time";

export const syncEntityTypes = ["note", "folder", "note_attachment", "setting", "organization_vault_config"] as const;
export type SyncEntityType = (typeof syncEntityTypes)[number];
export const syncOperationTypes = ["create", "update", "delete"] as const;
export type SyncOperationType = (typeof syncOperationTypes)[number];

const nonEmpty = z.string().min(1);
const syncObject = z.record(z.string(), z.unknown());
const revision = z.number().int().min(0);

/**
 * An ISO-8601 date-time with a zone ("Z" or an offset). Accepted values are brought
 * to UTC with milliseconds and a trailing "Z", the form the database stores, so that
 * comparing stored texts compares times.
 */
export const syncTimestampSchema = z.iso.datetime({ offset: true }).transform(toStoredTimestamp);

export const cursorSchema = z.number().int().min(0);

// Payloads derive from the record schemas: every field of the record, optional unless
// the wire needs it, with the record's own checks, plus the wire's own fields (time
// stamps in any zone, revision, deletion). Titles stay lenient on the wire: a stored
// title out of bounds is repaired when it is read.
const wireFields = {
  created_at: syncTimestampSchema.optional(),
  updated_at: syncTimestampSchema,
  deleted_at: syncTimestampSchema.optional(),
  sync_revision: revision.optional(),
};

export const noteSyncPayloadSchema = z.looseObject({
  ...noteSchema.partial().shape,
  id: nonEmpty,
  title: z.string(),
  content: noteSchema.shape.content,
  settings: syncObject.optional(),
  ...wireFields,
});

export const deleteSyncPayloadSchema = z.looseObject({
  id: nonEmpty,
  updated_at: syncTimestampSchema,
  deleted_at: syncTimestampSchema,
  sync_revision: revision.optional(),
});

export const folderSyncPayloadSchema = z.looseObject({
  ...folderSchema.partial().shape,
  id: nonEmpty,
  title: z.string().optional(),
  ...wireFields,
});

export const noteAttachmentSyncPayloadSchema = z.looseObject({
  ...noteAttachmentSchema.partial().shape,
  id: nonEmpty,
  // texts as the service stores them: an attachment not yet downloaded has no path
  file_name: z.string().optional(),
  mime_type: z.string().optional(),
  relative_path: z.string().optional(),
  ...wireFields,
  storage_provider: z.string().optional(),
  bucket: z.string().optional(),
  object_key: z.string().optional(),
  etag: z.string().nullable().optional(),
  upload_status: z.enum(["pending", "ready", "failed"]).optional(),
  file_base64: z.string().optional(),
  transfer_error: z.string().optional(),
});

export const settingSyncPayloadSchema = z.looseObject({
  type: nonEmpty,
  key: nonEmpty,
  organization_id: nonEmpty,
  value: z.unknown(),
  updated_at: syncTimestampSchema,
  sync_revision: revision.optional(),
});

export const organizationVaultConfigSyncPayloadSchema = z.looseObject({
  organizationId: nonEmpty,
  kdfAlgorithm: z.string().optional(),
  kdfParams: syncObject.optional(),
  salt: z.string().optional(),
  wrappedDek: z.string().optional(),
  wrappedDekIv: z.string().optional(),
  dekVersion: z.number().int().optional(),
  vaultVersion: z.number().int().optional(),
  rotatedAt: syncTimestampSchema.nullable().optional(),
  updated_at: syncTimestampSchema,
  deleted_at: syncTimestampSchema.optional(),
  sync_revision: revision.optional(),
});

const envelopeSchema = z.object({
  id: nonEmpty,
  organizationId: nonEmpty,
  entityType: z.enum(syncEntityTypes),
  entityId: nonEmpty,
  operationType: z.enum(syncOperationTypes),
  payload: z.unknown(),
  createdAt: syncTimestampSchema,
  updatedAt: syncTimestampSchema,
});

function payloadSchemaFor(entityType: SyncEntityType, operationType: SyncOperationType): z.ZodType | null {
  switch (entityType) {
    case "note":
      return operationType === "delete" ? deleteSyncPayloadSchema : noteSyncPayloadSchema;
    case "folder":
      return folderSyncPayloadSchema;
    case "note_attachment":
      return noteAttachmentSyncPayloadSchema;
    case "setting":
      return operationType === "update" ? settingSyncPayloadSchema : null;
    case "organization_vault_config":
      return organizationVaultConfigSyncPayloadSchema;
  }
}

export type SyncPayload = Record<string, unknown>;

export interface SyncOperation {
  id: string;
  organizationId: string;
  entityType: SyncEntityType;
  entityId: string;
  operationType: SyncOperationType;
  payload: SyncPayload;
  createdAt: string;
  updatedAt: string;
}

/** The envelope with the payload checked by its entity and operation type; only envelope keys are kept. */
export const syncOperationSchema: z.ZodType<SyncOperation> = envelopeSchema.transform((operation, context) => {
  const schema = payloadSchemaFor(operation.entityType, operation.operationType);
  if (!schema) {
    context.addIssue({
      code: "custom",
      path: ["operationType"],
      message: `A ${operation.entityType} operation cannot be a ${operation.operationType}.`,
    });
    return z.NEVER;
  }
  const payload = schema.safeParse(operation.payload);
  if (!payload.success) {
    for (const issue of payload.error.issues) {
      context.addIssue({ code: "custom", path: ["payload", ...issue.path], message: issue.message });
    }
    return z.NEVER;
  }
  return { ...operation, payload: payload.data as SyncPayload };
}) as unknown as z.ZodType<SyncOperation>;

/**
 * How the device takes attachment bytes: inside pulled changes as `file_base64`
 * ("inline", what a device that does not say so gets), or through the attachment
 * content endpoint alone ("separate").
 */
export const attachmentTransferSchema = z.enum(["inline", "separate"]);
export type AttachmentTransfer = z.infer<typeof attachmentTransferSchema>;

export const syncPushRequestSchema = z.object({
  organizationId: nonEmpty,
  deviceId: nonEmpty,
  cursor: cursorSchema.default(0),
  operations: z.array(syncOperationSchema).default([]),
  attachmentTransfer: attachmentTransferSchema.optional(),
});
export type SyncPushRequest = z.infer<typeof syncPushRequestSchema>;

export const rejectedOperationSchema = z.object({
  operationId: nonEmpty,
  code: nonEmpty,
  message: nonEmpty,
});
export type RejectedOperation = z.infer<typeof rejectedOperationSchema>;

export const pulledChangeSchema = z.object({
  cursor: cursorSchema,
  operation: syncOperationSchema,
});
export type PulledChange = z.infer<typeof pulledChangeSchema>;

export const syncPushResponseSchema = z.object({
  acceptedOperationIds: z.array(nonEmpty).default([]),
  rejectedOperations: z.array(rejectedOperationSchema).default([]),
  pulledChanges: z.array(pulledChangeSchema).default([]),
  nextCursor: cursorSchema.default(0),
  hasMore: z.boolean().default(false),
});
export type SyncPushResponse = z.infer<typeof syncPushResponseSchema>;

/** Rejection codes that settle an operation: it leaves the queue. */
export const settledRejectionCodes = ["stale_operation", "setting_delete_not_supported"] as const;

const snapshotSchema = z.object({
  ids: z.array(nonEmpty).default([]),
  deletedIds: z.array(nonEmpty).default([]),
});
export type SyncSnapshot = z.infer<typeof snapshotSchema>;

export const syncSnapshotsSchema = z.strictObject({
  note: snapshotSchema,
  folder: snapshotSchema,
  note_attachment: snapshotSchema,
  setting: snapshotSchema,
  organization_vault_config: snapshotSchema,
});
export type SyncSnapshots = z.infer<typeof syncSnapshotsSchema>;

export const syncReconcileRequestSchema = z.object({
  organizationId: nonEmpty,
  deviceId: nonEmpty,
  snapshots: syncSnapshotsSchema,
  attachmentTransfer: attachmentTransferSchema.optional(),
});

/** The content endpoint's answer to an attachment larger than the service keeps. */
export const attachmentTooLargeSchema = z.object({
  error: z.literal("attachment_too_large"),
  max_bytes: z.number().int().positive(),
});
export type SyncReconcileRequest = z.infer<typeof syncReconcileRequestSchema>;

export const syncReconcileResponseSchema = z.object({
  missingOnCloud: syncSnapshotsSchema,
  missingOnLocal: z.array(syncOperationSchema).default([]),
  checkedAt: syncTimestampSchema,
});
export type SyncReconcileResponse = z.infer<typeof syncReconcileResponseSchema>;

export interface SyncVersion {
  updatedAt: string;
  revision?: number | null;
  tieBreaker?: string | null;
}

/** -1 when a is older than b, 1 when newer, 0 when the same version. */
export function compareSyncVersions(a: SyncVersion, b: SyncVersion): -1 | 0 | 1 {
  const timeA = Date.parse(a.updatedAt);
  const timeB = Date.parse(b.updatedAt);
  const parsedA = !Number.isNaN(timeA);
  const parsedB = !Number.isNaN(timeB);
  if (parsedA && !parsedB) return 1;
  if (!parsedA && parsedB) return -1;
  if (parsedA && parsedB && timeA !== timeB) return timeA > timeB ? 1 : -1;
  const revisionA = a.revision ?? 0;
  const revisionB = b.revision ?? 0;
  if (revisionA !== revisionB) return revisionA > revisionB ? 1 : -1;
  const tieA = a.tieBreaker ?? "";
  const tieB = b.tieBreaker ?? "";
  if (tieA === tieB) return 0;
  return tieA > tieB ? 1 : -1;
}

/** The size of a value as UTF-8 encoded JSON. */
export function encodedJsonSize(value: unknown): number {
  return new TextEncoder().encode(JSON.stringify(value ?? null)).length;
}

/**
 * Splits items, in order, into batches of at most `maxCount` items and about
 * `maxBytes` of encoded JSON; an item larger than `maxBytes` is a batch alone.
 */
export function boundedBatches<T>(items: T[], limits: { maxBytes: number; maxCount?: number }): T[][] {
  const batches: T[][] = [];
  let current: T[] = [];
  let size = 0;
  for (const item of items) {
    const length = encodedJsonSize(item) + 1;
    const full = current.length >= (limits.maxCount ?? Number.POSITIVE_INFINITY) || size + length > limits.maxBytes;
    if (current.length > 0 && full) {
      batches.push(current);
      current = [];
      size = 0;
    }
    current.push(item);
    size += length;
  }
  if (current.length > 0) batches.push(current);
  return batches;
}
