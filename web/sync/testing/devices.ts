// Devices of one user against the real web service on loopback, for tests and
// benchmarks. Each device has its own database and attachment files; `switchTo`
// makes one the window's (the store reads one database at a time).
import { openHostDatabase } from "@/lib/sql";
import { setDatabase } from "@/store/database";
import { resetNoteSearchIndexState } from "@/store/search";
import { createSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import { me, signedIn, startService, type RunningService } from "../../../service/test/harness";
import { runCloudSync, type SyncRunDeps, type SyncRunInput } from "../sync-runs";

export interface Device {
  name: string;
  host: SqliteHost;
  files: Map<string, Uint8Array>;
  deps: SyncRunDeps;
  input: SyncRunInput;
}

export interface SyncTestService {
  service: RunningService;
  orgId: string;
  token: string;
  /** Makes a device with a fresh database, and makes it the window's. */
  device(name: string, overrides?: Partial<SyncRunDeps>, options?: { file?: string }): Promise<Device>;
  /** Closes the devices made so far. */
  closeDevices(): void;
  stop(): Promise<void>;
}

const paths = { sync: "/api/native/sync", reconcile: "/api/native/sync/reconcile", content: "/api/native/attachments/content" } as const;

export async function switchTo(device: Device): Promise<void> {
  setDatabase(await openHostDatabase(device.host.invoke));
  resetNoteSearchIndexState();
}

/** One sync run of the device, made the window's first. */
export async function syncDevice(device: Device) {
  await switchTo(device);
  return runCloudSync(device.input, device.deps);
}

/** Operations waiting in the device's sync queue. */
export function queuedOperations(device: Device): number {
  return (device.host.rows("SELECT COUNT(*) AS n FROM sync_operations")[0] as { n: number }).n;
}

/** Sync runs until the device's queue is empty; answers how many it took. Throws when a run accepts nothing. */
export async function pushQueued(device: Device): Promise<number> {
  let runs = 0;
  while (queuedOperations(device) > 0) {
    const result = await syncDevice(device);
    runs += 1;
    if (result.status !== "success" || result.acceptedCount === 0) throw new Error(`Push stalled: ${JSON.stringify(result)}`);
  }
  return runs;
}

/** Sync runs until one pulls nothing; answers how many runs and changes. */
export async function pullAll(device: Device): Promise<{ runs: number; pulled: number }> {
  let runs = 0;
  let pulled = 0;
  for (;;) {
    const result = await syncDevice(device);
    runs += 1;
    if (result.status !== "success") throw new Error(`Pull failed: ${JSON.stringify(result)}`);
    pulled += result.pulledCount;
    if (result.pulledCount === 0) return { runs, pulled };
  }
}

export async function startSyncTestService(
  options: { testControl?: boolean; email?: string; dataDir?: string } = {},
): Promise<SyncTestService> {
  const service = await startService({ testControl: options.testControl, dataDir: options.dataDir });
  const email = options.email ?? "two-devices@example.org";
  const tokens = await signedIn(service.origin, { email, name: "Two Devices" });
  const token = tokens.access_token as string;
  const orgId = (await me(service.origin, token)).body.activeOrganizationId as string;
  const devices: Device[] = [];

  const realDeps = (files: Map<string, Uint8Array>, overrides: Partial<SyncRunDeps>): SyncRunDeps => ({
    isOnline: () => true,
    isBackendBlocked: () => false,
    sessionOrganizationIds: async () => [orgId],
    getAccessToken: async () => token,
    renewAccessToken: async () => token,
    post: (endpoint, body, accessToken) =>
      fetch(`${service.origin}${paths[endpoint]}`, {
        method: "POST",
        headers: { authorization: `Bearer ${accessToken}`, "content-type": "application/json" },
        body: JSON.stringify(body),
      }),
    putAttachmentContent: (organizationId, attachmentId, bytes, accessToken) =>
      fetch(`${service.origin}${paths.content}?${new URLSearchParams({ orgId: organizationId, attachmentId })}`, {
        method: "PUT",
        headers: { authorization: `Bearer ${accessToken}`, "content-type": "application/octet-stream" },
        body: bytes as Uint8Array<ArrayBuffer>,
      }),
    getAttachmentContent: (organizationId, attachmentId, accessToken) =>
      fetch(`${service.origin}${paths.content}?${new URLSearchParams({ orgId: organizationId, attachmentId })}`, {
        headers: { authorization: `Bearer ${accessToken}` },
      }),
    readAttachmentFile: async (path) => {
      const bytes = files.get(path);
      if (!bytes) throw new Error(`No such file: ${path}`);
      return bytes;
    },
    sleep: async () => {},
    now: () => Date.now(),
    apply: { writeAttachmentBytes: async (path, bytes) => void files.set(path, bytes) },
    ...overrides,
  });

  return {
    service,
    orgId,
    token,
    async device(name, overrides = {}, options = {}) {
      const host = createSqliteHost(options.file);
      // As the host opens its database.
      if (options.file) host.sqlite.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
      const files = new Map<string, Uint8Array>();
      const input = { enabled: true, organizationId: orgId, deviceId: `${name}-${Math.random()}` };
      const made: Device = { name, host, files, deps: realDeps(files, overrides), input };
      devices.push(made);
      await switchTo(made);
      return made;
    },
    closeDevices() {
      for (const device of devices.splice(0)) device.host.close();
    },
    stop: () => service.stop(),
  };
}
