// Where the sync work of requests runs. The service's event loop answers HTTP;
// the sync engine takes each sync request's raw body and gives back the encoded
// answer, and writes uploaded attachment chunks:
// - on a worker thread of its own (WorkerSyncEngine, for a database file), so
//   parsing, SQLite work and encoding never hold the event loop; one worker is
//   the one writer, so operations are applied in the order they arrive, each
//   whole or not at all;
// - or in the process (inProcessSyncEngine, for an in-memory database), one
//   step per turn of the event loop.
//
// If the worker dies, the requests it was handling are answered 503 (what it
// committed stays, each operation whole; the rest was never committed) and the
// next request starts a new worker.
import { createRequire } from "node:module";
import { extname } from "node:path";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";
import type { AttachmentContents, SyncRows } from "./rules";
import { runSyncJob, type SyncJob, type SyncJobAnswer, type SyncStepRunner } from "./jobs";
import { SyncWorkQueue } from "./work-queue";

/** Writes of attachment bytes, a chunk at a time (see AttachmentContents). */
export interface UploadWriter {
  append(uploadId: string, seq: number, bytes: Buffer): Promise<void>;
  commit(organizationId: string, attachmentId: string, uploadId: string, size: number): Promise<void>;
  abort(uploadId: string): Promise<void>;
}

export interface SyncEngine {
  run(job: SyncJob): Promise<SyncJobAnswer>;
  readonly uploads: UploadWriter;
  close(): Promise<void>;
}

/** The sync worker stopped before it answered; what it had not committed was never applied. */
export class SyncWorkerStoppedError extends Error {
  constructor(detail: string) {
    super(`The sync worker stopped: ${detail}`);
    this.name = "SyncWorkerStoppedError";
  }
}

export type SyncWorkerRequest =
  | { type: "job"; id: number; job: SyncJob }
  | { type: "append"; id: number; uploadId: string; seq: number; bytes: Uint8Array }
  | { type: "commit"; id: number; organizationId: string; attachmentId: string; uploadId: string; size: number }
  | { type: "abort"; id: number; uploadId: string };

export type SyncWorkerReply = { id: number; result: unknown } | { id: number; error: string };

export type SyncWorkerRole = "writer" | "reader";

export interface SyncWorkerData {
  file: string;
  role: SyncWorkerRole;
  /** The worker module, and tsx's module API when it is TypeScript. */
  entry: string;
  tsxApi: string | null;
}

// Distributes SyncWorkerRequest over itself without its `id`.
type WithoutId<T> = T extends unknown ? Omit<T, "id"> : never;

/** The storage a sync engine in the process works on. */
export interface InProcessSyncStorage {
  syncTransaction<T>(step: (rows: SyncRows) => T): T;
  readonly attachmentContents: AttachmentContents;
}

export function inProcessSyncEngine(storage: InProcessSyncStorage): SyncEngine {
  const work = new SyncWorkQueue();
  const runStep: SyncStepRunner = (kind, step) => work.run(kind, () => storage.syncTransaction(step));
  const contents = () => storage.attachmentContents;
  return {
    run: (job) => runSyncJob(job, runStep),
    uploads: {
      append: (uploadId, seq, bytes) => work.run("bytes", () => contents().appendChunk(uploadId, seq, bytes)),
      commit: (organizationId, attachmentId, uploadId, size) =>
        work.run("bytes", () => contents().commitUpload(organizationId, attachmentId, uploadId, size)),
      abort: (uploadId) => work.run("bytes", () => contents().abortUpload(uploadId)),
    },
    close: async () => {},
  };
}

// Plain CommonJS, run with `eval`: loads the worker module however the
// service's TypeScript is run (tsx's loader, or none under the test runner).
const BOOTSTRAP = `
const { workerData } = require("node:worker_threads");
const { pathToFileURL } = require("node:url");
const { entry, tsxApi } = workerData;
const loading = tsxApi
  ? import(pathToFileURL(tsxApi).href).then((tsx) => tsx.tsImport(pathToFileURL(entry).href, pathToFileURL(entry).href))
  : import(pathToFileURL(entry).href);
loading.catch((error) => { setImmediate(() => { throw error; }); });
`;

/** One worker thread and the requests it has not answered yet; started again by the next request after it dies. */
class SyncThread {
  private current: Worker | null = null;
  private readonly pending = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
  private nextId = 1;
  private closed = false;

  constructor(
    private readonly file: string,
    private readonly role: SyncWorkerRole,
    private readonly onError: (message: string) => void,
  ) {}

  get worker(): Worker | null {
    return this.current;
  }

  /** Sends a request; `transfer` hands buffers over to the worker instead of copying them. */
  call(request: WithoutId<SyncWorkerRequest>, transfer: ArrayBuffer[] = []): Promise<unknown> {
    if (this.closed) return Promise.reject(new SyncWorkerStoppedError("the service is shutting down"));
    const worker = this.current ?? this.start();
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      worker.postMessage({ ...request, id }, transfer);
    });
  }

  async close(): Promise<void> {
    this.closed = true;
    const worker = this.current;
    if (!worker) return;
    const exited = new Promise<void>((resolve) => worker.once("exit", () => resolve()));
    worker.postMessage({ type: "close" });
    await exited;
  }

  private start(): Worker {
    const here = fileURLToPath(import.meta.url);
    const entry = here.slice(0, -extname(here).length).replace(/sync-engine$/, "sync-worker") + extname(here);
    // tsx's module API in its ESM form (next to the CommonJS one `require` finds).
    const tsxApi = entry.endsWith(".ts")
      ? createRequire(import.meta.url)
          .resolve("tsx/esm/api")
          .replace(/\.cjs$/, ".mjs")
      : null;
    const workerData: SyncWorkerData = { file: this.file, role: this.role, entry, tsxApi };
    const worker = new Worker(BOOTSTRAP, { eval: true, workerData });
    this.current = worker;
    worker.on("message", (message: SyncWorkerReply) => {
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      if ("error" in message) waiting.reject(new Error(message.error));
      else waiting.resolve(message.result);
    });
    let failure = "it exited";
    worker.on("error", (error) => {
      failure = error.message;
      this.onError(`${this.role}: ${error.message}`);
    });
    worker.once("exit", (code) => {
      if (this.current === worker) this.current = null;
      const error = new SyncWorkerStoppedError(code === 0 ? failure : `${failure} (exit code ${code})`);
      for (const waiting of this.pending.values()) waiting.reject(error);
      this.pending.clear();
    });
    return worker;
  }
}

/**
 * Two worker threads, each with its own connection: the writer applies pushes
 * and stores attachment bytes (the one writer, so operations land in the order
 * they arrive), the reader answers pulls and reconciles, which WAL lets it do
 * while the writer writes, so a small pull never waits for a push's slice.
 */
export class WorkerSyncEngine implements SyncEngine {
  private readonly writer: SyncThread;
  private readonly reader: SyncThread;
  readonly uploads: UploadWriter;

  constructor(file: string, onError: (message: string) => void = () => {}) {
    this.writer = new SyncThread(file, "writer", onError);
    this.reader = new SyncThread(file, "reader", onError);
    this.uploads = {
      append: (uploadId, seq, bytes) => {
        // A copy of its own, whose memory moves to the writer (a view would send its whole pool).
        const own = new Uint8Array(bytes);
        return this.writer.call({ type: "append", uploadId, seq, bytes: own }, [own.buffer]) as Promise<void>;
      },
      commit: (organizationId, attachmentId, uploadId, size) =>
        this.writer.call({ type: "commit", organizationId, attachmentId, uploadId, size }) as Promise<void>,
      abort: (uploadId) => this.writer.call({ type: "abort", uploadId }) as Promise<void>,
    };
  }

  async run(job: SyncJob): Promise<SyncJobAnswer> {
    // The reader reads the body first: a pull it answers; a push with operations goes on to the writer.
    const read = (await this.reader.call({ type: "job", job: job.kind === "push" ? { ...job, readOnly: true } : job })) as SyncJobAnswer;
    if (!read.needsWriter) return read;
    return (await this.writer.call({ type: "job", job })) as SyncJobAnswer;
  }

  /** The worker threads running now (diagnostics and tests). */
  get workers(): { writer: Worker | null; reader: Worker | null } {
    return { writer: this.writer.worker, reader: this.reader.worker };
  }

  async close(): Promise<void> {
    await Promise.all([this.writer.close(), this.reader.close()]);
  }
}
