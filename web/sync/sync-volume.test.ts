// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { insertNote } from "@/store/notes-repository";
import { makeNote } from "@/store/testing/fixtures";
import { announceRemoteChanges, REMOTE_CHANGES_APPLIED_EVENT } from "./remote-changes";
import { setSyncEnabled } from "./sync-state";
import { SyncRunner, requestSyncRun } from "./sync-runner";
import { SYNC_BATCH_SIZE } from "./sync-runs";
import { startSyncTestService, type Device, type SyncTestService } from "./testing/devices";

// Sync at volume against the real service on loopback: the window's runner,
// runs requested every 250 ms as a busy window would, and the queue or the
// service holding thousands of changes.
let ctx: SyncTestService;
let runner: SyncRunner | null = null;
let ticker: ReturnType<typeof setInterval> | undefined;

beforeAll(async () => {
  ctx = await startSyncTestService({ email: "volume@example.org" });
});
afterAll(() => ctx.stop());
afterEach(() => {
  clearInterval(ticker);
  runner?.stop();
  runner = null;
  ctx.closeDevices();
});

const count = (d: Device, sql: string) => (d.host.rows(sql)[0] as { n: number }).n;

/** Starts the device's runner (start-up run with its reconcile) and asks for a run every 250 ms. */
async function startRunner(d: Device) {
  await setSyncEnabled(ctx.orgId, true);
  const posts: number[] = [];
  const post = d.deps.post;
  d.deps.post = (endpoint, body, token) => {
    posts.push(Date.now());
    return post(endpoint, body, token);
  };
  runner = new SyncRunner({ organizationId: ctx.orgId, enableBackgroundSync: true, deps: d.deps });
  ticker = setInterval(() => requestSyncRun({ organizationId: ctx.orgId, reason: "requested" }), 250);
  await runner.start();
  return posts;
}

// Deadlines only: a loaded machine takes minutes to write the 10,000 notes.
describe("sync at volume", { timeout: 600_000 }, () => {
  it("10,000 operations queued by the store's own writes drain while runs are requested", async () => {
    const d = await ctx.device("queued-10k");
    for (let i = 0; i < 10_000; i += 1) await insertNote(ctx.orgId, makeNote({ id: `bulk-${i}`, title: `Bulk ${i}` }));
    expect(count(d, "SELECT COUNT(*) AS n FROM sync_operations")).toBe(10_000);
    const posts = await startRunner(d);
    await vi.waitFor(
      () =>
        expect({ queued: count(d, "SELECT COUNT(*) AS n FROM sync_operations"), error: runner?.current.error }).toEqual({
          queued: 0,
          error: null,
        }),
      { timeout: 420_000, interval: 250 },
    );
    expect(posts.length).toBeGreaterThanOrEqual(100);
  });

  it("one requested run sends a queue longer than one push, without waiting for further triggers", async () => {
    const d = await ctx.device("one-run");
    for (let i = 0; i < 2.5 * SYNC_BATCH_SIZE; i += 1) await insertNote(ctx.orgId, makeNote({ id: `one-run-${i}`, title: `One run ${i}` }));
    await setSyncEnabled(ctx.orgId, true);
    runner = new SyncRunner({ organizationId: ctx.orgId, enableBackgroundSync: false, deps: d.deps });
    await runner.start();
    await runner.run("requested");
    expect({ queued: count(d, "SELECT COUNT(*) AS n FROM sync_operations"), status: runner.current }).toMatchObject({
      queued: 0,
      status: { phase: "synced", pendingCount: 0, error: null },
    });
  });

  it("after a start-up run that wrote 5,000 changes, the next requested run syncs normally", async () => {
    // Another device's 5,000 notes are on the service.
    const operations = Array.from({ length: 5_000 }, (_, i) => ({
      id: `page-op-${i}`,
      organizationId: ctx.orgId,
      entityType: "note",
      entityId: `page-${i}`,
      operationType: "create",
      payload: { id: `page-${i}`, title: `Page ${i}`, content: "x", updated_at: "2026-05-01T10:00:00.000Z" },
      createdAt: "2026-05-01T10:00:00.000Z",
      updatedAt: "2026-05-01T10:00:00.000Z",
    }));
    for (let at = 0; at < operations.length; at += 1000) {
      const pushed = await fetch(`${ctx.service.origin}/api/native/sync`, {
        method: "POST",
        headers: { authorization: `Bearer ${ctx.token}`, "content-type": "application/json" },
        body: JSON.stringify({ organizationId: ctx.orgId, deviceId: "elsewhere", operations: operations.slice(at, at + 1000) }),
      });
      expect(pushed.status).toBe(200);
    }
    // The windows hear of what the runs wrote through the program's event bus.
    const sent: string[] = [];
    const d = await ctx.device("pulled-5k", {
      announce: (organizationId, changes) =>
        announceRemoteChanges(organizationId, changes, { emit: async (event) => void sent.push(event) }),
    });
    const posts = await startRunner(d);
    expect(count(d, "SELECT COUNT(*) AS n FROM notes WHERE id LIKE 'page-%'")).toBe(5_000);
    expect(runner?.current).toMatchObject({ phase: "synced", error: null });
    // At most one message for each answer written (the reconcile's and each pulled page), never one per note.
    expect(new Set(sent)).toEqual(new Set([REMOTE_CHANGES_APPLIED_EVENT]));
    expect(sent.length).toBeLessThanOrEqual(posts.length);

    // A change made now goes out with the next requested run.
    const before = posts.length;
    await insertNote(ctx.orgId, makeNote({ id: "after-the-page", title: "After" }));
    await vi.waitFor(
      () =>
        expect({ queued: count(d, "SELECT COUNT(*) AS n FROM sync_operations"), posts: posts.length > before }).toEqual({
          queued: 0,
          posts: true,
        }),
      { timeout: 60_000, interval: 250 },
    );
  });
});
