// The outgoing sync queue (table sync_operations). A new operation is merged with
// its entity's newest queued operation, so the queue holds what the service must
// learn rather than the history of edits.
import { getDatabase, type SqlRow, type SqlStatement } from "./database";
import { newId } from "@/lib/ids";
import { nowIso } from "./time";
import {
  syncEntityTypes,
  syncOperationSchema,
  syncOperationTypes,
  type SyncEntityType,
  type SyncOperation,
  type SyncOperationType,
  type SyncPayload,
} from "./sync-protocol";

export const SYNC_OPERATION_ENQUEUED_EVENT = "pennova:sync-operation-enqueued";
export const MAX_ERROR_LENGTH = 1000;
export const DEFAULT_PENDING_LIMIT = 100;
export const MAX_PENDING_LIMIT = 500;

export interface EnqueueSyncOperationInput {
  organizationId: string;
  entityType: SyncEntityType;
  entityId: string;
  operationType: SyncOperationType;
  payload: SyncPayload;
  updatedAt?: string;
}

export interface QueuedVersion {
  operationType: SyncOperationType;
  payload: SyncPayload;
  updatedAt: string;
}

/** The sync_state key that holds the folder of a pulled note whose folder is not on this device yet. */
export const PENDING_FOLDER_KEY_PREFIX = "pending_folder:";

/** The sync_state key that marks a queued operation as sent and not yet acknowledged. */
export const IN_FLIGHT_KEY_PREFIX = "in_flight:";

export interface CoalescedOperation extends QueuedVersion {
  action: "insert" | "update" | "drop";
}

/** What a queue row held when it was read, as stored; an acknowledgement matches on it. */
export interface QueuedRowVersion {
  operationType: SyncOperationType;
  updatedAt: string;
  payloadJson: string;
}

/** A queued operation as read from the queue. */
export interface PendingSyncOperation extends SyncOperation {
  retryCount: number;
  lastError: string | null;
  queued: QueuedRowVersion;
}

/**
 * Merge of the entity's newest queued operation with an incoming one. An operation
 * already sent (`inFlight`) is never changed: the service knows it by its id and
 * would acknowledge a changed copy without applying it, so the incoming one is
 * queued beside it (a delete after a create in flight included).
 */
export function coalesceSyncOperation(input: {
  existing: (QueuedVersion & { inFlight?: boolean }) | null;
  incoming: QueuedVersion;
}): CoalescedOperation {
  const { existing, incoming } = input;
  const keep = (operationType: SyncOperationType, action: CoalescedOperation["action"]): CoalescedOperation => ({
    action,
    operationType,
    payload: incoming.payload,
    updatedAt: incoming.updatedAt,
  });
  if (!existing || existing.inFlight) return keep(incoming.operationType, "insert");
  if (existing.operationType === "create" && incoming.operationType === "delete") return keep("delete", "drop");
  if (existing.operationType === "create" && incoming.operationType === "update") return keep("create", "update");
  if (incoming.operationType === "delete") return keep("delete", "update");
  if (existing.operationType === "delete") return keep("update", "update");
  return keep(incoming.operationType, "update");
}

/** Tells this window's sync runner that the queue changed. */
export function emitSyncOperationEnqueued(organizationId: string): void {
  if (typeof window === "undefined" || typeof window.dispatchEvent !== "function") return;
  window.dispatchEvent(new CustomEvent(SYNC_OPERATION_ENQUEUED_EVENT, { detail: { organizationId } }));
}

// A live attachment record carries deleted_at null; the wire format has no null there.
function queuedPayload(entityType: SyncEntityType, payload: SyncPayload): SyncPayload {
  if (entityType === "note_attachment" && payload.deleted_at === null) {
    const { deleted_at: _dropped, ...rest } = payload;
    return rest;
  }
  return payload;
}

// The entity's newest queued row ("+created_at": sort the entity's few rows rather than
// walk the organisation's whole queue in time order to find them).
const NEWEST_QUEUED = `(SELECT id FROM sync_operations
    WHERE organization_id = $1 AND entity_type = $2 AND entity_id = $3
    ORDER BY +created_at DESC, rowid DESC LIMIT 1)`;

// Whether the queue row `column` names was sent and is waiting for its acknowledgement.
const inFlight = (column: string, organization: string) =>
  `EXISTS (SELECT 1 FROM sync_state WHERE organization_id = ${organization} AND key = '${IN_FLIGHT_KEY_PREFIX}' || ${column})`;

/**
 * The statements that queue one operation, merged in SQL with the entity's newest queued
 * operation by the rules of `coalesceSyncOperation`, so that a store write can run them
 * in the same batch (one transaction) as the rows they describe. None for the delete of
 * a setting (settings are never deleted remotely).
 */
export function syncOperationStatements(input: EnqueueSyncOperationInput): SqlStatement[] {
  if (input.entityType === "setting" && input.operationType === "delete") return [];
  const now = nowIso();
  const operation = syncOperationSchema.parse({
    id: newId("sync-op"),
    organizationId: input.organizationId,
    entityType: input.entityType,
    entityId: input.entityId,
    operationType: input.operationType,
    payload: queuedPayload(input.entityType, input.payload),
    createdAt: now,
    updatedAt: input.updatedAt ?? now,
  });
  const values = [
    input.organizationId,
    input.entityType,
    input.entityId,
    operation.operationType,
    JSON.stringify(operation.payload),
    operation.updatedAt,
    operation.id,
    now,
  ];
  const statements: SqlStatement[] = [
    // An existing row takes the merged operation (a create dropped by a delete is left to the last statement).
    {
      query: `UPDATE sync_operations
         SET operation_type = CASE
               WHEN operation_type = 'create' AND $4 = 'update' THEN 'create'
               WHEN $4 = 'delete' THEN 'delete'
               WHEN operation_type = 'delete' THEN 'update'
               ELSE $4 END,
             payload_json = $5, updated_at = $6, last_error = NULL
       WHERE id = ${NEWEST_QUEUED} AND NOT ${inFlight("id", "$1")}
         AND NOT (operation_type = 'create' AND $4 = 'delete')`,
      values,
    },
    // With no row for the entity, or only one already sent, the operation is queued as it came.
    {
      query: `INSERT INTO sync_operations
         (id, organization_id, entity_type, entity_id, operation_type, payload_json, created_at, updated_at, retry_count, last_error)
       SELECT $7, $1, $2, $3, $4, $5, $8, $6, 0, NULL
        WHERE NOT EXISTS (SELECT 1 FROM sync_operations AS newest
                           WHERE newest.id = ${NEWEST_QUEUED} AND NOT ${inFlight("newest.id", "$1")})`,
      values,
    },
  ];
  if (operation.operationType !== "delete") return statements;
  statements.push(
    // A delete of something the service never heard of cancels its queued create. A
    // create in flight may have reached the service: then the delete, queued above, stays.
    {
      query: `DELETE FROM sync_operations
       WHERE id = ${NEWEST_QUEUED} AND operation_type = 'create' AND $4 = 'delete'
         AND NOT ${inFlight("id", "$1")}`,
      values: values.slice(0, 4),
    },
  );
  return statements;
}

/**
 * A query of the queued operations of one record that are not sent yet and carry
 * its content (a delete does not), in SQL expressions for the organisation, the
 * entity type and the entity id (bound values or columns of an outer query).
 */
export function unsentOperationsQuery(organization: string, entityType: string, entityId: string): string {
  return `SELECT unsent.id FROM sync_operations AS unsent
     WHERE unsent.organization_id = ${organization} AND unsent.entity_type = ${entityType} AND unsent.entity_id = ${entityId}
       AND unsent.operation_type != 'delete' AND NOT ${inFlight("unsent.id", organization)}`;
}

/** Drops a record's unsent queued operations: their version lost, and its content is kept elsewhere. */
export function dropUnsentOperationsStatement(organizationId: string, entityType: SyncEntityType, entityId: string): SqlStatement {
  return {
    query: `DELETE FROM sync_operations WHERE id IN (${unsentOperationsQuery("$1", "$2", "$3")})`,
    values: [organizationId, entityType, entityId],
  };
}

export async function enqueueSyncOperation(input: EnqueueSyncOperationInput): Promise<void> {
  const statements = syncOperationStatements(input);
  if (statements.length === 0) return;
  const db = await getDatabase();
  await db.batch(statements);
  emitSyncOperationEnqueued(input.organizationId);
}

function clampLimit(limit: number | undefined, fallback: number, max: number): number {
  const value = typeof limit === "number" && Number.isFinite(limit) ? Math.trunc(limit) : fallback;
  return Math.min(Math.max(value, 1), max);
}

function parsePayloadJson(value: unknown): unknown {
  if (typeof value !== "string") return {};
  try {
    return JSON.parse(value);
  } catch {
    return {};
  }
}

function nonEmptyText(value: unknown, column: string): string {
  if (typeof value !== "string" || value === "") throw new Error(`Queued sync operation has an invalid ${column}.`);
  return value;
}

/** Reads one queue row; a row that fails its checks fails the read. */
export function readSyncOperationRow(row: SqlRow): PendingSyncOperation {
  const entityType = row.entity_type as SyncEntityType;
  const operationType = row.operation_type as SyncOperationType;
  if (!syncEntityTypes.includes(entityType)) throw new Error("Queued sync operation has an invalid entity_type.");
  if (!syncOperationTypes.includes(operationType)) throw new Error("Queued sync operation has an invalid operation_type.");
  const retryCount = row.retry_count === undefined || row.retry_count === null ? 0 : row.retry_count;
  if (typeof retryCount !== "number" || !Number.isInteger(retryCount) || retryCount < 0) {
    throw new Error("Queued sync operation has an invalid retry_count.");
  }
  if (row.last_error !== null && row.last_error !== undefined && typeof row.last_error !== "string") {
    throw new Error("Queued sync operation has an invalid last_error.");
  }
  const payloadJson = typeof row.payload_json === "string" ? row.payload_json : "{}";
  const operation = syncOperationSchema.parse({
    id: nonEmptyText(row.id, "id"),
    organizationId: nonEmptyText(row.organization_id, "organization_id"),
    entityType,
    entityId: nonEmptyText(row.entity_id, "entity_id"),
    operationType,
    payload: parsePayloadJson(payloadJson),
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  });
  return {
    ...operation,
    retryCount,
    lastError: (row.last_error as string | null | undefined) ?? null,
    queued: { operationType, updatedAt: String(row.updated_at), payloadJson },
  };
}

/** The organisation's queued operations, oldest first. */
export async function listPendingSyncOperations(
  organizationId: string,
  limit: number = DEFAULT_PENDING_LIMIT,
): Promise<PendingSyncOperation[]> {
  const db = await getDatabase();
  const rows = await db.select(
    `SELECT id, organization_id, entity_type, entity_id, operation_type, payload_json,
            created_at, updated_at, retry_count, last_error
       FROM sync_operations
      WHERE organization_id = $1
      ORDER BY created_at ASC, rowid ASC
      LIMIT $2`,
    [organizationId, clampLimit(limit, DEFAULT_PENDING_LIMIT, MAX_PENDING_LIMIT)],
  );
  return rows.map(readSyncOperationRow);
}

/** The sync_state key that marks a queued operation as refused on its own (by the service or for its size). */
export const REFUSED_KEY_PREFIX = "refused:";

// Oldest first, except that operations refused on their own go after all the
// others, so that what the service keeps refusing never holds back the rest.
const PUSH_ORDER = `EXISTS (SELECT 1 FROM sync_state WHERE organization_id = $1 AND key = '${REFUSED_KEY_PREFIX}' || sync_operations.id) ASC,
         created_at ASC, rowid ASC`;

/** How many operations the organisation has queued (one query, whatever the queue's length). */
export async function countPendingSyncOperations(organizationId: string): Promise<number> {
  const db = await getDatabase();
  const [row] = await db.select<{ n: number } & SqlRow>(`SELECT COUNT(*) AS n FROM sync_operations WHERE organization_id = $1`, [
    organizationId,
  ]);
  return Number(row?.n ?? 0);
}

/**
 * Marks the organisation's oldest queued operations as sent and answers them, oldest
 * first. From here on an edit of their records is queued beside them rather than
 * merged in, until the service has answered (see `acknowledgeSyncOperations`). A row
 * whose push failed stays marked: it may have reached the service all the same.
 */
export async function claimSyncOperationsForPush(
  organizationId: string,
  limit: number = DEFAULT_PENDING_LIMIT,
): Promise<PendingSyncOperation[]> {
  const db = await getDatabase();
  const count = clampLimit(limit, DEFAULT_PENDING_LIMIT, MAX_PENDING_LIMIT);
  await db.batch([
    // Marks whose rows are gone (settled by another window) are dropped first.
    ...[IN_FLIGHT_KEY_PREFIX, REFUSED_KEY_PREFIX].map((prefix) => ({
      query: `DELETE FROM sync_state
       WHERE organization_id = $1 AND substr(key, 1, ${prefix.length}) = '${prefix}'
         AND NOT EXISTS (SELECT 1 FROM sync_operations
                          WHERE organization_id = $1 AND id = substr(key, ${prefix.length + 1}))`,
      values: [organizationId],
    })),
    {
      query: `INSERT OR IGNORE INTO sync_state (organization_id, key, value, updated_at)
       SELECT organization_id, '${IN_FLIGHT_KEY_PREFIX}' || id, json_quote($2), $2
         FROM sync_operations WHERE organization_id = $1
        ORDER BY ${PUSH_ORDER} LIMIT $3`,
      values: [organizationId, nowIso(), count],
    },
  ]);
  const rows = await db.select(
    `SELECT id, organization_id, entity_type, entity_id, operation_type, payload_json,
            created_at, updated_at, retry_count, last_error
       FROM sync_operations
      WHERE organization_id = $1 AND ${inFlight("sync_operations.id", "$1")}
      ORDER BY ${PUSH_ORDER}
      LIMIT $2`,
    [organizationId, count],
  );
  return rows.map(readSyncOperationRow);
}

/** Removes queued operations by id, whatever they hold now. */
export async function deleteSyncOperations(ids: string[], organizationId: string): Promise<void> {
  if (ids.length === 0) return;
  const db = await getDatabase();
  for (const id of ids) {
    await db.execute(`DELETE FROM sync_operations WHERE id = $1 AND organization_id = $2`, [id, organizationId]);
  }
}

export type SentSyncOperation = Pick<PendingSyncOperation, "id" | "queued">;

/**
 * Acknowledges operations the service has settled. A row is removed only while it
 * still holds what was sent: an edit merged into it after it was read stays queued
 * for the next push. Answers how many rows were removed.
 */
export async function acknowledgeSyncOperations(operations: SentSyncOperation[], organizationId: string): Promise<number> {
  if (operations.length === 0) return 0;
  const db = await getDatabase();
  // One transaction for the batch: each row, then its in-flight mark once the row is gone.
  const answers = await db.batch(
    operations.flatMap((operation) => [
      {
        query: `DELETE FROM sync_operations
        WHERE id = $1 AND organization_id = $2 AND operation_type = $3 AND updated_at = $4 AND payload_json = $5`,
        values: [operation.id, organizationId, operation.queued.operationType, operation.queued.updatedAt, operation.queued.payloadJson],
      },
      {
        query: `DELETE FROM sync_state WHERE organization_id = $1 AND key IN ($2, $3)
          AND NOT EXISTS (SELECT 1 FROM sync_operations WHERE organization_id = $1 AND id = $4)`,
        values: [organizationId, `${IN_FLIGHT_KEY_PREFIX}${operation.id}`, `${REFUSED_KEY_PREFIX}${operation.id}`, operation.id],
      },
    ]),
  );
  return answers.reduce((sum, answer, index) => sum + (index % 2 === 0 ? (answer?.rowsAffected ?? 0) : 0), 0);
}

/**
 * Records why an operation did not go through. One refused on its own (`alone`:
 * the service rejected it, or it cannot be sent at all) is marked so that later
 * pushes send it after every other operation.
 */
export async function markSyncOperationFailed(input: {
  operationId: string;
  organizationId: string;
  error: string;
  alone?: boolean;
}): Promise<void> {
  const db = await getDatabase();
  const now = nowIso();
  const statements: SqlStatement[] = [
    {
      query: `UPDATE sync_operations
        SET retry_count = retry_count + 1, last_error = $1, updated_at = $2
      WHERE id = $3 AND organization_id = $4`,
      values: [String(input.error).slice(0, MAX_ERROR_LENGTH), now, input.operationId, input.organizationId],
    },
  ];
  if (input.alone) {
    statements.push({
      query: `INSERT OR IGNORE INTO sync_state (organization_id, key, value, updated_at)
        SELECT organization_id, '${REFUSED_KEY_PREFIX}' || id, json_quote($3), $3
          FROM sync_operations WHERE id = $1 AND organization_id = $2`,
      values: [input.operationId, input.organizationId, now],
    });
  }
  await db.batch(statements);
}

/** Why the entity's queued operation is not taken, when it was refused on its own; null otherwise. */
export async function queuedRefusal(organizationId: string, entityType: SyncEntityType, entityId: string): Promise<string | null> {
  const db = await getDatabase();
  const [row] = await db.select<{ last_error: string | null } & SqlRow>(
    `SELECT last_error FROM sync_operations
      WHERE organization_id = $1 AND entity_type = $2 AND entity_id = $3
        AND EXISTS (SELECT 1 FROM sync_state WHERE organization_id = $1 AND key = '${REFUSED_KEY_PREFIX}' || sync_operations.id)
      ORDER BY created_at DESC, rowid DESC LIMIT 1`,
    [organizationId, entityType, entityId],
  );
  return row?.last_error ?? null;
}

/** Whether the record has a queued operation other than `exceptId` (a later edit queued beside one sent). */
export async function hasOtherQueuedOperation(input: {
  organizationId: string;
  entityType: SyncEntityType;
  entityId: string;
  exceptId: string;
}): Promise<boolean> {
  const db = await getDatabase();
  const rows = await db.select(
    `SELECT 1 AS found FROM sync_operations
      WHERE organization_id = $1 AND entity_type = $2 AND entity_id = $3 AND id != $4 LIMIT 1`,
    [input.organizationId, input.entityType, input.entityId, input.exceptId],
  );
  return rows.length > 0;
}
