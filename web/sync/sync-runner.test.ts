import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { insertNote } from "@/store/notes-repository";
import { makeNote } from "@/store/testing/fixtures";
import { useSqliteHost as openSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import { deferred } from "@/lib/testing/deferred";
import { setSyncEnabled } from "./sync-state";
import { SYNC_REMOTE_CHANGES_EVENT, SYNC_STATUS_CHANGED_EVENT, SyncRunner, requestSyncRun, type SyncStatus } from "./sync-runner";
import type { SyncRunDeps } from "./sync-runs";

const ORG = "org-1";
let host: SqliteHost;
const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });

function deps(overrides: Partial<SyncRunDeps> = {}): SyncRunDeps {
  return {
    isOnline: () => true,
    isBackendBlocked: () => false,
    sessionOrganizationIds: async () => [ORG],
    getAccessToken: async () => "token",
    renewAccessToken: async () => "token",
    post: vi.fn(async () => json({})),
    putAttachmentContent: async () => json({}),
    getAttachmentContent: async () => new Response(new Uint8Array()),
    readAttachmentFile: async () => new Uint8Array(),
    sleep: async () => {},
    now: () => Date.parse("2026-12-01T10:00:00.000Z"),
    ...overrides,
  };
}

let runners: SyncRunner[] = [];
function runner(d: SyncRunDeps, enableBackgroundSync = true) {
  const made = new SyncRunner({ organizationId: ORG, enableBackgroundSync, deps: d });
  runners.push(made);
  return made;
}

beforeEach(async () => {
  host = await openSqliteHost();
  await setSyncEnabled(ORG, true);
});
afterEach(() => {
  runners.forEach((r) => r.stop());
  runners = [];
  host.close();
  vi.useRealTimers();
});

describe("sync runner", () => {
  it("runs at start-up and ends synced with nothing queued; the status reaches the window", async () => {
    const seen: SyncStatus[] = [];
    const listener = (event: Event) => seen.push((event as CustomEvent<SyncStatus>).detail);
    window.addEventListener(SYNC_STATUS_CHANGED_EVENT, listener);
    const r = runner(deps());
    await r.start();
    window.removeEventListener(SYNC_STATUS_CHANGED_EVENT, listener);
    expect(r.current).toMatchObject({
      phase: "synced",
      reason: "startup",
      enabled: true,
      error: null,
      lastSyncedAt: "2026-12-01T10:00:00.000Z",
    });
    expect(seen.map((s) => s.phase)).toContain("syncing");
  });

  const skips: [string, Partial<SyncRunDeps>][] = [
    ["offline", { isOnline: () => false }],
    ["signed_out", { sessionOrganizationIds: async () => null }],
    ["backend_unreachable", { isBackendBlocked: () => true }],
  ];
  it.each(skips.flatMap(([reason, overrides]) => [0, 1].map((queued) => [reason, queued, overrides] as const)))(
    "a %s skip with %i change(s) queued claims pending changes only when some are queued",
    async (reason, queued, overrides) => {
      if (queued) await insertNote(ORG, makeNote({ id: "queued" }));
      const post = vi.fn(async () => json({}));
      const r = runner(deps({ ...overrides, post }));
      await r.start();
      expect(post).not.toHaveBeenCalled();
      expect(r.current).toMatchObject({
        reason,
        pendingCount: queued,
        phase: queued ? "pending_changes" : "synced",
        lastSyncedAt: null,
      });
    },
  );

  it("a failed run shows the error until the next run", async () => {
    const r = runner(deps({ post: async () => json({ error_description: "Service down." }, 500) }));
    await r.start();
    expect(r.current).toMatchObject({ phase: "error", error: "Service down.", reason: "startup" });
  });

  it("lets one run go at a time: a change saved during a run starts no second run", async () => {
    const gate = deferred<void>();
    const post = vi.fn(async () => {
      await gate.promise;
      return json({});
    });
    const r = runner(deps({ post }), false);
    await r.start();
    const first = r.run("requested");
    await vi.waitFor(() => expect(post).toHaveBeenCalledTimes(1));
    await insertNote(ORG, makeNote({ id: "during" }));
    await r.run("local_mutation");
    gate.resolve();
    await first;
    expect(post).toHaveBeenCalledTimes(1);
    expect(r.current).toMatchObject({ phase: "pending_changes", pendingCount: 1 });
  });

  it("without background sync it never runs on start or the timer, but runs on requests of its own organisation", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const post = vi.fn(async () => json({}));
    const r = runner(deps({ post }), false);
    await r.start();
    vi.advanceTimersByTime(90_000);
    expect(post).not.toHaveBeenCalled();
    requestSyncRun({ organizationId: "org-other", reason: "manual_request" });
    expect(post).not.toHaveBeenCalled();
    requestSyncRun({ organizationId: ORG, reason: "manual_request" });
    await vi.waitFor(() => expect(r.current.reason).toBe("manual_request"));
    await vi.waitFor(() => expect(r.current.phase).toBe("synced"));
  });

  it("tells the window when it wrote changes from other devices", async () => {
    const heard = vi.fn();
    window.addEventListener(SYNC_REMOTE_CHANGES_EVENT, heard);
    const pulled = {
      pulledChanges: [
        {
          cursor: 1,
          operation: {
            id: "remote-1",
            organizationId: ORG,
            entityType: "note",
            entityId: "from-elsewhere",
            operationType: "create",
            payload: { id: "from-elsewhere", title: "Remote", content: "x", updated_at: "2026-12-01T09:00:00.000Z" },
            createdAt: "2026-12-01T09:00:00.000Z",
            updatedAt: "2026-12-01T09:00:00.000Z",
          },
        },
      ],
      nextCursor: 1,
    };
    const r = runner(deps({ post: async () => json(pulled) }), false);
    await r.start();
    await r.run("manual_request");
    window.removeEventListener(SYNC_REMOTE_CHANGES_EVENT, heard);
    expect((heard.mock.calls[0]![0] as CustomEvent).detail).toEqual({ organizationId: ORG, count: 1 });
    expect(host.rows("SELECT title FROM notes")).toEqual([{ title: "Remote" }]);
  });
});
