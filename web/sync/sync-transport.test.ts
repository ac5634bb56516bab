// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { insertNoteAttachment } from "@/store/attachments-repository";
import { resetStores } from "@/store/get-store";
import { insertNote } from "@/store/notes-repository";
import { makeAttachment, makeNote } from "@/store/testing/fixtures";
import { resolveNoteAttachment, type AttachmentFileDeps } from "./attachment-files";
import { MAX_PUSH_REQUEST_BYTES, runCloudSync } from "./sync-runs";
import { startSyncTestService, switchTo, syncDevice, type Device, type SyncTestService } from "./testing/devices";

// How a run carries large things to the real service on loopback: requests
// bounded by size, attachment bytes in their own requests, and refusals that
// stay with the one operation they concern.
let ctx: SyncTestService;
let orgId: string;

beforeAll(async () => {
  ctx = await startSyncTestService({ testControl: true, email: "transport@example.org" });
  orgId = ctx.orgId;
});
afterAll(() => ctx.stop());
afterEach(async () => {
  resetStores();
  ctx.closeDevices();
  ctx.service.ctx.maxAttachmentBytes = undefined;
  await fetch(`${ctx.service.origin}/__test/sync/faults`, { method: "DELETE" });
});

/** A device whose push requests are measured as they leave. */
async function measuredDevice(name: string) {
  const d = await ctx.device(name);
  const sizes: number[] = [];
  const post = d.deps.post;
  d.deps.post = (endpoint, body, token) => {
    if (endpoint === "sync") sizes.push(new TextEncoder().encode(JSON.stringify((body as { operations: unknown[] }).operations)).length);
    return post(endpoint, body, token);
  };
  return { d, sizes };
}

const queued = (d: Device) => d.host.rows("SELECT entity_id, last_error FROM sync_operations ORDER BY created_at, rowid");

async function addAttachment(d: Device, id: string, noteId: string, size: number) {
  const bytes = new Uint8Array(size).fill(size % 251);
  bytes[size - 1] = 42;
  await insertNoteAttachment(orgId, makeAttachment({ id, note_id: noteId, size_bytes: size, relative_path: `attachments/${id}.bin` }));
  d.files.set(`attachments/${id}.bin`, bytes);
  return bytes;
}

// Megabytes go through the real service: more time than the default under a loaded machine.
describe("large pushes", { timeout: 60_000 }, () => {
  it("a 25 MiB attachment and the note behind it both reach the other device; no request carries the bytes", async () => {
    const { d: a, sizes } = await measuredDevice("big-a");
    await insertNote(orgId, makeNote({ id: "holder-25", title: "Holder" }));
    const bytes = await addAttachment(a, "file-25", "holder-25", 25 * 1024 * 1024);
    await insertNote(orgId, makeNote({ id: "after-25", title: "Small note behind it" }));
    expect(await syncDevice(a)).toMatchObject({ status: "success", acceptedCount: 3, rejectedCount: 0 });
    expect(queued(a)).toEqual([]);
    expect(Math.max(...sizes)).toBeLessThan(64 * 1024);

    const b = await ctx.device("big-b");
    await syncDevice(b);
    expect(b.host.rows("SELECT id FROM notes WHERE id IN ('holder-25', 'after-25') ORDER BY id")).toEqual([
      { id: "after-25" },
      { id: "holder-25" },
    ]);
    const received = b.files.get("attachments/file-25.bin");
    expect(received?.length).toBe(bytes.length);
    expect(Buffer.from(received!).equals(Buffer.from(bytes))).toBe(true);
  });

  it("operations go out in requests of at most 4 MiB; one larger note goes alone", async () => {
    const { d: a, sizes } = await measuredDevice("sized-a");
    for (let i = 0; i < 12; i += 1) await insertNote(orgId, makeNote({ id: `mib-${i}`, content: "m".repeat(1024 * 1024) }));
    await insertNote(orgId, makeNote({ id: "five-mib", content: "f".repeat(5 * 1024 * 1024) }));
    expect(await syncDevice(a)).toMatchObject({ status: "success", acceptedCount: 13 });
    const withOperations = sizes.filter((size) => size > 2);
    expect(withOperations.length).toBeGreaterThanOrEqual(4);
    expect(withOperations.filter((size) => size > MAX_PUSH_REQUEST_BYTES)).toHaveLength(1);
    expect(queued(a)).toEqual([]);
  });
});

describe("refusals stay with their operation", { timeout: 60_000 }, () => {
  it("an attachment larger than the service keeps is refused alone, says so on its block, and the rest syncs", async () => {
    ctx.service.ctx.maxAttachmentBytes = 1024 * 1024;
    const a = await ctx.device("limit-a");
    await insertNote(orgId, makeNote({ id: "limit-holder" }));
    await addAttachment(a, "too-big", "limit-holder", 2 * 1024 * 1024);
    await insertNote(orgId, makeNote({ id: "limit-after" }));
    expect(await syncDevice(a)).toMatchObject({ status: "success", acceptedCount: 2 });
    const text = "This file is larger than the sync limit of 1 MB.";
    expect(queued(a)).toEqual([{ entity_id: "too-big", last_error: text }]);

    // The block shows why; the file keeps working here. (The window's store is the SQLite one, as in the host.)
    resetStores("native-local-sqlite");
    const fileDeps = { absolutePath: async (p: string) => `/data/${p}`, toAssetUrl: (p: string) => `asset://${p}` };
    const view = await resolveNoteAttachment("too-big", orgId, fileDeps as unknown as AttachmentFileDeps);
    expect(view).toMatchObject({ id: "too-big", syncError: text, src: "asset:///data/attachments/too-big.bin" });
    expect(view?.status).toBeUndefined();

    // Later changes are not held back by it.
    await insertNote(orgId, makeNote({ id: "limit-later" }));
    expect(await syncDevice(a)).toMatchObject({ status: "success", acceptedCount: 1 });
    expect(queued(a)).toEqual([{ entity_id: "too-big", last_error: text }]);
    const b = await ctx.device("limit-b");
    await syncDevice(b);
    expect(b.host.rows("SELECT id FROM notes WHERE id LIKE 'limit-%' ORDER BY id")).toEqual([
      { id: "limit-after" },
      { id: "limit-holder" },
      { id: "limit-later" },
    ]);
  });

  it("a full batch of operations the service keeps refusing never holds back the ones queued behind it", async () => {
    const a = await ctx.device("refused-a");
    for (let i = 0; i < 100; i += 1) await insertNote(orgId, makeNote({ id: `refused-${String(i).padStart(3, "0")}` }));
    const ids = (a.host.rows("SELECT id FROM sync_operations") as { id: string }[]).map((row) => row.id);
    await fetch(`${ctx.service.origin}/__test/sync/faults`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ rejections: Object.fromEntries(ids.map((id) => [id, "quota_exceeded"])) }),
    });
    expect(await syncDevice(a)).toMatchObject({ status: "success", rejectedCount: 100 });
    await insertNote(orgId, makeNote({ id: "behind-refused" }));
    await switchTo(a);
    expect(await runCloudSync(a.input, a.deps)).toMatchObject({ status: "success", acceptedCount: 1 });
    expect(a.host.rows("SELECT COUNT(*) AS n FROM sync_operations")).toEqual([{ n: 100 }]);
    expect(a.host.rows("SELECT COUNT(*) AS n FROM sync_operations WHERE entity_id = 'behind-refused'")).toEqual([{ n: 0 }]);
  });
});
