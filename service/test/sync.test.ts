// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { syncPushResponseSchema, syncReconcileResponseSchema, type SyncOperation } from "../../web/sync/protocol";
import { parentsFirst } from "../src/sync/rules";
import { pushSlices, PUSH_SLICE_BYTES, PUSH_SLICE_OPERATIONS } from "../src/sync/routes";
import { me, postJson, signedIn, startService, type RunningService } from "./harness";

let service: RunningService;
let origin: string;
beforeAll(async () => {
  service = await startService();
  origin = service.origin;
});
afterAll(() => service.stop());

let counter = 0;
const at = (second: number) => new Date(Date.UTC(2026, 11, 1, 10, 0, second)).toISOString();

async function account(email: string) {
  const tokens = await signedIn(origin, { email, name: "Sync User" });
  const profile = await me(origin, tokens.access_token);
  return { token: tokens.access_token, orgId: profile.body.activeOrganizationId as string };
}

function op(
  orgId: string,
  entityType: SyncOperation["entityType"],
  entityId: string,
  operationType: SyncOperation["operationType"],
  payload: Record<string, unknown>,
) {
  counter += 1;
  return {
    id: `op-${counter}`,
    organizationId: orgId,
    entityType,
    entityId,
    operationType,
    payload,
    createdAt: at(0),
    updatedAt: (payload.updated_at as string) ?? at(0),
  };
}
const note = (id: string, second: number, extra: Record<string, unknown> = {}) => ({
  id,
  title: `Note ${id}`,
  content: `Body of ${id}`,
  updated_at: at(second),
  ...extra,
});

async function push(who: { token: string; orgId: string }, deviceId: string, operations: unknown[], cursor = 0) {
  const response = await postJson(
    origin,
    "/api/native/sync",
    { organizationId: who.orgId, deviceId, cursor, operations },
    { authorization: `Bearer ${who.token}` },
  );
  return { status: response.status, body: response.status === 200 ? syncPushResponseSchema.parse(response.body) : response.body };
}
const reply = async (...args: Parameters<typeof push>) => {
  const result = await push(...args);
  expect(result.status).toBe(200);
  return result.body as ReturnType<typeof syncPushResponseSchema.parse>;
};

describe("push and pull", () => {
  it("another device pulls what one device pushed, parents first, attachment bytes included", async () => {
    const who = await account("sync-basic@example.org");
    const bytes = Buffer.from("attachment bytes \u00e9").toString("base64");
    const ops = [
      op(who.orgId, "note_attachment", "a1", "create", {
        id: "a1",
        note_id: "n1",
        file_name: "f.txt",
        relative_path: "attachments/a1.txt",
        updated_at: at(3),
        file_base64: bytes,
      }),
      op(who.orgId, "note", "n1", "create", note("n1", 2, { folder_id: "f1" })),
      op(who.orgId, "folder", "f1", "create", { id: "f1", title: "Work", updated_at: at(1) }),
    ];
    const first = await reply(who, "device-a", ops);
    expect(first.acceptedOperationIds).toEqual(ops.map((o) => o.id));
    expect(first.rejectedOperations).toEqual([]);
    expect(first.pulledChanges).toEqual([]); // a device never pulls its own changes
    expect(first.nextCursor).toBeGreaterThan(0);

    const other = await reply(who, "device-b", []);
    expect(other.pulledChanges.map((c) => c.operation.entityId)).toEqual(["f1", "n1", "a1"]);
    const attachment = other.pulledChanges[2]!.operation.payload;
    expect(attachment).toMatchObject({ upload_status: "ready", file_base64: bytes, sync_revision: 1 });
    expect(attachment.object_key).toMatch(/a1$/);
    expect(other.hasMore).toBe(false);

    // Pulling again from the returned cursor finds nothing new.
    expect((await reply(who, "device-b", [], other.nextCursor)).pulledChanges).toEqual([]);
  });

  it("applies each operation once: a repeated push is acknowledged and not logged again", async () => {
    const who = await account("sync-repeat@example.org");
    const ops = [op(who.orgId, "note", "n1", "create", note("n1", 1))];
    const [a, b] = await Promise.all([reply(who, "device-a", ops), reply(who, "device-a2", ops)]);
    expect(a.acceptedOperationIds).toEqual([ops[0]!.id]);
    expect(b.acceptedOperationIds).toEqual([ops[0]!.id]);
    const pulled = await reply(who, "device-c", []);
    expect(pulled.pulledChanges).toHaveLength(1);
    expect(pulled.pulledChanges[0]!.operation.payload.sync_revision).toBe(1);
  });

  it.each([
    ["an older version", (orgId: string) => op(orgId, "note", "n1", "update", note("n1", 1)), "stale_operation"],
    [
      "a setting delete",
      (orgId: string) => ({ ...op(orgId, "setting", "default_note_settings:font", "update", {}), operationType: "delete" }),
      "setting_delete_not_supported",
    ],
    ["another organisation's operation", () => op("org-elsewhere", "note", "n9", "create", note("n9", 9)), "organization_mismatch"],
    [
      "a note without its content",
      (orgId: string) => op(orgId, "note", "n2", "create", { id: "n2", title: "x", updated_at: at(1) }),
      "invalid_operation",
    ],
  ])("rejects %s alone and applies the rest", async (_, make, code) => {
    const who = await account(`sync-reject-${code}@example.org`);
    await reply(who, "device-a", [op(who.orgId, "note", "n1", "create", note("n1", 5))]);
    const bad = make(who.orgId);
    const good = op(who.orgId, "note", "n3", "create", note("n3", 6));
    const result = await reply(who, "device-a", [bad, good]);
    expect(result.rejectedOperations).toEqual([{ operationId: bad.id, code, message: expect.any(String) }]);
    expect(result.acceptedOperationIds).toEqual([good.id]);
  });

  it("a note delete keeps its title and content and takes the note's attachments with it", async () => {
    const who = await account("sync-delete@example.org");
    await reply(who, "device-a", [
      op(who.orgId, "note", "n1", "create", note("n1", 1)),
      op(who.orgId, "note_attachment", "a1", "create", { id: "a1", note_id: "n1", updated_at: at(2) }),
      op(who.orgId, "note_attachment", "a2", "create", { id: "a2", note_id: "other", updated_at: at(2) }),
    ]);
    const start = (await reply(who, "device-b", [])).nextCursor;
    await reply(who, "device-a", [op(who.orgId, "note", "n1", "delete", { id: "n1", updated_at: at(10), deleted_at: at(10) })]);
    const pulled = (await reply(who, "device-b", [], start)).pulledChanges.map((c) => c.operation);
    expect(pulled.map((o) => [o.entityType, o.entityId, o.operationType])).toEqual([
      ["note", "n1", "delete"],
      ["note_attachment", "a1", "delete"],
    ]);
    expect(pulled[0]!.payload).toMatchObject({ title: "Note n1", content: "Body of n1", deleted_at: at(10), sync_revision: 2 });
    // The deleting device hears of the cascade too: it was the service's change.
    expect((await reply(who, "device-a", [], start)).pulledChanges.map((c) => c.operation.entityId)).toEqual(["a1"]);
  });

  it("pages through a long log with hasMore and an advancing cursor", async () => {
    const who = await account("sync-pages@example.org");
    const ops = Array.from({ length: 450 }, (_, i) => op(who.orgId, "note", `p${i}`, "create", note(`p${i}`, 1)));
    await reply(who, "device-a", ops);
    const seen: string[] = [];
    let cursor = 0;
    const pages: boolean[] = [];
    for (;;) {
      const page = await reply(who, "device-b", [], cursor);
      seen.push(...page.pulledChanges.map((c) => c.operation.entityId));
      expect(page.nextCursor).toBeGreaterThan(cursor);
      cursor = page.nextCursor;
      pages.push(page.hasMore);
      if (!page.hasMore) break;
    }
    expect(pages).toEqual([true, true, false]);
    expect(seen).toEqual(ops.map((o) => o.entityId));
  });

  it.each([
    ["no access token", null, 401],
    ["a non-member", "member-of-other", 403],
  ])("refuses %s", async (_, kind, status) => {
    const owner = await account(`sync-owner-${status}@example.org`);
    const token = kind === null ? "" : (await account(`sync-stranger-${status}@example.org`)).token;
    const response = await postJson(
      origin,
      "/api/native/sync",
      { organizationId: owner.orgId, deviceId: "d", operations: [] },
      token ? { authorization: `Bearer ${token}` } : {},
    );
    expect(response.status).toBe(status);
  });
});

describe("parents before children", () => {
  it("orders one page's folders by parent and puts notes and attachments after them", () => {
    const entry = (cursor: number, entityType: SyncOperation["entityType"], entityId: string, payload: Record<string, unknown> = {}) => ({
      cursor,
      deviceId: "d",
      operation: {
        id: `o${cursor}`,
        organizationId: "o",
        entityType,
        entityId,
        operationType: "create" as const,
        payload,
        createdAt: at(0),
        updatedAt: at(0),
      },
    });
    const page = [
      entry(1, "note_attachment", "a"),
      entry(2, "note", "n", { folder_id: "child" }),
      entry(3, "folder", "grandchild", { parent_folder_id: "child" }),
      entry(4, "folder", "child", { parent_folder_id: "root" }),
      entry(5, "folder", "root"),
      entry(6, "setting", "default_note_settings:x"),
    ];
    expect(parentsFirst(page).map((e) => e.operation.entityId)).toEqual([
      "default_note_settings:x",
      "root",
      "child",
      "grandchild",
      "n",
      "a",
    ]);
  });
});

describe("reconcile", () => {
  it("lists what each side lacks", async () => {
    const who = await account("sync-reconcile@example.org");
    await reply(who, "device-a", [
      op(who.orgId, "note", "on-both", "create", note("on-both", 1)),
      op(who.orgId, "note", "service-only", "create", note("service-only", 1)),
      op(who.orgId, "note", "deleted-locally", "create", note("deleted-locally", 1)),
      op(who.orgId, "folder", "gone", "create", { id: "gone", updated_at: at(1) }),
      op(who.orgId, "folder", "gone", "delete", { id: "gone", updated_at: at(2), deleted_at: at(2) }),
    ]);
    const empty = { ids: [], deletedIds: [] };
    const response = await postJson(
      origin,
      "/api/native/sync/reconcile",
      {
        organizationId: who.orgId,
        deviceId: "device-b",
        snapshots: {
          note: { ids: ["local-only", "on-both"], deletedIds: ["deleted-locally"] },
          folder: empty,
          note_attachment: empty,
          setting: empty,
          organization_vault_config: empty,
        },
      },
      { authorization: `Bearer ${who.token}` },
    );
    expect(response.status).toBe(200);
    const body = syncReconcileResponseSchema.parse(response.body);
    expect(body.missingOnCloud.note).toEqual({ ids: ["local-only"], deletedIds: ["deleted-locally"] });
    expect(body.missingOnCloud.folder).toEqual(empty);
    expect(body.missingOnLocal.map((o) => [o.entityType, o.entityId, o.operationType])).toEqual([["note", "service-only", "create"]]);
    expect((response.body as { checkedAt: string }).checkedAt).toMatch(/Z$/);
  });
});

describe("attachment resolver", () => {
  it("answers 404 for an unknown attachment, {} without bytes, and a working signed address with them", async () => {
    const who = await account("sync-resolve@example.org");
    const auth = { authorization: `Bearer ${who.token}` };
    await reply(who, "device-a", [
      op(who.orgId, "note_attachment", "with-bytes", "create", {
        id: "with-bytes",
        updated_at: at(1),
        file_base64: Buffer.from([1, 2, 3, 250]).toString("base64"),
      }),
      op(who.orgId, "note_attachment", "no-bytes", "create", { id: "no-bytes", updated_at: at(1) }),
    ]);
    const resolve = async (attachmentId: string) => {
      const response = await fetch(
        `${origin}/api/native/attachments/resolve?orgId=${who.orgId}&attachmentId=${attachmentId}&includeSrc=true`,
        { headers: auth },
      );
      return { status: response.status, body: (await response.json()) as { src?: string } };
    };
    expect((await resolve("unknown")).status).toBe(404);
    expect(await resolve("no-bytes")).toEqual({ status: 200, body: {} });
    const { body } = await resolve("with-bytes");
    expect(body.src!.startsWith(`${origin}/api/native/attachments/bytes?`)).toBe(true);
    const download = await fetch(body.src!);
    expect(download.status).toBe(200);
    expect([...new Uint8Array(await download.arrayBuffer())]).toEqual([1, 2, 3, 250]);
    const forged = new URL(body.src!);
    forged.searchParams.set("attachmentId", "no-bytes");
    expect((await fetch(forged)).status).toBe(403);
  });
});

describe("attachment content", () => {
  const contentUrl = (orgId: string, attachmentId: string) =>
    `${origin}/api/native/attachments/content?${new URLSearchParams({ orgId, attachmentId })}`;
  const put = (who: { token: string; orgId: string }, attachmentId: string, body: BodyInit, headers: Record<string, string> = {}) =>
    fetch(contentUrl(who.orgId, attachmentId), {
      method: "PUT",
      headers: { authorization: `Bearer ${who.token}`, "content-type": "application/octet-stream", ...headers },
      body,
      duplex: "half",
    } as RequestInit);

  it("bytes uploaded on their own make the record ready; a device that takes them apart pulls no inline bytes and fetches them", async () => {
    const who = await account("sync-content@example.org");
    // Larger than one stored chunk, so the bytes are written and read in pieces.
    const bytes = Buffer.alloc(2.5 * 1024 * 1024, 7);
    bytes[0] = 1;
    bytes[bytes.length - 1] = 9;
    const uploaded = await put(who, "big", bytes);
    expect(uploaded.status).toBe(200);
    expect(await uploaded.json()).toEqual({ attachmentId: "big", size: bytes.length });
    await reply(who, "device-a", [op(who.orgId, "note_attachment", "big", "create", { id: "big", note_id: "n", updated_at: at(1) })]);

    const separate = await postJson(
      origin,
      "/api/native/sync",
      { organizationId: who.orgId, deviceId: "device-b", cursor: 0, attachmentTransfer: "separate" },
      { authorization: `Bearer ${who.token}` },
    );
    const pulled = syncPushResponseSchema.parse(separate.body).pulledChanges[0]!.operation.payload;
    expect(pulled).toMatchObject({ upload_status: "ready", storage_provider: "service" });
    expect(pulled.file_base64).toBeUndefined();
    // A device that does not say how it takes bytes still gets them inline, as before.
    const inline = (await reply(who, "device-c", [])).pulledChanges[0]!.operation.payload;
    expect(Buffer.from(inline.file_base64 as string, "base64").equals(bytes)).toBe(true);

    const fetched = await fetch(contentUrl(who.orgId, "big"), { headers: { authorization: `Bearer ${who.token}` } });
    expect(fetched.status).toBe(200);
    expect(fetched.headers.get("content-length")).toBe(String(bytes.length));
    expect(Buffer.from(await fetched.arrayBuffer()).equals(bytes)).toBe(true);
  });

  it("is authorised like the resolver: no token, another organisation, an unknown attachment", async () => {
    const who = await account("sync-content-owner@example.org");
    const stranger = await account("sync-content-stranger@example.org");
    await put(who, "private", Buffer.from("secret"));
    await reply(who, "device-a", [op(who.orgId, "note_attachment", "private", "create", { id: "private", updated_at: at(1) })]);
    const get = (token: string | null, orgId: string, attachmentId: string) =>
      fetch(contentUrl(orgId, attachmentId), { headers: token ? { authorization: `Bearer ${token}` } : {} }).then((r) => r.status);
    expect(await get(null, who.orgId, "private")).toBe(401);
    expect(await get(stranger.token, who.orgId, "private")).toBe(403);
    expect(await get(who.token, who.orgId, "unknown")).toBe(404);
    expect((await put(stranger, "private", Buffer.from("overwritten"), {})).status).toBe(200);
    expect(await get(who.token, who.orgId, "private")).toBe(200);
    const stillMine = await fetch(contentUrl(who.orgId, "private"), { headers: { authorization: `Bearer ${who.token}` } });
    expect(await stillMine.text()).toBe("secret");
    const foreign = await fetch(contentUrl(who.orgId, "private"), {
      method: "PUT",
      headers: { authorization: `Bearer ${stranger.token}`, "content-type": "application/octet-stream" },
      body: Buffer.from("x"),
    });
    expect(foreign.status).toBe(403);
  });

  it.each([
    ["with its length declared", (bytes: Buffer): BodyInit => new Uint8Array(bytes)],
    [
      "streamed without a length",
      (bytes: Buffer): BodyInit =>
        new ReadableStream({
          start(controller) {
            for (let at = 0; at < bytes.length; at += 64 * 1024) controller.enqueue(bytes.subarray(at, at + 64 * 1024));
            controller.close();
          },
        }),
    ],
  ])("an attachment larger than the service keeps is refused %s, naming the limit, and nothing is kept", async (_, body) => {
    const who = await account(`sync-content-large-${Math.random()}@example.org`);
    service.ctx.maxAttachmentBytes = 1024 * 1024;
    try {
      const refused = await put(who, "huge", body(Buffer.alloc(1024 * 1024 + 1)));
      expect(refused.status).toBe(413);
      expect(await refused.json()).toMatchObject({ error: "attachment_too_large", max_bytes: 1024 * 1024 });
      expect((await put(who, "fits", Buffer.alloc(1024 * 1024))).status).toBe(200);
    } finally {
      service.ctx.maxAttachmentBytes = undefined;
    }
    await reply(who, "device-a", [op(who.orgId, "note_attachment", "huge", "create", { id: "huge", updated_at: at(1) })]);
    const pulled = (await reply(who, "device-b", [])).pulledChanges[0]!.operation.payload;
    expect(pulled.upload_status).toBeUndefined();
  });
});

describe("applying a push in slices", () => {
  it("cuts at the operation count and at the encoded size; one larger operation is a slice alone", () => {
    const small = Array.from({ length: PUSH_SLICE_OPERATIONS * 2 + 1 }, (_, i) => ({ id: `s${i}` }));
    expect(pushSlices(small).map((slice) => slice.length)).toEqual([PUSH_SLICE_OPERATIONS, PUSH_SLICE_OPERATIONS, 1]);
    const big = (id: string, size: number) => ({ id, content: "x".repeat(size) });
    const sizes = pushSlices([big("a", 1000), big("b", PUSH_SLICE_BYTES), big("c", PUSH_SLICE_BYTES / 2), big("d", PUSH_SLICE_BYTES / 3)]);
    expect(sizes.map((slice) => slice.map((o) => (o as { id: string }).id))).toEqual([["a"], ["b"], ["c", "d"]]);
  });

  it("a push of many operations is applied whole: every operation once, in order, each in the log", async () => {
    const who = await account("sync-slices@example.org");
    const operations = Array.from({ length: 450 }, (_, i) => op(who.orgId, "note", `sliced-${i}`, "create", note(`sliced-${i}`, 1)));
    const pushed = await reply(who, "device-a", operations);
    expect(pushed.acceptedOperationIds).toEqual(operations.map((o) => o.id));
    let cursor = 0;
    const seen: string[] = [];
    for (let more = true; more;) {
      const page = await reply(who, "device-b", [], cursor);
      seen.push(...page.pulledChanges.map((c) => c.operation.entityId));
      cursor = page.nextCursor;
      more = page.hasMore;
    }
    expect(seen).toEqual(operations.map((o) => o.entityId));
  });
});

describe("sync work under concurrent load", () => {
  // This is the sync engine that runs in the process (an in-memory database's);
  // the service's own runs the same steps on its worker thread (sync-worker.test.ts).
  let shared: RunningService;
  beforeAll(async () => {
    shared = service;
    service = await startService({ syncWorker: false });
    origin = service.origin;
  });
  afterAll(async () => {
    await service.stop();
    service = shared;
    origin = shared.origin;
  });

  it("pushes of many clients at once run one transaction per turn of the event loop, so other requests get in between", async () => {
    const clients = await Promise.all([0, 1, 2, 3, 4, 5].map((i) => account(`sync-turns-${i}@example.org`)));
    const storage = service.ctx.storage;
    const original = storage.syncTransaction;
    // A counter that moves on once per turn of the loop; each transaction notes the turn it ran in.
    let turn = 0;
    let ticking = true;
    const tick = () => {
      turn += 1;
      if (ticking) setImmediate(tick);
    };
    setImmediate(tick);
    const turns: number[] = [];
    storage.syncTransaction = ((step) => {
      turns.push(turn);
      return original.call(storage, step);
    }) as typeof storage.syncTransaction;
    try {
      const pushed = await Promise.all(
        clients.map((who, c) =>
          reply(
            who,
            `device-${c}`,
            Array.from({ length: 120 }, (_, i) => op(who.orgId, "note", `turns-${c}-${i}`, "create", note(`turns-${c}-${i}`, 1))),
          ),
        ),
      );
      expect(pushed.map((p) => p.acceptedOperationIds.length)).toEqual(clients.map(() => 120));
    } finally {
      storage.syncTransaction = original;
      ticking = false;
    }
    const shared = turns.filter((t, i) => turns.indexOf(t) !== i);
    expect(shared, `turns of the transactions: ${turns.join(" ")}`).toEqual([]);
    // Three slices and one pull page per push.
    expect(turns.length).toBe(clients.length * 4);
  });
});

describe("durable answers", () => {
  it("a push is answered only once the disk holds what it wrote", async () => {
    const who = await account("sync-durable@example.org");
    const storage = service.ctx.storage;
    const original = storage.whenDurable;
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let asked = 0;
    storage.whenDurable = async () => {
      asked += 1;
      await original.call(storage);
      await held;
    };
    try {
      let answered = false;
      const pushing = reply(who, "device-a", [op(who.orgId, "note", "durable", "create", note("durable", 1))]).then((body) => {
        answered = true;
        return body;
      });
      await vi.waitFor(() => expect(asked, "the push did not wait for the disk").toBeGreaterThan(0), { timeout: 10_000 });
      // Another request goes all the way through meanwhile; the push's answer still waits.
      expect((await fetch(`${origin}/health`)).status).toBe(200);
      expect(answered).toBe(false);
      release();
      expect((await pushing).acceptedOperationIds).toHaveLength(1);
    } finally {
      storage.whenDurable = original;
    }
  });
});

describe("request body limits", () => {
  it("a body over 1 MiB is refused outside the sync routes; a push may carry a larger note", async () => {
    const who = await account("sync-body-limit@example.org");
    const large = "x".repeat(2 * 1024 * 1024);
    const token = await postJson(origin, "/api/oauth/token", { grant_type: "refresh_token", refresh_token: large });
    expect(token.status).toBe(413);
    const pushed = await reply(who, "device-a", [op(who.orgId, "note", "large", "create", note("large", 1, { content: large }))]);
    expect(pushed.acceptedOperationIds).toHaveLength(1);
  });
});

describe("test control of sync", () => {
  let controlled: RunningService;
  beforeAll(async () => {
    controlled = await startService({ testControl: true });
  });
  afterAll(() => controlled.stop());

  it("refuses chosen operations, keeps claiming more, and serves raw log entries", async () => {
    const tokens = await signedIn(controlled.origin, { email: "sync-control@example.org" });
    const orgId = (await me(controlled.origin, tokens.access_token)).body.activeOrganizationId as string;
    const auth = { authorization: `Bearer ${tokens.access_token}` };
    const control = (path: string, body: unknown) => postJson(controlled.origin, `/__test/sync/${path}`, body, {});
    const syncOnce = async (operations: unknown[], cursor = 0) =>
      syncPushResponseSchema.parse(
        (await postJson(controlled.origin, "/api/native/sync", { organizationId: orgId, deviceId: "d1", cursor, operations }, auth)).body,
      );

    const refused = op(orgId, "note", "n1", "create", note("n1", 1));
    expect((await control("faults", { rejections: { [refused.id]: "server_busy" }, endlessHasMore: true })).status).toBe(200);
    const first = await syncOnce([refused]);
    expect(first.rejectedOperations).toEqual([{ operationId: refused.id, code: "server_busy", message: expect.any(String) }]);
    expect(first).toMatchObject({ hasMore: true, nextCursor: 0 });

    await fetch(`${controlled.origin}/__test/sync/faults`, { method: "DELETE" });
    const hostile = {
      ...op(orgId, "note_attachment", "evil", "create", { id: "evil", relative_path: "../../.ssh/id_rsa", updated_at: at(1) }),
    };
    expect((await control("log", { organizationId: orgId, deviceId: "elsewhere", operations: [hostile] })).status).toBe(200);
    const pulled = await syncOnce([]);
    expect(pulled.pulledChanges.map((c) => c.operation.payload.relative_path)).toEqual(["../../.ssh/id_rsa"]);
    expect(pulled.hasMore).toBe(false);
  });
});
