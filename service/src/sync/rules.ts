// How the service applies pushed operations and answers pulls, written against
// a small row interface (SyncRows) that a storage implementation runs inside one
// transaction per push. The rules:
// - each operation is applied once: a repeated id is acknowledged, not applied;
// - an operation older than the stored version (by compareSyncVersions) is
//   rejected as stale; settings cannot be deleted;
// - every applied operation raises the entity's revision and is appended to the
//   organisation's change log, whose increasing cursor the devices pull from;
// - a note delete cascades to the note's attachments; attachment bytes that
//   arrive with an operation, or were uploaded on their own before it, are kept
//   and the record marked ready.
import {
  compareSyncVersions,
  type AttachmentTransfer,
  syncOperationSchema,
  type RejectedOperation,
  type SyncEntityType,
  type SyncOperation,
  type SyncPayload,
} from "../../../web/sync/protocol";

export interface StoredEntity {
  organizationId: string;
  entityType: SyncEntityType;
  entityId: string;
  payload: SyncPayload;
  updatedAt: string;
  revision: number;
  deleted: boolean;
}

export interface LogEntry {
  cursor: number;
  deviceId: string;
  operation: SyncOperation;
}

/** Row access for one organisation's sync data; a push runs all its calls in one transaction. */
export interface SyncRows {
  getEntity(organizationId: string, entityType: SyncEntityType, entityId: string): StoredEntity | null;
  putEntity(entity: StoredEntity): void;
  listEntities(organizationId: string, entityType: SyncEntityType): StoredEntity[];
  /** The attachments of one note that are not deleted. */
  liveAttachmentsOf(organizationId: string, noteId: string): StoredEntity[];
  appendLog(organizationId: string, deviceId: string, operation: SyncOperation): number;
  /** Entries after the cursor, in cursor order, at most `limit`. */
  readLog(organizationId: string, afterCursor: number, limit: number): LogEntry[];
  isApplied(organizationId: string, operationId: string): boolean;
  markApplied(organizationId: string, operationId: string): void;
  putAttachmentBytes(organizationId: string, attachmentId: string, bytes: Buffer): void;
  getAttachmentBytes(organizationId: string, attachmentId: string): Buffer | null;
  /** How many bytes are held for the attachment; null when none are. */
  attachmentSize(organizationId: string, attachmentId: string): number | null;
}

/**
 * Attachment bytes written and read a chunk at a time, outside the sync
 * transactions: an upload becomes the attachment's bytes only when committed.
 */
export interface AttachmentContents {
  beginUpload(): string;
  appendChunk(uploadId: string, seq: number, bytes: Buffer): void;
  commitUpload(organizationId: string, attachmentId: string, uploadId: string, size: number): void;
  abortUpload(uploadId: string): void;
  size(organizationId: string, attachmentId: string): number | null;
  chunks(organizationId: string, attachmentId: string): Iterable<Buffer>;
}

/** Where the service keeps an attachment's bytes, as named in the record's `object_key`. */
export function attachmentObjectKey(organizationId: string, attachmentId: string): string {
  return `organizations/${organizationId}/attachments/${attachmentId}`;
}

/** The log's device for changes the service makes itself (cascades): every device pulls them. */
export const SERVICE_DEVICE_ID = "service";

export interface PushOutcome {
  acceptedOperationIds: string[];
  rejectedOperations: RejectedOperation[];
}

const nonEmptyText = (value: unknown): value is string => typeof value === "string" && value.trim() !== "";

function versionOf(payload: SyncPayload, fallbackUpdatedAt: string) {
  return {
    updatedAt: typeof payload.updated_at === "string" ? payload.updated_at : fallbackUpdatedAt,
    revision: typeof payload.sync_revision === "number" ? payload.sync_revision : 0,
  };
}

function firstIssue(error: { issues: { path: PropertyKey[]; message: string }[] }): string {
  const issue = error.issues[0];
  if (!issue) return "The operation is invalid.";
  const field = issue.path.map(String).join(".");
  return field ? `Invalid ${field}: ${issue.message}` : issue.message;
}

export function applyPush(
  rows: SyncRows,
  request: { organizationId: string; deviceId: string; operations: unknown[] },
  /** Test control: operations to refuse with the given code, whatever they hold. */
  forcedRejections: ReadonlyMap<string, string> = new Map(),
): PushOutcome {
  const outcome: PushOutcome = { acceptedOperationIds: [], rejectedOperations: [] };
  for (const raw of request.operations) {
    const rawRecord = (raw ?? {}) as Record<string, unknown>;
    const operationId = nonEmptyText(rawRecord.id) ? rawRecord.id : null;
    if (operationId === null) continue; // nothing to answer it by
    const reject = (code: string, message: string) => outcome.rejectedOperations.push({ operationId, code, message });
    const forced = forcedRejections.get(operationId);
    if (forced !== undefined) {
      reject(forced, "Rejected by the test control.");
      continue;
    }

    if (rawRecord.entityType === "setting" && rawRecord.operationType === "delete") {
      reject("setting_delete_not_supported", "Settings cannot be deleted.");
      continue;
    }
    const parsed = syncOperationSchema.safeParse(raw);
    if (!parsed.success) {
      reject("invalid_operation", firstIssue(parsed.error));
      continue;
    }
    const operation = parsed.data;
    if (operation.organizationId !== request.organizationId) {
      reject("organization_mismatch", "The operation belongs to another organization.");
      continue;
    }
    if (rows.isApplied(request.organizationId, operation.id)) {
      outcome.acceptedOperationIds.push(operation.id);
      continue;
    }
    const stored = rows.getEntity(operation.organizationId, operation.entityType, operation.entityId);
    const incoming = versionOf(operation.payload, operation.updatedAt);
    if (stored && compareSyncVersions(incoming, { updatedAt: stored.updatedAt, revision: stored.revision }) < 0) {
      reject("stale_operation", "A newer version of this record is stored.");
      continue;
    }
    applyOperation(rows, request.deviceId, operation, stored);
    rows.markApplied(request.organizationId, operation.id);
    outcome.acceptedOperationIds.push(operation.id);
  }
  return outcome;
}

function applyOperation(rows: SyncRows, deviceId: string, operation: SyncOperation, stored: StoredEntity | null): void {
  const isDelete = operation.operationType === "delete";
  let payload: SyncPayload =
    isDelete && stored
      ? { ...stored.payload, deleted_at: operation.payload.deleted_at ?? operation.updatedAt, updated_at: operation.payload.updated_at }
      : { ...operation.payload };

  if (operation.entityType === "note_attachment") payload = keepAttachmentBytes(rows, operation, payload, stored);

  const revision = (stored?.revision ?? 0) + 1;
  payload.sync_revision = revision;
  const updatedAt = typeof payload.updated_at === "string" ? payload.updated_at : operation.updatedAt;
  const deleted = isDelete || nonEmptyText(payload.deleted_at);
  rows.putEntity({
    organizationId: operation.organizationId,
    entityType: operation.entityType,
    entityId: operation.entityId,
    payload,
    updatedAt,
    revision,
    deleted,
  });
  rows.appendLog(operation.organizationId, deviceId, { ...operation, payload });

  if (operation.entityType === "note" && deleted) cascadeNoteDelete(rows, operation, payload);
}

function keepAttachmentBytes(rows: SyncRows, operation: SyncOperation, payload: SyncPayload, stored: StoredEntity | null): SyncPayload {
  const { file_base64: fileBase64, transfer_error: _transferError, ...rest } = payload;
  const next: SyncPayload = { ...rest };
  if (typeof fileBase64 === "string" && fileBase64 !== "") {
    rows.putAttachmentBytes(operation.organizationId, operation.entityId, Buffer.from(fileBase64, "base64"));
    next.object_key = attachmentObjectKey(operation.organizationId, operation.entityId);
    next.upload_status = "ready";
    next.storage_provider = "service";
  } else if (!nonEmptyText(next.object_key) && rows.attachmentSize(operation.organizationId, operation.entityId) !== null) {
    // The bytes came through their own upload, before the record.
    next.object_key = attachmentObjectKey(operation.organizationId, operation.entityId);
    next.upload_status = "ready";
    next.storage_provider = "service";
  } else if (stored && nonEmptyText(stored.payload.object_key) && !nonEmptyText(next.object_key)) {
    // A change of the record alone (a rename) keeps the bytes already held.
    next.object_key = stored.payload.object_key;
    next.upload_status = stored.payload.upload_status;
    next.storage_provider = stored.payload.storage_provider;
  }
  return next;
}

function cascadeNoteDelete(rows: SyncRows, operation: SyncOperation, notePayload: SyncPayload): void {
  const deletedAt = typeof notePayload.deleted_at === "string" ? notePayload.deleted_at : operation.updatedAt;
  const updatedAt = typeof notePayload.updated_at === "string" ? notePayload.updated_at : operation.updatedAt;
  for (const attachment of rows.liveAttachmentsOf(operation.organizationId, operation.entityId)) {
    const revision = attachment.revision + 1;
    const payload = { ...attachment.payload, deleted_at: deletedAt, updated_at: updatedAt, sync_revision: revision };
    rows.putEntity({ ...attachment, payload, updatedAt, revision, deleted: true });
    rows.appendLog(operation.organizationId, SERVICE_DEVICE_ID, {
      id: `${operation.id}:cascade:${attachment.entityId}`,
      organizationId: operation.organizationId,
      entityType: "note_attachment",
      entityId: attachment.entityId,
      operationType: "delete",
      payload,
      createdAt: operation.createdAt,
      updatedAt,
    });
  }
}

const ENTITY_RANK: Record<SyncEntityType, number> = {
  setting: 0,
  organization_vault_config: 0,
  folder: 1,
  note: 2,
  note_attachment: 3,
};

/**
 * Orders one page of changes so that parents come before children: settings,
 * then folders (a parent folder before its subfolders), notes, attachments.
 * Changes of one kind keep their log order otherwise.
 */
export function parentsFirst(entries: LogEntry[]): LogEntry[] {
  const byRank = [...entries].sort((a, b) => ENTITY_RANK[a.operation.entityType] - ENTITY_RANK[b.operation.entityType]);
  const folders = byRank.filter((e) => e.operation.entityType === "folder");
  if (folders.length < 2) return byRank;
  const ids = new Set(folders.map((e) => e.operation.entityId));
  const placed = new Set<string>();
  const ordered: LogEntry[] = [];
  let remaining = folders;
  while (remaining.length > 0) {
    const ready = remaining.filter((e) => {
      const parent = e.operation.payload.parent_folder_id;
      return typeof parent !== "string" || !ids.has(parent) || placed.has(parent) || parent === e.operation.entityId;
    });
    // A cycle among the page's folders: keep the rest in log order.
    const next = ready.length > 0 ? ready : remaining;
    for (const e of next) {
      ordered.push(e);
      placed.add(e.operation.entityId);
    }
    remaining = remaining.filter((e) => !next.includes(e));
  }
  return [
    ...byRank.filter((e) => ENTITY_RANK[e.operation.entityType] < 1),
    ...ordered,
    ...byRank.filter((e) => ENTITY_RANK[e.operation.entityType] > 1),
  ];
}

/** Largest attachment whose bytes travel inside a pulled change; larger ones are fetched through the resolver. */
export const INLINE_ATTACHMENT_BYTES = 8 * 1024 * 1024;

export interface PullPage {
  pulledChanges: { cursor: number; operation: SyncOperation }[];
  nextCursor: number;
  hasMore: boolean;
}

/** Other devices' changes after the cursor, one page of the log at a time. */
export function pullChanges(
  rows: SyncRows,
  request: { organizationId: string; deviceId: string; cursor: number; attachmentTransfer?: AttachmentTransfer },
  pageSize: number,
): PullPage {
  const entries = rows.readLog(request.organizationId, request.cursor, pageSize + 1);
  const page = entries.slice(0, pageSize);
  const hasMore = entries.length > pageSize;
  const nextCursor = page.length > 0 ? page[page.length - 1]!.cursor : request.cursor;
  const theirs = page.filter((e) => e.deviceId !== request.deviceId);
  const pulledChanges = parentsFirst(theirs).map((entry) => ({
    cursor: entry.cursor,
    operation: withInlineBytes(rows, entry.operation, request.attachmentTransfer),
  }));
  return { pulledChanges, nextCursor, hasMore };
}

function withInlineBytes(rows: SyncRows, operation: SyncOperation, transfer: AttachmentTransfer = "inline"): SyncOperation {
  if (transfer === "separate" || operation.entityType !== "note_attachment" || operation.operationType === "delete") return operation;
  const size = rows.attachmentSize(operation.organizationId, operation.entityId);
  if (size === null || size > INLINE_ATTACHMENT_BYTES) return operation;
  const bytes = rows.getAttachmentBytes(operation.organizationId, operation.entityId);
  if (!bytes) return operation;
  return { ...operation, payload: { ...operation.payload, file_base64: bytes.toString("base64") } };
}

export type SnapshotLists = Record<SyncEntityType, { ids: string[]; deletedIds: string[] }>;

/**
 * What each side lacks: local live ids the service has never seen, local
 * deletes of records the service still holds live, and the service's live
 * records that the device lists neither as live nor as deleted.
 */
export function reconcile(
  rows: SyncRows,
  request: { organizationId: string; snapshots: SnapshotLists; attachmentTransfer?: AttachmentTransfer },
  now: string,
): { missingOnCloud: SnapshotLists; missingOnLocal: SyncOperation[]; checkedAt: string } {
  const missingOnCloud = {} as SnapshotLists;
  const missingOnLocal: SyncOperation[] = [];
  for (const entityType of Object.keys(request.snapshots) as SyncEntityType[]) {
    const local = request.snapshots[entityType];
    const service = new Map(rows.listEntities(request.organizationId, entityType).map((e) => [e.entityId, e]));
    missingOnCloud[entityType] = {
      ids: local.ids.filter((id) => !service.has(id)),
      deletedIds: local.deletedIds.filter((id) => {
        const entity = service.get(id);
        return entity !== undefined && !entity.deleted;
      }),
    };
    const known = new Set([...local.ids, ...local.deletedIds]);
    for (const entity of service.values()) {
      if (entity.deleted || known.has(entity.entityId)) continue;
      const operationType = entityType === "setting" ? "update" : "create";
      missingOnLocal.push(
        withInlineBytes(
          rows,
          {
            id: `reconcile:${entityType}:${entity.entityId}:${entity.revision}`,
            organizationId: request.organizationId,
            entityType,
            entityId: entity.entityId,
            operationType,
            payload: entity.payload,
            createdAt: entity.updatedAt,
            updatedAt: entity.updatedAt,
          },
          request.attachmentTransfer,
        ),
      );
    }
  }
  const ordered = parentsFirst(missingOnLocal.map((operation) => ({ cursor: 0, deviceId: "", operation }))).map((e) => e.operation);
  return { missingOnCloud, missingOnLocal: ordered, checkedAt: now };
}
