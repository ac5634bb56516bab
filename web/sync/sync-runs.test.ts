// @vitest-environment node
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { insertNoteAttachment } from "@/store/attachments-repository";
import { insertFolder, insertNote, removeNote, updateNoteCore } from "@/store/notes-repository";
import { makeAttachment, makeFolder, makeNote } from "@/store/testing/fixtures";
import { getSyncCursor } from "./sync-state";
import { runCloudReconcile, runCloudSync, runCloudSyncWithRetry, type SyncRunDeps, type SyncRunInput } from "./sync-runs";
import { startSyncTestService, switchTo, syncDevice as sync, type Device, type SyncTestService } from "./testing/devices";

// Two devices of one user against the real web service on loopback.
let ctx: SyncTestService;
let orgId: string;
let token: string;

beforeAll(async () => {
  ctx = await startSyncTestService();
  ({ orgId, token } = ctx);
});
afterAll(() => ctx.stop());
afterEach(() => ctx.closeDevices());

const device = (name: string, overrides: Partial<SyncRunDeps> = {}) => ctx.device(name, overrides);

describe("two devices against the service", () => {
  it("notes, folders and attachments with their bytes converge; edits and deletes follow", async () => {
    const a = await device("a");
    await insertFolder(orgId, makeFolder({ id: "f1", title: "Projects" }));
    await insertNote(orgId, makeNote({ id: "n1", title: "Plan", content: "first words", folder_id: "f1" }));
    await insertNoteAttachment(orgId, makeAttachment({ id: "a1", note_id: "n1", relative_path: "attachments/a1.pdf" }));
    a.files.set("attachments/a1.pdf", new Uint8Array([37, 80, 68, 70]));
    const pushed = await sync(a);
    expect(pushed).toMatchObject({ status: "success", pushedCount: 3, acceptedCount: 3, rejectedCount: 0 });
    expect(a.host.rows("SELECT COUNT(*) AS n FROM sync_operations")).toEqual([{ n: 0 }]);

    const b = await device("b");
    expect(await sync(b)).toMatchObject({ status: "success", pulledCount: 3 });
    expect(b.host.rows("SELECT title, content, folder_id FROM notes")).toEqual([
      { title: "Plan", content: "first words", folder_id: "f1" },
    ]);
    expect(b.host.rows("SELECT relative_path FROM note_attachments")).toEqual([{ relative_path: "attachments/a1.pdf" }]);
    expect([...b.files.get("attachments/a1.pdf")!]).toEqual([37, 80, 68, 70]);
    expect(await getSyncCursor(orgId)).toBeGreaterThan(0);

    await updateNoteCore(orgId, { noteId: "n1", title: "Plan", content: "edited on b" });
    await sync(b);
    expect(await sync(a)).toMatchObject({ pulledCount: 1 });
    expect(a.host.rows("SELECT content FROM notes WHERE id = 'n1'")).toEqual([{ content: "edited on b" }]);

    await switchTo(a);
    await removeNote(orgId, "n1");
    await sync(a);
    await sync(b);
    const [gone] = b.host.rows("SELECT content, deleted_at FROM notes WHERE id = 'n1'");
    expect(gone).toMatchObject({ content: "edited on b" });
    expect(gone!.deleted_at).not.toBeNull();
  });

  it("a note deleted while its create is in flight is deleted on the service too", async () => {
    // The service stores the create, but its answer never arrives (the connection drops).
    const a = await device("inflight");
    const realPost = a.deps.post;
    a.deps.post = async (endpoint, body, accessToken) => {
      await realPost(endpoint, body, accessToken);
      throw new TypeError("fetch failed: connection reset");
    };
    await insertNote(orgId, makeNote({ id: "gone-soon", title: "Short-lived" }));
    await expect(sync(a)).rejects.toThrow("connection reset");
    await removeNote(orgId, "gone-soon");
    a.deps.post = realPost;
    expect(await sync(a)).toMatchObject({ status: "success", pushedCount: 2 });
    expect(a.host.rows("SELECT COUNT(*) AS n FROM sync_operations")).toEqual([{ n: 0 }]);

    const b = await device("inflight-b");
    await sync(b);
    const [pulled] = b.host.rows("SELECT deleted_at FROM notes WHERE id = 'gone-soon'");
    expect(pulled?.deleted_at).toEqual(expect.any(String));
  });

  it("reconcile queues what the service lacks and writes what the device lacks", async () => {
    const a = await device("ra");
    await insertNote(orgId, makeNote({ id: "only-on-a" }));
    a.host.clearQueue(); // as if the queue had been lost
    const b = await device("rb");
    await insertNote(orgId, makeNote({ id: "only-on-b", title: "From b" }));
    await sync(b);

    await switchTo(a);
    const result = await runCloudReconcile({ ...a.input, force: true }, a.deps);
    expect(result).toMatchObject({ status: "success", enqueuedCount: 1 });
    expect(a.host.rows("SELECT id FROM notes ORDER BY id").map((r) => r.id)).toContain("only-on-b");
    expect(await runCloudReconcile(a.input, a.deps)).toEqual({ status: "skipped", reason: "fresh_recent_reconcile" });
  });
});

const offline = (): boolean => false;
const signedOut = async (): Promise<string[] | null> => null;
const skipCases: [string, Partial<SyncRunInput>, Partial<SyncRunDeps>, string][] = [
  ["disabled even offline and signed out", { enabled: false }, { isOnline: offline, sessionOrganizationIds: signedOut }, "disabled"],
  ["a blank organisation", { organizationId: "  " }, {}, "missing_organization"],
  ["a blank device", { deviceId: " " }, {}, "missing_device"],
  ["offline and signed out", {}, { isOnline: offline, sessionOrganizationIds: signedOut }, "offline"],
  ["the breaker blocked", {}, { isBackendBlocked: () => true, sessionOrganizationIds: signedOut }, "backend_unreachable"],
  ["signed out", {}, { sessionOrganizationIds: signedOut }, "signed_out"],
  ["another organisation's session", {}, { sessionOrganizationIds: async () => ["org-other"] }, "organization_access_denied"],
];

describe("skips", () => {
  it.each(skipCases)("%s", async (_, input, deps, reason) => {
    const d = await device("skip", deps);
    const post = vi.spyOn(d.deps, "post");
    expect(await runCloudSync({ ...d.input, ...input }, d.deps)).toEqual({ status: "skipped", reason });
    expect(post).not.toHaveBeenCalled();
  });
});

describe("failures", () => {
  const json = (status: number, body: unknown) =>
    new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
  let d: Device;
  beforeEach(async () => {
    d = await device("faults");
    await insertNote(orgId, makeNote({ id: `fault-${Math.random()}` }));
  });

  it("a 503 on the second page fails the run, keeps the old cursor and records the failure", async () => {
    const replies = [json(200, { acceptedOperationIds: [], nextCursor: 7, hasMore: true }), json(503, { error: "server_error" })];
    d.deps.post = async () => replies.shift()!;
    await expect(runCloudSync(d.input, d.deps)).rejects.toThrow("Sync request failed.");
    expect(await getSyncCursor(orgId)).toBe(0);
    expect(d.host.rows("SELECT retry_count, last_error FROM sync_operations")).toEqual([
      { retry_count: 1, last_error: "Sync request failed." },
    ]);
  });

  it("a refused access token is renewed once and the request sent again", async () => {
    const seen: string[] = [];
    d.deps.renewAccessToken = async () => "renewed";
    d.deps.post = async (_endpoint, _body, accessToken) => {
      seen.push(accessToken);
      return seen.length === 1 ? json(401, { error: "invalid_token" }) : json(200, {});
    };
    expect(await runCloudSync(d.input, d.deps)).toMatchObject({ status: "success" });
    expect(seen).toEqual([token, "renewed"]);
  });

  it("stops paging when the cursor does not move on", async () => {
    const post = vi.fn(async () => json(200, { nextCursor: 0, hasMore: true }));
    d.deps.post = post;
    await runCloudSync(d.input, d.deps);
    expect(post).toHaveBeenCalledTimes(1);
  });

  it("acknowledges only operations it sent, and leaves other rejections queued with their text", async () => {
    const [queued] = d.host.rows("SELECT id FROM sync_operations") as { id: string }[];
    d.deps.post = async () =>
      json(200, {
        acceptedOperationIds: ["not-sent"],
        rejectedOperations: [{ operationId: queued!.id, code: "quota", message: "Too many notes" }],
      });
    await runCloudSync(d.input, d.deps);
    expect(d.host.rows("SELECT id, last_error FROM sync_operations")).toEqual([{ id: queued!.id, last_error: "quota: Too many notes" }]);
  });

  it("retries a failing run after 500 and 1000 ms, then gives up", async () => {
    d.deps.post = async () => json(500, {});
    const sleep = vi.fn(async () => {});
    d.deps.sleep = sleep;
    await expect(runCloudSyncWithRetry(d.input, d.deps)).rejects.toThrow("Sync request failed.");
    expect(sleep.mock.calls).toEqual([[500], [1000]]);
  });
});

describe("a note and its folder on different pages", () => {
  it("a note moved into a folder created after 250 other notes is in that folder on the second device, and stays after edits on either", async () => {
    const a = await device("pages-a");
    await insertNote(orgId, makeNote({ id: "moved", title: "Moved", content: "in a folder" }));
    for (let i = 0; i < 250; i += 1) await insertNote(orgId, makeNote({ id: `filler-${i}`, title: `Filler ${i}` }));
    await insertFolder(orgId, makeFolder({ id: "late", title: "Made later" }));
    await updateNoteCore(orgId, { noteId: "moved", title: "Moved", content: "in a folder", folderId: "late" });
    for (let run = 0; run < 5 && (a.host.rows("SELECT COUNT(*) AS n FROM sync_operations")[0] as { n: number }).n > 0; run += 1)
      await sync(a);
    expect(a.host.rows("SELECT COUNT(*) AS n FROM sync_operations")).toEqual([{ n: 0 }]);

    const b = await device("pages-b");
    await sync(b);
    const folderOf = (d: Device) => d.host.rows("SELECT folder_id FROM notes WHERE id = 'moved'");
    expect(folderOf(b)).toEqual([{ folder_id: "late" }]);

    await updateNoteCore(orgId, { noteId: "moved", title: "Moved", content: "edited on b" });
    await sync(b);
    await sync(a);
    expect(a.host.rows("SELECT content, folder_id FROM notes WHERE id = 'moved'")).toEqual([{ content: "edited on b", folder_id: "late" }]);
    await updateNoteCore(orgId, { noteId: "moved", title: "Moved", content: "edited on a" });
    await sync(a);
    await sync(b);
    expect(b.host.rows("SELECT content, folder_id FROM notes WHERE id = 'moved'")).toEqual([{ content: "edited on a", folder_id: "late" }]);
  });
});
