import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import {
  acknowledgeSyncOperations,
  claimSyncOperationsForPush,
  coalesceSyncOperation,
  deleteSyncOperations,
  enqueueSyncOperation,
  listPendingSyncOperations,
  markSyncOperationFailed,
  SYNC_OPERATION_ENQUEUED_EVENT,
  type EnqueueSyncOperationInput,
} from "./queue";
import type { SyncOperationType } from "./protocol";

const ORG = "org-1";
let host: SqliteHost;

function queuedRows() {
  return host.sqlite.prepare("SELECT * FROM sync_operations ORDER BY created_at, rowid").all() as Record<string, unknown>[];
}

function noteOp(operationType: SyncOperationType, title: string, updatedAt: string): EnqueueSyncOperationInput {
  const payload =
    operationType === "delete"
      ? { id: "n1", deleted_at: updatedAt, updated_at: updatedAt }
      : { id: "n1", title, content: "", updated_at: updatedAt };
  return { organizationId: ORG, entityType: "note", entityId: "n1", operationType, payload, updatedAt };
}

beforeEach(async () => {
  host = await useSqliteHost();
});
afterEach(() => {
  vi.useRealTimers();
  host.close();
});

describe("coalesceSyncOperation", () => {
  const v = (operationType: SyncOperationType, updatedAt = "t") => ({ operationType, payload: { updatedAt }, updatedAt });
  it.each([
    [null, "create", "insert", "create"],
    [null, "update", "insert", "update"],
    [null, "delete", "insert", "delete"],
    ["create", "create", "update", "create"],
    ["create", "update", "update", "create"],
    ["create", "delete", "drop", "delete"],
    ["update", "create", "update", "create"],
    ["update", "update", "update", "update"],
    ["update", "delete", "update", "delete"],
    ["delete", "create", "update", "update"],
    ["delete", "update", "update", "update"],
    ["delete", "delete", "update", "delete"],
  ] as const)("queued %s + incoming %s -> %s %s", (queued, incoming, action, operationType) => {
    const result = coalesceSyncOperation({ existing: queued ? v(queued, "old") : null, incoming: v(incoming, "new") });
    expect(result.action).toBe(action);
    if (action !== "drop") expect(result.operationType).toBe(operationType);
    expect(result.payload).toEqual({ updatedAt: "new" });
    expect(result.updatedAt).toBe("new");
  });

  it.each(["create", "update", "delete"] as const)(
    "an operation in flight is never merged: incoming %s is queued beside it",
    (incoming) => {
      const result = coalesceSyncOperation({ existing: { ...v("create", "old"), inFlight: true }, incoming: v(incoming, "new") });
      expect(result).toMatchObject({ action: "insert", operationType: incoming, updatedAt: "new" });
    },
  );
});

describe("enqueueSyncOperation", () => {
  it("create then update leaves one create with the newer payload and the first created_at", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-01-01T10:00:00.000Z"));
    await enqueueSyncOperation(noteOp("create", "First", "2026-01-01T10:00:00.000Z"));
    vi.setSystemTime(new Date("2026-01-01T10:05:00.000Z"));
    await enqueueSyncOperation(noteOp("update", "Second", "2026-01-01T10:05:00.000Z"));
    const rows = queuedRows();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({
      operation_type: "create",
      created_at: "2026-01-01T10:00:00.000Z",
      updated_at: "2026-01-01T10:05:00.000Z",
    });
    expect(JSON.parse(rows[0].payload_json as string).title).toBe("Second");
  });

  it("create then delete leaves no row and still raises the event", async () => {
    const events: unknown[] = [];
    const listener = (event: Event) => events.push((event as CustomEvent).detail);
    window.addEventListener(SYNC_OPERATION_ENQUEUED_EVENT, listener);
    await enqueueSyncOperation(noteOp("create", "A", "2026-01-01T10:00:00.000Z"));
    await enqueueSyncOperation(noteOp("delete", "", "2026-01-01T10:01:00.000Z"));
    window.removeEventListener(SYNC_OPERATION_ENQUEUED_EVENT, listener);
    expect(queuedRows()).toHaveLength(0);
    expect(events).toEqual([{ organizationId: ORG }, { organizationId: ORG }]);
  });

  it("delete then create of the same id leaves one update", async () => {
    await enqueueSyncOperation(noteOp("delete", "", "2026-01-01T10:00:00.000Z"));
    await enqueueSyncOperation(noteOp("create", "Back", "2026-01-01T10:01:00.000Z"));
    expect(queuedRows().map((row) => row.operation_type)).toEqual(["update"]);
  });

  it("ignores a setting delete without raising the event", async () => {
    const listener = vi.fn();
    window.addEventListener(SYNC_OPERATION_ENQUEUED_EVENT, listener);
    await enqueueSyncOperation({
      organizationId: ORG,
      entityType: "setting",
      entityId: "default_note_settings:page_width",
      operationType: "delete",
      payload: {},
    });
    window.removeEventListener(SYNC_OPERATION_ENQUEUED_EVENT, listener);
    expect(queuedRows()).toHaveLength(0);
    expect(listener).not.toHaveBeenCalled();
  });

  it("a merge clears last_error but keeps retry_count", async () => {
    await enqueueSyncOperation(noteOp("update", "A", "2026-01-01T10:00:00.000Z"));
    const [row] = queuedRows();
    await markSyncOperationFailed({ operationId: row.id as string, organizationId: ORG, error: "boom" });
    await enqueueSyncOperation(noteOp("update", "B", "2026-01-01T10:01:00.000Z"));
    expect(queuedRows()[0]).toMatchObject({ id: row.id, retry_count: 1, last_error: null });
  });

  it("queues a live attachment record without its null deleted_at", async () => {
    const payload = { id: "a1", note_id: "n1", file_name: "x", deleted_at: null, updated_at: "2026-01-01T10:00:00.000Z" };
    for (const operationType of ["create", "update"] as const) {
      await enqueueSyncOperation({ organizationId: ORG, entityType: "note_attachment", entityId: "a1", operationType, payload });
      expect(JSON.parse(queuedRows()[0].payload_json as string)).not.toHaveProperty("deleted_at");
    }
  });

  it("refuses an invalid payload and queues nothing", async () => {
    await expect(
      enqueueSyncOperation({ organizationId: ORG, entityType: "note", entityId: "n1", operationType: "delete", payload: { id: "n1" } }),
    ).rejects.toThrow();
    expect(queuedRows()).toHaveLength(0);
  });

  it("binds every value as a parameter", async () => {
    const hostile = "n1'); DROP TABLE notes; --";
    await enqueueSyncOperation({ ...noteOp("update", hostile, "2026-01-01T10:00:00.000Z"), entityId: hostile });
    expect(queuedRows()[0].entity_id).toBe(hostile);
    expect(host.statements.every((statement) => !statement.query.includes(hostile))).toBe(true);
  });
});

describe("pending list, failures and acknowledgement", () => {
  async function queueNotes(count: number) {
    vi.useFakeTimers({ toFake: ["Date"] });
    for (let index = 0; index < count; index += 1) {
      vi.setSystemTime(new Date(Date.UTC(2026, 0, 1, 10, 0, count - index)));
      await enqueueSyncOperation({ ...noteOp("update", `N${index}`, "2026-01-01T10:00:00.000Z"), entityId: `n${index}` });
    }
    vi.useRealTimers();
  }

  it("lists the organisation's rows oldest first", async () => {
    await queueNotes(3);
    await enqueueSyncOperation({ ...noteOp("update", "other", "2026-01-01T10:00:00.000Z"), organizationId: "org-2" });
    const pending = await listPendingSyncOperations(ORG);
    expect(pending.map((operation) => operation.entityId)).toEqual(["n2", "n1", "n0"]);
    expect(pending[0]).toMatchObject({ retryCount: 0, lastError: null, organizationId: ORG });
  });

  it.each([
    [0, 1],
    [2, 2],
    [1000, 500],
  ])("limit %i returns at most %i rows", async (limit, expected) => {
    const insert = host.sqlite.prepare(
      `INSERT INTO sync_operations (id, organization_id, entity_type, entity_id, operation_type, payload_json, created_at, updated_at)
       VALUES (?, ?, 'folder', ?, 'update', ?, ?, ?)`,
    );
    for (let index = 0; index < 501; index += 1) {
      const payload = JSON.stringify({ id: `f${index}`, updated_at: "2026-01-01T10:00:00.000Z" });
      insert.run(`op${index}`, ORG, `f${index}`, payload, "2026-01-01T10:00:00.000Z", "2026-01-01T10:00:00.000Z");
    }
    expect(await listPendingSyncOperations(ORG, limit)).toHaveLength(expected);
  });

  it("a row that fails its checks fails the read", async () => {
    host.sqlite
      .prepare(
        `INSERT INTO sync_operations (id, organization_id, entity_type, entity_id, operation_type, payload_json, created_at, updated_at)
         VALUES ('op', ?, 'note', 'n1', 'delete', '{}', '2026-01-01T10:00:00.000Z', '2026-01-01T10:00:00.000Z')`,
      )
      .run(ORG);
    await expect(listPendingSyncOperations(ORG)).rejects.toThrow();
  });

  it("records a failure cut to 1000 characters", async () => {
    await enqueueSyncOperation(noteOp("update", "A", "2026-01-01T10:00:00.000Z"));
    const [operation] = await listPendingSyncOperations(ORG);
    await markSyncOperationFailed({ operationId: operation.id, organizationId: ORG, error: "x".repeat(1500) });
    const [failed] = await listPendingSyncOperations(ORG);
    expect(failed.lastError).toHaveLength(1000);
    expect(failed.retryCount).toBe(1);
  });

  it("deleteSyncOperations removes by id within the organisation only", async () => {
    await enqueueSyncOperation(noteOp("update", "A", "2026-01-01T10:00:00.000Z"));
    const [operation] = await listPendingSyncOperations(ORG);
    await deleteSyncOperations([operation.id], "org-2");
    expect(queuedRows()).toHaveLength(1);
    await deleteSyncOperations([operation.id], ORG);
    expect(queuedRows()).toHaveLength(0);
  });

  it("an edit merged while a push is in flight survives the acknowledgement of the old one", async () => {
    await enqueueSyncOperation(noteOp("update", "Sent", "2026-01-01T10:00:00.000Z"));
    const sent = await listPendingSyncOperations(ORG);
    await enqueueSyncOperation(noteOp("update", "Newer", "2026-01-01T10:00:01.000Z"));
    expect(await acknowledgeSyncOperations(sent, ORG)).toBe(0);
    const [still] = await listPendingSyncOperations(ORG);
    expect(still.id).toBe(sent[0].id);
    expect(still.payload.title).toBe("Newer");
    expect(await acknowledgeSyncOperations([still], ORG)).toBe(1);
    expect(queuedRows()).toHaveLength(0);
  });

  it("acknowledges a row by its stored text even when its time stamp is not in the stored form", async () => {
    host.sqlite
      .prepare(
        `INSERT INTO sync_operations (id, organization_id, entity_type, entity_id, operation_type, payload_json, created_at, updated_at)
         VALUES ('op', ?, 'folder', 'f1', 'update', '{"id":"f1","updated_at":"2026-01-01T10:00:00Z"}', ?, '2026-01-01T12:00:00+02:00')`,
      )
      .run(ORG, "2026-01-01T10:00:00.000Z");
    const pending = await listPendingSyncOperations(ORG);
    expect(pending[0].updatedAt).toBe("2026-01-01T10:00:00.000Z");
    expect(await acknowledgeSyncOperations(pending, ORG)).toBe(1);
  });

  it("an edit merged within the same millisecond is told apart by its payload", async () => {
    await enqueueSyncOperation(noteOp("update", "Sent", "2026-01-01T10:00:00.000Z"));
    const sent = await listPendingSyncOperations(ORG);
    await enqueueSyncOperation(noteOp("update", "Same time", "2026-01-01T10:00:00.000Z"));
    await acknowledgeSyncOperations(sent, ORG);
    expect((await listPendingSyncOperations(ORG))[0].payload.title).toBe("Same time");
  });
});

describe("operations in flight", () => {
  const entries = () => queuedRows().map((row) => [row.operation_type, JSON.parse(row.payload_json as string).title ?? null] as const);

  it("a delete of a record whose create is in flight stays queued after the create", async () => {
    await enqueueSyncOperation(noteOp("create", "A", "2026-01-01T10:00:00.000Z"));
    const sent = await claimSyncOperationsForPush(ORG);
    await enqueueSyncOperation(noteOp("delete", "", "2026-01-01T10:01:00.000Z"));
    expect(entries()).toEqual([
      ["create", "A"],
      ["delete", null],
    ]);
    // The service answers the create: the delete is what the next push sends.
    expect(await acknowledgeSyncOperations(sent, ORG)).toBe(1);
    const next = await claimSyncOperationsForPush(ORG);
    expect(next.map((operation) => operation.operationType)).toEqual(["delete"]);
  });

  it("a create not yet sent is still cancelled by its delete", async () => {
    await enqueueSyncOperation(noteOp("create", "A", "2026-01-01T10:00:00.000Z"));
    const sent = await claimSyncOperationsForPush(ORG);
    await acknowledgeSyncOperations(sent, ORG);
    await enqueueSyncOperation({ ...noteOp("create", "B", "2026-01-01T10:01:00.000Z"), entityId: "n2" });
    await enqueueSyncOperation({ ...noteOp("delete", "", "2026-01-01T10:02:00.000Z"), entityId: "n2" });
    expect(queuedRows()).toHaveLength(0);
  });

  it("a failed push keeps the create marked: a later delete is not merged away", async () => {
    await enqueueSyncOperation(noteOp("create", "A", "2026-01-01T10:00:00.000Z"));
    const [sent] = await claimSyncOperationsForPush(ORG);
    await markSyncOperationFailed({ operationId: sent.id, organizationId: ORG, error: "Service unavailable" });
    await enqueueSyncOperation(noteOp("delete", "", "2026-01-01T10:01:00.000Z"));
    expect(entries().map(([type]) => type)).toEqual(["create", "delete"]);
    // Both go out in order on the next push.
    expect((await claimSyncOperationsForPush(ORG)).map((operation) => operation.operationType)).toEqual(["create", "delete"]);
  });

  it("an edit made during a push gets its own operation, later merges go into it", async () => {
    await enqueueSyncOperation(noteOp("update", "Sent", "2026-01-01T10:00:00.000Z"));
    const sent = await claimSyncOperationsForPush(ORG);
    await enqueueSyncOperation(noteOp("update", "Newer", "2026-01-01T10:00:01.000Z"));
    await enqueueSyncOperation(noteOp("update", "Newest", "2026-01-01T10:00:02.000Z"));
    expect(entries()).toEqual([
      ["update", "Sent"],
      ["update", "Newest"],
    ]);
    expect(await acknowledgeSyncOperations(sent, ORG)).toBe(1);
    const [next] = await claimSyncOperationsForPush(ORG);
    expect(next.id).not.toBe(sent[0].id);
    expect(next.payload.title).toBe("Newest");
  });

  it("a push claims only the oldest rows up to its limit; marks of settled rows are cleared", async () => {
    for (const id of ["n1", "n2", "n3"]) await enqueueSyncOperation({ ...noteOp("update", id, "2026-01-01T10:00:00.000Z"), entityId: id });
    const first = await claimSyncOperationsForPush(ORG, 2);
    expect(first.map((operation) => operation.entityId)).toEqual(["n1", "n2"]);
    await acknowledgeSyncOperations(first, ORG);
    const marks = () => host.sqlite.prepare("SELECT key FROM sync_state WHERE key LIKE 'in_flight:%'").all();
    expect(marks()).toEqual([]);
    // A mark left by a row another window removed is cleared by the next claim.
    host.sqlite.prepare("INSERT INTO sync_state VALUES (?, 'in_flight:gone', '\"x\"', 'x')").run(ORG);
    expect((await claimSyncOperationsForPush(ORG)).map((operation) => operation.entityId)).toEqual(["n3"]);
    expect(marks()).toHaveLength(1);
  });
});
