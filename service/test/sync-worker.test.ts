// @vitest-environment node
// The sync worker thread: the service's sync work runs there, not on the
// event loop, and when the worker dies its requests get a clear 503, nothing
// is half-applied, and the next request is served by a new worker.
import { join } from "node:path";
import Database from "better-sqlite3";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { syncPushResponseSchema } from "../../web/sync/protocol";
import { WorkerSyncEngine } from "../src/sync/sync-engine";
import { me, postJson, signedIn, startService, type RunningService } from "./harness";

let service: RunningService;
beforeAll(async () => {
  service = await startService();
});
afterAll(() => service.stop());

const at = new Date(Date.UTC(2026, 11, 1, 10, 0, 0)).toISOString();

async function account(email: string) {
  const tokens = await signedIn(service.origin, { email, name: "Worker User" });
  const profile = await me(service.origin, tokens.access_token);
  return { token: tokens.access_token, orgId: profile.body.activeOrganizationId as string };
}

function notes(orgId: string, prefix: string, count: number, contentSize = 40) {
  return Array.from({ length: count }, (_, i) => ({
    id: `op-${prefix}-${i}`,
    organizationId: orgId,
    entityType: "note",
    entityId: `${prefix}-${i}`,
    operationType: "create",
    payload: { id: `${prefix}-${i}`, title: `Note ${i}`, content: "x".repeat(contentSize), updated_at: at },
    createdAt: at,
    updatedAt: at,
  }));
}

const sync = (who: { token: string; orgId: string }, deviceId: string, operations: unknown[], cursor = 0) =>
  postJson(
    service.origin,
    "/api/native/sync",
    { organizationId: who.orgId, deviceId, cursor, operations },
    { authorization: `Bearer ${who.token}` },
  );

function workerEngine(): WorkerSyncEngine {
  const engine = service.ctx.storage.sync;
  if (!(engine instanceof WorkerSyncEngine)) throw new Error("the service's sync engine is not the worker");
  return engine;
}

describe("sync work on the worker thread", () => {
  it("pushes of many clients at once are applied on the worker, none of their transactions on the event loop", async () => {
    const clients = await Promise.all([0, 1, 2, 3].map((i) => account(`worker-clients-${i}@example.org`)));
    const storage = service.ctx.storage;
    const original = storage.syncTransaction;
    let onEventLoop = 0;
    storage.syncTransaction = ((step) => {
      onEventLoop += 1;
      return original.call(storage, step);
    }) as typeof storage.syncTransaction;
    try {
      const pushed = await Promise.all(clients.map((who, c) => sync(who, `device-${c}`, notes(who.orgId, `many-${c}`, 120))));
      expect(pushed.map((p) => p.status)).toEqual(clients.map(() => 200));
      expect(pushed.map((p) => syncPushResponseSchema.parse(p.body).acceptedOperationIds.length)).toEqual(clients.map(() => 120));
    } finally {
      storage.syncTransaction = original;
    }
    expect(onEventLoop).toBe(0);
    expect(workerEngine().workers.writer, "no sync writer is running").not.toBeNull();
  });

  it("answers a push body that is not JSON, or names prototype keys, with 400 invalid_request", async () => {
    const who = await account("worker-bad-json@example.org");
    for (const body of ["{", `{"organizationId":"${who.orgId}","deviceId":"d","__proto__":{"x":1}}`]) {
      const response = await fetch(`${service.origin}/api/native/sync`, {
        method: "POST",
        headers: { authorization: `Bearer ${who.token}`, "content-type": "application/json" },
        body,
      });
      expect(response.status, body).toBe(400);
      expect(await response.json()).toMatchObject({ error: "invalid_request" });
    }
  });

  it("a worker that dies mid-push: the push gets 503, each operation is stored whole or not at all, a new worker takes the retry", async () => {
    const who = await account("worker-crash@example.org");
    // Twenty slices of fifty operations: the worker is stopped once the first has committed.
    const operations = notes(who.orgId, "crash", 1000, 1500);
    const reader = new Database(join(service.dataDir, "service.db"), { readonly: true });
    const applied = reader.prepare("SELECT count(*) AS n FROM sync_applied_operations WHERE organization_id = ?").pluck();
    try {
      const engine = workerEngine();
      await sync(who, "warm-up", []);
      const crashed = engine.workers.writer!;
      const pushing = sync(who, "device-a", operations);
      let seen = 0;
      await vi.waitFor(
        () => {
          seen = applied.get(who.orgId) as number;
          expect(seen, "no slice of the push committed").toBeGreaterThan(0);
        },
        { timeout: 20_000, interval: 1 },
      );
      await crashed.terminate();
      const answered = await pushing;
      expect(answered.status, `answer after ${seen} operations were stored: ${JSON.stringify(answered.body)}`).toBe(503);
      expect(answered.body).toMatchObject({ error: "temporarily_unavailable", error_description: expect.stringMatching(/Try again/) });

      // Whole or not at all: an operation marked applied has its record and one log entry, and no other has either.
      const stored = reader
        .prepare(
          `SELECT (SELECT count(*) FROM sync_applied_operations WHERE organization_id = @org) AS applied,
                  (SELECT count(*) FROM sync_entities WHERE organization_id = @org) AS entities,
                  (SELECT count(*) FROM sync_log WHERE organization_id = @org) AS logged`,
        )
        .get({ org: who.orgId }) as { applied: number; entities: number; logged: number };
      expect(stored.applied, "the push completed before the worker was stopped").toBeLessThan(operations.length);
      expect(stored.entities).toBe(stored.applied);
      expect(stored.logged).toBe(stored.applied);

      // The retry runs on a new worker: what was stored is acknowledged, the rest applied, each once and in order.
      const retried = await sync(who, "device-a", operations);
      expect(retried.status).toBe(200);
      expect(syncPushResponseSchema.parse(retried.body).acceptedOperationIds).toEqual(operations.map((o) => o.id));
      expect(engine.workers.writer).not.toBeNull();
      expect(engine.workers.writer).not.toBe(crashed);
      const log = reader
        .prepare("SELECT json_extract(operation, '$.entityId') FROM sync_log WHERE organization_id = ? ORDER BY cursor")
        .pluck();
      expect(log.all(who.orgId)).toEqual(operations.map((o) => o.entityId));
    } finally {
      reader.close();
    }
  });

  it("a worker that dies mid-upload: the upload gets 503, no bytes are kept, and the next upload is stored", async () => {
    const who = await account("worker-upload-crash@example.org");
    const contentUrl = `${service.origin}/api/native/attachments/content?${new URLSearchParams({ orgId: who.orgId, attachmentId: "file" })}`;
    const put = (body: BodyInit) =>
      fetch(contentUrl, {
        method: "PUT",
        headers: { authorization: `Bearer ${who.token}`, "content-type": "application/octet-stream" },
        body,
        duplex: "half",
      } as RequestInit);
    const reader = new Database(join(service.dataDir, "service.db"), { readonly: true });
    const chunks = reader.prepare("SELECT count(*) FROM sync_attachment_chunks").pluck();
    const kept = reader.prepare("SELECT size FROM sync_attachment_contents WHERE organization_id = ? AND attachment_id = 'file'").pluck();
    const before = chunks.get() as number;
    try {
      const engine = workerEngine();
      // The body's first three MiB are sent, the rest only once the writer has been stopped.
      let finish = () => {};
      const rest = new Promise<void>((resolve) => (finish = resolve));
      const body = new ReadableStream<Uint8Array>({
        async start(controller) {
          for (let i = 0; i < 3; i += 1) controller.enqueue(new Uint8Array(1024 * 1024).fill(i + 1));
          await rest;
          controller.enqueue(new Uint8Array(1024 * 1024).fill(9));
          controller.close();
        },
      });
      const uploading = put(body);
      await vi.waitFor(() => expect(chunks.get() as number, "no chunk of the upload was written").toBeGreaterThan(before), {
        timeout: 20_000,
        interval: 1,
      });
      await engine.workers.writer!.terminate();
      finish();
      const answered = await uploading;
      expect(answered.status).toBe(503);
      expect(await answered.json()).toMatchObject({ error: "temporarily_unavailable" });
      expect(kept.get(who.orgId)).toBeUndefined();
      // The chunks it had written are dropped by the new writer.
      await vi.waitFor(() => expect(chunks.get()).toBe(before), { timeout: 20_000 });

      const again = await put(Buffer.alloc(1500, 4));
      expect(await again.json()).toEqual({ attachmentId: "file", size: 1500 });
      expect(kept.get(who.orgId)).toBe(1500);
    } finally {
      reader.close();
    }
  });
});
