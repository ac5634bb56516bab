// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { backendFetch, isBackendBlocked, REQUEST_TIMEOUT_MS, RequestTimeoutError, resetBackendBreaker } from "@/auth/backend";
import { insertNote, updateNoteCore } from "@/store/notes-repository";
import { makeNote } from "@/store/testing/fixtures";
import { getSyncCursor } from "./sync-state";
import { runCloudSync, runCloudSyncWithRetry, type SyncRunDeps } from "./sync-runs";
import { startSyncTestService, switchTo, syncDevice, type Device, type SyncTestService } from "./testing/devices";

// Faults injected into the real web service on loopback while devices sync
// through the window's own service client (time-out and breaker included).
let ctx: SyncTestService;
let orgId: string;
const SYNC_PATH = "/api/native/sync";

beforeAll(async () => {
  ctx = await startSyncTestService({ testControl: true, email: "faults@example.org" });
  orgId = ctx.orgId;
});
afterAll(() => ctx.stop());
beforeEach(() => resetBackendBreaker());
afterEach(async () => {
  vi.useRealTimers();
  ctx.closeDevices();
  await control("DELETE", "/__test/faults");
  await control("DELETE", "/__test/sync/faults");
});

async function control(method: string, path: string, body?: unknown) {
  const response = await fetch(`${ctx.service.origin}${path}`, {
    method,
    ...(body === undefined ? {} : { headers: { "content-type": "application/json" }, body: JSON.stringify(body) }),
  });
  if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
  return response.json();
}

const fault = (spec: Record<string, unknown>) =>
  control("POST", "/__test/faults", { faults: [{ path: SYNC_PATH, method: "POST", times: 1, ...spec }] });
const appendToLog = (operations: unknown[]) => control("POST", "/__test/sync/log", { organizationId: orgId, operations });

/** A device whose requests go through the window's service client. */
async function device(name: string) {
  const made = await ctx.device(name, {
    post: (_endpoint, body, accessToken) =>
      backendFetch(`${ctx.service.origin}${SYNC_PATH}`, {
        method: "POST",
        headers: { authorization: `Bearer ${accessToken}`, "content-type": "application/json" },
        body: JSON.stringify(body),
      }),
    isBackendBlocked,
  });
  return made;
}

const queuedCount = (d: Device) => (d.host.rows("SELECT COUNT(*) AS n FROM sync_operations")[0] as { n: number }).n;

async function noteOnOtherDevice(id: string) {
  const other = await ctx.device(`reader-${id}`);
  await syncDevice(other);
  return other.host.rows(`SELECT title, content, deleted_at FROM notes WHERE id = '${id}'`);
}

describe("the service fails, then recovers", () => {
  it.each([
    ["a 503", { status: 503 }],
    ["a dropped connection", { reset: true }],
  ])("%s: nothing is lost, the cursor stays, the next run goes through", async (_, spec) => {
    const d = await device(`fault-${String(Object.keys(spec)[0])}`);
    await insertNote(orgId, makeNote({ id: `kept-${Object.keys(spec)[0]}`, title: "Kept", content: "every word" }));
    await fault(spec);
    await expect(runCloudSync(d.input, d.deps)).rejects.toThrow();
    expect(queuedCount(d)).toBe(1);
    expect(await getSyncCursor(orgId)).toBe(0);

    // A dropped connection trips the breaker: runs are skipped, not failed, until it lets go.
    if (isBackendBlocked()) {
      expect(await runCloudSync(d.input, d.deps)).toEqual({ status: "skipped", reason: "backend_unreachable" });
      resetBackendBreaker();
    }
    expect(await syncDevice(d)).toMatchObject({ status: "success", acceptedCount: 1 });
    expect(queuedCount(d)).toBe(0);
    expect(await noteOnOtherDevice(`kept-${Object.keys(spec)[0]}`)).toEqual([{ title: "Kept", content: "every word", deleted_at: null }]);
  });

  it("a retried run gets through once a single 503 has passed", async () => {
    const d = await device("retry");
    await insertNote(orgId, makeNote({ id: "retried" }));
    await fault({ status: 503 });
    const sleep = vi.fn(async () => {});
    expect(await runCloudSyncWithRetry(d.input, { ...d.deps, sleep })).toMatchObject({ status: "success", acceptedCount: 1 });
    expect(sleep.mock.calls).toEqual([[500]]);
  });

  it("a service that never answers is given up on after the time-out, and the queue waits", async () => {
    const d = await device("hang");
    await insertNote(orgId, makeNote({ id: "hung" }));
    await fault({ hang: true });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let failure: unknown = null;
    const run = runCloudSync(d.input, d.deps).catch((error: unknown) => void (failure = error));
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 1000);
    expect(failure).toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    await run;
    expect((failure as Error).cause).toBeInstanceOf(RequestTimeoutError);
    vi.useRealTimers();
    expect(queuedCount(d)).toBe(1);
    resetBackendBreaker();
    expect(await syncDevice(d)).toMatchObject({ status: "success", acceptedCount: 1 });
  });

  it("a service that claims more pages for ever does not hold the run", async () => {
    const d = await device("endless");
    await control("POST", "/__test/sync/faults", { endlessHasMore: true });
    expect(await syncDevice(d)).toMatchObject({ status: "success" });
  });

  it("an injected rejection leaves the operation queued with its reason until the service takes it", async () => {
    const d = await device("rejected");
    await insertNote(orgId, makeNote({ id: "refused-once" }));
    const [queued] = d.host.rows("SELECT id FROM sync_operations") as { id: string }[];
    await control("POST", "/__test/sync/faults", { rejections: { [queued!.id]: "quota_exceeded" } });
    expect(await syncDevice(d)).toMatchObject({ status: "success", rejectedCount: 1 });
    expect(d.host.rows("SELECT last_error FROM sync_operations")).toEqual([
      { last_error: "quota_exceeded: Rejected by the test control." },
    ]);
    await control("DELETE", "/__test/sync/faults");
    expect(await syncDevice(d)).toMatchObject({ acceptedCount: 1 });
    expect(queuedCount(d)).toBe(0);
  });
});

describe("what the change log hands out", () => {
  const op = (entityType: string, entityId: string, payload: Record<string, unknown>, organizationId = orgId) => ({
    id: `raw-${entityType}-${entityId}-${Math.random()}`,
    organizationId,
    entityType,
    entityId,
    operationType: "create",
    payload: { id: entityId, updated_at: "2026-05-01T10:00:00.000Z", created_at: "2026-05-01T10:00:00.000Z", ...payload },
    createdAt: "2026-05-01T10:00:00.000Z",
    updatedAt: "2026-05-01T10:00:00.000Z",
  });

  it("a note that arrives before its folder is kept, goes out with that folder, and is in it once the folder follows", async () => {
    const d = await device("children-first");
    await appendToLog([op("note", "orphan", { title: "Child", content: "kept", folder_id: "late-folder" })]);
    expect(await syncDevice(d)).toMatchObject({ status: "success" });
    expect(d.host.rows("SELECT folder_id FROM notes WHERE id = 'orphan'")).toEqual([{ folder_id: null }]);

    // Edited here while its folder is still missing: the push keeps the folder it chose.
    await updateNoteCore(orgId, { noteId: "orphan", title: "Child", content: "kept, and edited" });
    expect(await syncDevice(d)).toMatchObject({ status: "success", acceptedCount: 1 });

    await appendToLog([op("folder", "late-folder", { title: "Parent" })]);
    await syncDevice(d);
    expect(d.host.rows("SELECT title, content, folder_id FROM notes WHERE id = 'orphan'")).toEqual([
      { title: "Child", content: "kept, and edited", folder_id: "late-folder" },
    ]);
    expect(d.host.rows("SELECT title FROM folders WHERE id = 'late-folder'")).toEqual([{ title: "Parent" }]);
    // Another device gets the edit in its folder.
    const other = await ctx.device("children-first-reader");
    await syncDevice(other);
    expect(other.host.rows("SELECT content, folder_id FROM notes WHERE id = 'orphan'")).toEqual([
      { content: "kept, and edited", folder_id: "late-folder" },
    ]);
  });

  it("within one page a subfolder and a note listed before their parents are written after them", async () => {
    const d = await device("reordered");
    await appendToLog([
      op("note", "deep-note", { title: "Deep", content: "x", folder_id: "sub" }),
      op("folder", "sub", { title: "Sub", parent_folder_id: "top" }),
      op("folder", "top", { title: "Top" }),
    ]);
    await syncDevice(d);
    expect(d.host.rows("SELECT id, parent_folder_id FROM folders WHERE id IN ('sub', 'top') ORDER BY id")).toEqual([
      { id: "sub", parent_folder_id: "top" },
      { id: "top", parent_folder_id: null },
    ]);
    expect(d.host.rows("SELECT folder_id FROM notes WHERE id = 'deep-note'")).toEqual([{ folder_id: "sub" }]);
  });

  it("another organisation's operations in the log are dropped, and the cursor moves past them", async () => {
    const d = await device("foreign");
    const before = await getSyncCursor(orgId);
    await appendToLog([op("note", "foreign-note", { title: "Not ours", content: "" }, "org-someone-else")]);
    expect(await syncDevice(d)).toMatchObject({ status: "success" });
    expect(d.host.rows("SELECT id FROM notes WHERE id = 'foreign-note'")).toEqual([]);
    expect(await getSyncCursor(orgId)).toBeGreaterThan(before);
  });

  it.each([
    "attachments/../notes.db",
    "/home/user/.bashrc",
    "../../.config/autostart/x.desktop",
    "attachments/.hidden",
    "attachments/a/b.pdf",
    "attachments\\..\\notes.db",
  ])("an attachment whose path is %j gets a file of its own, never that path; the run goes on", async (relativePath) => {
    const d = await device("hostile");
    await insertNote(orgId, makeNote({ id: "holder" }));
    await syncDevice(d);
    const written: string[] = [];
    d.deps.apply = { writeAttachmentBytes: async (path) => void written.push(path) };
    await appendToLog([
      op("note_attachment", "evil", {
        note_id: "holder",
        file_name: "x.pdf",
        mime_type: "application/pdf",
        size_bytes: 3,
        relative_path: relativePath,
        checksum_sha256: null,
        file_base64: "AAEC",
      }),
      op("note_attachment", "fine", {
        note_id: "holder",
        file_name: "y.pdf",
        mime_type: "application/pdf",
        size_bytes: 3,
        relative_path: "attachments/fine.pdf",
        checksum_sha256: null,
        file_base64: "AAEC",
      }),
    ]);
    const cursor = await getSyncCursor(orgId);
    await switchTo(d);
    const result = await runCloudSync(d.input, d.deps as SyncRunDeps);
    expect(result).toMatchObject({ status: "success" });
    expect(written).not.toContain(relativePath);
    expect(written.sort()).toEqual(["attachments/evil.pdf", "attachments/fine.pdf"]);
    expect(d.host.rows("SELECT id, relative_path FROM note_attachments ORDER BY id")).toEqual([
      { id: "evil", relative_path: "attachments/evil.pdf" },
      { id: "fine", relative_path: "attachments/fine.pdf" },
    ]);
    expect(await getSyncCursor(orgId)).toBeGreaterThan(cursor);
  });
});
