// Per-organisation sync values (table sync_state, JSON text values), the device id
// and the device record of the last successful run.
import { getDatabase } from "@/store/database";
import { newId } from "@/lib/ids";
import { DEVICE_ORGANIZATION_ID, nowIso, resolveOrganizationId } from "@/store/time";
import { MAX_ERROR_LENGTH } from "./queue";

export const syncStateKeys = {
  cursor: "cursor",
  enabled: "enabled",
  deviceId: "device_id",
  initialBackfillCompleted: "initial_backfill_completed",
  reconcileLastRunAt: "reconcile_last_run_at",
  reconcileLastSuccessAt: "reconcile_last_success_at",
  reconcileLastError: "reconcile_last_error",
} as const;

export interface ReconcileStatus {
  lastRunAt: string | null;
  lastSuccessAt: string | null;
  lastError: string | null;
}

/** The stored JSON text of a key, or null. */
export async function readSyncState(organizationId: string, key: string): Promise<string | null> {
  const db = await getDatabase();
  const [row] = await db.select<{ value: unknown }>(`SELECT value FROM sync_state WHERE organization_id = $1 AND key = $2`, [
    organizationId,
    key,
  ]);
  return row && typeof row.value === "string" ? row.value : null;
}

export async function writeSyncState(input: { organizationId: string; key: string; value: unknown }): Promise<void> {
  const db = await getDatabase();
  await db.execute(
    `INSERT INTO sync_state (organization_id, key, value, updated_at) VALUES ($1, $2, $3, $4)
     ON CONFLICT (organization_id, key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`,
    [input.organizationId, input.key, JSON.stringify(input.value ?? null), nowIso()],
  );
}

async function readParsedSyncState(organizationId: string, key: string): Promise<unknown> {
  const text = await readSyncState(organizationId, key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isCursor(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0;
}

export async function getSyncCursor(organizationId: string): Promise<number> {
  const value = await readParsedSyncState(organizationId, syncStateKeys.cursor);
  return isCursor(value) ? value : 0;
}

export async function setSyncCursor(organizationId: string, cursor: number): Promise<void> {
  if (!isCursor(cursor)) throw new Error("The sync cursor must be an integer of 0 or more.");
  await writeSyncState({ organizationId, key: syncStateKeys.cursor, value: cursor });
}

export async function isSyncEnabled(organizationId: string): Promise<boolean> {
  return (await readParsedSyncState(organizationId, syncStateKeys.enabled)) === true;
}

export async function setSyncEnabled(organizationId: string, enabled: boolean): Promise<void> {
  await writeSyncState({ organizationId, key: syncStateKeys.enabled, value: enabled === true });
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

export async function getReconcileStatus(organizationId: string): Promise<ReconcileStatus> {
  const organization = resolveOrganizationId(organizationId);
  const [lastRunAt, lastSuccessAt, lastError] = await Promise.all([
    readParsedSyncState(organization, syncStateKeys.reconcileLastRunAt),
    readParsedSyncState(organization, syncStateKeys.reconcileLastSuccessAt),
    readParsedSyncState(organization, syncStateKeys.reconcileLastError),
  ]);
  return { lastRunAt: textOrNull(lastRunAt), lastSuccessAt: textOrNull(lastSuccessAt), lastError: textOrNull(lastError) };
}

async function writeReconcileValues(organizationId: string, values: [string, unknown][]): Promise<void> {
  const organization = resolveOrganizationId(organizationId);
  for (const [key, value] of values) await writeSyncState({ organizationId: organization, key, value });
}

export async function markReconcileStarted(organizationId: string, runAt: string = nowIso()): Promise<void> {
  await writeReconcileValues(organizationId, [
    [syncStateKeys.reconcileLastRunAt, runAt],
    [syncStateKeys.reconcileLastError, null],
  ]);
}

export async function markReconcileSucceeded(organizationId: string, input: { runAt: string; successAt?: string }): Promise<void> {
  await writeReconcileValues(organizationId, [
    [syncStateKeys.reconcileLastRunAt, input.runAt],
    [syncStateKeys.reconcileLastSuccessAt, input.successAt ?? input.runAt],
    [syncStateKeys.reconcileLastError, null],
  ]);
}

export async function markReconcileFailed(organizationId: string, input: { runAt: string; error: string }): Promise<void> {
  await writeReconcileValues(organizationId, [
    [syncStateKeys.reconcileLastRunAt, input.runAt],
    [syncStateKeys.reconcileLastError, String(input.error).slice(0, MAX_ERROR_LENGTH)],
  ]);
}

/** This installation's device id, made and stored on first use. */
export async function getOrCreateDeviceId(): Promise<string> {
  const stored = await readParsedSyncState(DEVICE_ORGANIZATION_ID, syncStateKeys.deviceId);
  if (typeof stored === "string" && stored !== "") return stored;
  const deviceId = newId("device");
  await writeSyncState({ organizationId: DEVICE_ORGANIZATION_ID, key: syncStateKeys.deviceId, value: deviceId });
  return deviceId;
}

export async function upsertSyncDevice(input: { id: string; name: string; platform: string }): Promise<void> {
  const db = await getDatabase();
  const now = nowIso();
  await db.execute(
    `INSERT INTO sync_devices (id, name, platform, created_at, updated_at) VALUES ($1, $2, $3, $4, $5)
     ON CONFLICT (id) DO UPDATE SET name = excluded.name, platform = excluded.platform, updated_at = excluded.updated_at`,
    [input.id, input.name, input.platform, now, now],
  );
}
