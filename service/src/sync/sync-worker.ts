// A sync worker thread, with its own connection to the database file: the
// writer (the service's one writer of sync data) or the reader (pulls and
// reconciles; its connection cannot write). It takes the jobs of
// sync-engine.ts (a push or reconcile as raw JSON, an attachment chunk) and
// answers each with the encoded reply. Its steps take turns in a work queue
// (reads, writes and attachment bytes in turn, one transaction per turn), so
// an upload or a pull waits for at most one slice of the pushes in progress.
//
// Commits are written without syncing the disk (synchronous = NORMAL, WAL):
// the service syncs the WAL file before it answers (see SqliteStorage.whenDurable).
// Checkpoints are the checkpointer's, never a commit's.
import { parentPort, workerData } from "node:worker_threads";
import Database from "better-sqlite3";
import { sqliteAttachmentContents, sqliteSyncRows } from "../storage/sqlite-sync-rows";
import { runSyncJob, type SyncStepRunner } from "./jobs";
import type { SyncWorkerData, SyncWorkerReply, SyncWorkerRequest } from "./sync-engine";
import { SyncWorkQueue } from "./work-queue";

const port = parentPort!;
const { file, role } = workerData as SyncWorkerData;
const db = new Database(file);
db.pragma("busy_timeout = 5000");
db.pragma("foreign_keys = ON");
db.pragma("synchronous = NORMAL");
db.pragma("wal_autocheckpoint = 0");
if (role === "reader") db.pragma("query_only = ON");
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
    case "commit":
    case "abort":
      if (role !== "writer") throw new Error("attachment bytes are written by the writer");
      return writeBytes(request);
  }
}

function writeBytes(request: Exclude<SyncWorkerRequest, { type: "job" }>): Promise<void> {
  switch (request.type) {
    case "append":
      return work.run("bytes", () =>
        contents.appendChunk(
          request.uploadId,
          request.seq,
          Buffer.from(request.bytes.buffer, request.bytes.byteOffset, request.bytes.byteLength),
        ),
      );
    case "commit":
      return work.run("bytes", () => contents.commitUpload(request.organizationId, request.attachmentId, request.uploadId, request.size));
    case "abort":
      return work.run("bytes", () => contents.abortUpload(request.uploadId));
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
