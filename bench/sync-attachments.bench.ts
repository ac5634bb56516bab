// Sync with attachments against its floor: device a queues 10,000 operations (notes of
// about 1 KB, 200 attachments of 1 MB and one of 50 MB, each written through the store
// so its operation is queued as the application queues it), pushes them to the real web
// service on loopback with the application's sync code (attachment bytes through the
// content endpoint, records in pushes), and device b pulls them all and fetches every
// attachment's bytes. Then the same records and bytes go through the floor: a bare
// node:http server over one better-sqlite3 file (one transaction per batch, bytes in
// 1 MiB chunks) and a client that posts the same batches, uploads and downloads the same
// bytes and writes the pulled rows into a second SQLite file. Prints both and the ratio.
//
//   npx vitest run --config bench/sync-vitest.config.ts bench/sync-attachments.bench.ts
//
// BENCH_OPERATIONS=2000 and BENCH_SMALL_ATTACHMENTS=40 make a smaller run.
import { mkdtempSync, rmSync } from "node:fs";
import { createServer, type IncomingMessage } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Database from "better-sqlite3";
import { it } from "vitest";
import { insertNoteAttachment } from "@/store/attachments-repository";
import { insertNote } from "@/store/notes-repository";
import { makeAttachment, makeNote } from "@/store/testing/fixtures";
import { pullAll, pushQueued, queuedOperations as queued, startSyncTestService } from "@/sync/testing/devices";

const OPERATIONS = Number(process.env.BENCH_OPERATIONS ?? 10_000);
const SMALL_ATTACHMENTS = Number(process.env.BENCH_SMALL_ATTACHMENTS ?? 200);
const MB = 1024 * 1024;
const SMALL_BYTES = MB;
const LARGE_BYTES = 50 * MB;
const BATCH = 100;
const PAGE = 200;
const TEXT = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(18);

const seconds = (ms: number) => `${(ms / 1000).toFixed(2)} s`;

/** Bytes that differ per file (so nothing can be shared or compressed away). */
function fileBytes(size: number, seed: number): Uint8Array {
  const bytes = new Uint8Array(size);
  let x = seed * 2654435761 + 1;
  for (let i = 0; i < size; i += 4) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x & 255;
    bytes[i + 1] = (x >>> 8) & 255;
    bytes[i + 2] = (x >>> 16) & 255;
    bytes[i + 3] = (x >>> 24) & 255;
  }
  return bytes;
}

interface Workload {
  notes: number;
  attachments: { id: string; noteId: string; path: string; bytes: Uint8Array }[];
}

function workload(): Workload {
  const attachments = Array.from({ length: SMALL_ATTACHMENTS + 1 }, (_, i) => {
    const id = `att-${i}`;
    return {
      id,
      noteId: `n${i}`,
      path: `attachments/${id}.bin`,
      bytes: fileBytes(i === SMALL_ATTACHMENTS ? LARGE_BYTES : SMALL_BYTES, i + 1),
    };
  });
  return { notes: OPERATIONS - attachments.length, attachments };
}

const totalBytes = (w: Workload) => w.attachments.reduce((sum, a) => sum + a.bytes.length, 0);

/** The application's sync: store, queue, sync runs, the real service. */
async function applicationRun(w: Workload, dir: string) {
  const ctx = await startSyncTestService({ email: "bench@example.org", dataDir: join(dir, "service") });
  try {
    const a = await ctx.device("a", {}, { file: join(dir, "a.db") });
    for (let i = 0; i < w.notes; i += 1) await insertNote(ctx.orgId, makeNote({ id: `n${i}`, title: `Note ${i}`, content: TEXT }));
    for (const file of w.attachments) {
      a.files.set(file.path, file.bytes);
      await insertNoteAttachment(
        ctx.orgId,
        makeAttachment({
          id: file.id,
          note_id: file.noteId,
          file_name: `${file.id}.bin`,
          mime_type: "application/octet-stream",
          size_bytes: file.bytes.length,
          relative_path: file.path,
        }),
      );
    }
    if (queued(a) !== OPERATIONS) throw new Error(`Expected ${OPERATIONS} queued operations, found ${queued(a)}.`);

    let started = performance.now();
    const pushRuns = await pushQueued(a);
    const pushMs = performance.now() - started;

    const b = await ctx.device("b", {}, { file: join(dir, "b.db") });
    started = performance.now();
    const pullRuns = (await pullAll(b)).runs;
    const pullMs = performance.now() - started;
    const rows = b.host.rows("SELECT (SELECT COUNT(*) FROM notes) AS notes, (SELECT COUNT(*) FROM note_attachments) AS attachments")[0] as {
      notes: number;
      attachments: number;
    };
    const fetched = w.attachments.filter((file) => b.files.get(file.path)?.length === file.bytes.length).length;
    if (rows.notes !== w.notes || rows.attachments !== w.attachments.length || fetched !== w.attachments.length)
      throw new Error(`Device b holds ${JSON.stringify(rows)} and ${fetched} attachment files of the right size.`);
    ctx.closeDevices();
    return { pushMs, pullMs, pushRuns, pullRuns };
  } finally {
    await ctx.stop();
  }
}

async function readBody(request: IncomingMessage): Promise<Buffer> {
  const parts: Buffer[] = [];
  for await (const part of request) parts.push(part as Buffer);
  return Buffer.concat(parts);
}

/** The floor: the same records and bytes through a bare HTTP server over SQLite, and back into a second file. */
async function floorRun(w: Workload, dir: string) {
  const db = new Database(join(dir, "floor-service.db"));
  db.pragma("journal_mode = WAL");
  db.exec(`CREATE TABLE log (cursor INTEGER PRIMARY KEY AUTOINCREMENT, operation TEXT NOT NULL);
           CREATE TABLE chunks (file TEXT NOT NULL, seq INTEGER NOT NULL, bytes BLOB NOT NULL, PRIMARY KEY (file, seq));`);
  const appendLog = db.prepare("INSERT INTO log (operation) VALUES (?)");
  const readLog = db.prepare("SELECT cursor, operation FROM log WHERE cursor > ? ORDER BY cursor LIMIT ?");
  const putChunk = db.prepare("INSERT OR REPLACE INTO chunks (file, seq, bytes) VALUES (?, ?, ?)");
  const chunksOf = db.prepare("SELECT bytes FROM chunks WHERE file = ? ORDER BY seq");
  const appendAll = db.transaction((operations: unknown[]) => {
    for (const operation of operations) appendLog.run(JSON.stringify(operation));
  });

  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    if (request.method === "POST" && url.pathname === "/push") {
      appendAll((JSON.parse((await readBody(request)).toString("utf8")) as { operations: unknown[] }).operations);
      response.end("{}");
    } else if (request.method === "GET" && url.pathname === "/pull") {
      const rows = readLog.all(Number(url.searchParams.get("cursor")), PAGE) as { cursor: number; operation: string }[];
      response.setHeader("content-type", "application/json");
      response.end(JSON.stringify({ changes: rows.map((row) => ({ cursor: row.cursor, operation: JSON.parse(row.operation) })) }));
    } else if (request.method === "PUT" && url.pathname === "/file") {
      const file = url.searchParams.get("id")!;
      // One transaction per file: its chunks reach the disk together at the commit.
      db.exec("BEGIN IMMEDIATE");
      let seq = 0;
      let pending: Buffer[] = [];
      let size = 0;
      const flush = () => {
        putChunk.run(file, seq++, Buffer.concat(pending));
        pending = [];
        size = 0;
      };
      for await (const part of request) {
        pending.push(part as Buffer);
        size += (part as Buffer).length;
        if (size >= MB) flush();
      }
      if (size > 0) flush();
      db.exec("COMMIT");
      response.end("{}");
    } else if (request.method === "GET" && url.pathname === "/file") {
      response.setHeader("content-type", "application/octet-stream");
      for (const row of chunksOf.iterate(url.searchParams.get("id")) as Iterable<{ bytes: Buffer }>) response.write(row.bytes);
      response.end();
    } else {
      response.statusCode = 404;
      response.end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const check = (response: Response) => {
    if (!response.ok) throw new Error(`floor request failed: ${response.status}`);
    return response;
  };

  try {
    const at = new Date().toISOString();
    const operations = [
      ...Array.from({ length: w.notes }, (_, i) => ({
        id: `op-n${i}`,
        entityType: "note",
        entityId: `n${i}`,
        operationType: "create",
        payload: makeNote({ id: `n${i}`, title: `Note ${i}`, content: TEXT }),
        createdAt: at,
        updatedAt: at,
      })),
      ...w.attachments.map((file) => ({
        id: `op-${file.id}`,
        entityType: "note_attachment",
        entityId: file.id,
        operationType: "create",
        payload: makeAttachment({ id: file.id, note_id: file.noteId, size_bytes: file.bytes.length, relative_path: file.path }),
        createdAt: at,
        updatedAt: at,
      })),
    ];

    let started = performance.now();
    for (const file of w.attachments) {
      await check(await fetch(`${origin}/file?id=${file.id}`, { method: "PUT", body: file.bytes as Uint8Array<ArrayBuffer> })).text();
    }
    for (let i = 0; i < operations.length; i += BATCH) {
      const body = JSON.stringify({ operations: operations.slice(i, i + BATCH) });
      await check(await fetch(`${origin}/push`, { method: "POST", headers: { "content-type": "application/json" }, body })).text();
    }
    const pushMs = performance.now() - started;

    const device = new Database(join(dir, "floor-device.db"));
    device.pragma("journal_mode = WAL");
    device.pragma("synchronous = NORMAL");
    device.exec("CREATE TABLE records (id TEXT PRIMARY KEY, entity_type TEXT NOT NULL, payload TEXT NOT NULL)");
    const put = device.prepare("INSERT OR REPLACE INTO records (id, entity_type, payload) VALUES (?, ?, ?)");
    const writePage = device.transaction((changes: { operation: { entityId: string; entityType: string; payload: unknown } }[]) => {
      for (const { operation } of changes) put.run(operation.entityId, operation.entityType, JSON.stringify(operation.payload));
    });
    const files = new Map<string, Uint8Array>();
    started = performance.now();
    for (let cursor = 0; ;) {
      const page = (await check(await fetch(`${origin}/pull?cursor=${cursor}`)).json()) as {
        changes: { cursor: number; operation: { entityId: string; entityType: string; payload: unknown } }[];
      };
      if (page.changes.length === 0) break;
      writePage(page.changes);
      for (const { operation } of page.changes) {
        if (operation.entityType !== "note_attachment") continue;
        const bytes = new Uint8Array(await check(await fetch(`${origin}/file?id=${operation.entityId}`)).arrayBuffer());
        files.set(operation.entityId, bytes);
      }
      cursor = page.changes[page.changes.length - 1]!.cursor;
    }
    const pullMs = performance.now() - started;
    const records = (device.prepare("SELECT COUNT(*) AS n FROM records").get() as { n: number }).n;
    device.close();
    if (records !== OPERATIONS || files.size !== w.attachments.length)
      throw new Error(`The floor's device holds ${records} records and ${files.size} files.`);
    return { pushMs, pullMs };
  } finally {
    server.close();
    db.close();
  }
}

it(`syncs ${OPERATIONS} operations with ${SMALL_ATTACHMENTS} attachments of 1 MB and one of 50 MB, against its floor`, async () => {
  const dir = mkdtempSync(join(tmpdir(), "pennova-sync-attachments-bench-"));
  try {
    const w = workload();
    const app = await applicationRun(w, dir);
    const floor = await floorRun(w, dir);
    const ratio = (x: number, y: number) => `${(x / y).toFixed(1)}×`;
    console.log(
      [
        `Sync of ${OPERATIONS} operations: ${w.notes} notes of ${TEXT.length} characters and ${w.attachments.length} attachments (${(totalBytes(w) / MB).toFixed(0)} MiB in all)`,
        `  application push: ${seconds(app.pushMs)} in ${app.pushRuns} runs; floor ${seconds(floor.pushMs)}; ratio ${ratio(app.pushMs, floor.pushMs)}`,
        `  application pull: ${seconds(app.pullMs)} in ${app.pullRuns} runs; floor ${seconds(floor.pullMs)}; ratio ${ratio(app.pullMs, floor.pullMs)}`,
      ].join("\n"),
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
