// The sync worker thread: the service's one writer of sync data, with its own
// connection to the database file. It takes the jobs of sync-engine.ts (a push
// or reconcile as raw JSON, an attachment chunk) and answers each with the
// encoded reply. Its steps take turns in a work queue (reads and writes
// alternating, one transaction per turn), so a small pull waits for at most one
// slice of the pushes in progress, never for whole pushes.
//
// Commits are written without syncing the disk (synchronous = NORMAL, WAL):
// the service syncs the WAL file before it answers (see SqliteStorage.whenDurable).
// Checkpoints are the checkpointer's, never a commit's.
import { parentPort, workerData } from "node:worker_threads";
import Database from "better-sqlite3";
import { sqliteAttachmentContents, sqliteSyncRows } from "../storage/sqlite-sync-rows";
import { runSyncJob, type SyncStepRunner } from "./jobs";
import type { SyncWorkerReply, SyncWorkerRequest } from "./sync-engine";
import { SyncWorkQueue } from "./work-queue";

const port = parentPort!;
const db = new Database((workerData as { file: string }).file);
db.pragma("busy_timeout = 5000");
db.pragma("foreign_keys = ON");
db.pragma("synchronous = NORMAL");
db.pragma("wal_autocheckpoint = 0");
const contents = sqliteAttachmentContents(db);
const rows = sqliteSyncRows(db, contents);
const work = new SyncWorkQueue();

const runStep: SyncStepRunner = (kind, step) =>
  work.run(kind, () => {
    const transaction = db.transaction(() => step(rows));
    return kind === "write" ? transaction.immediate() : transaction.deferred();
  });

async function handle(request: SyncWorkerRequest): Promise<unknown> {
  switch (request.type) {
    case "job":
      return runSyncJob(request.job, runStep);
    case "append":
      return work.run("write", () =>
        contents.appendChunk(
          request.uploadId,
          request.seq,
          Buffer.from(request.bytes.buffer, request.bytes.byteOffset, request.bytes.byteLength),
        ),
      );
    case "commit":
      return work.run("write", () => contents.commitUpload(request.organizationId, request.attachmentId, request.uploadId, request.size));
    case "abort":
      return work.run("write", () => contents.abortUpload(request.uploadId));
  }
}

port.on("message", (message: SyncWorkerRequest | { type: "close" }) => {
  if (message.type === "close") {
    db.close();
    port.close();
    return;
  }
  handle(message).then(
    (result) => port.postMessage({ id: message.id, result } satisfies SyncWorkerReply),
    (error: unknown) =>
      port.postMessage({ id: message.id, error: error instanceof Error ? error.message : String(error) } satisfies SyncWorkerReply),
  );
});
port.postMessage({ ready: true });
