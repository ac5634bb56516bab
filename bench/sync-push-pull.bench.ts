// Sync benchmark: device a queues 10,000 operations (5,000 notes of about 1 KB and
// 5,000 folders, each written through the store so its operation is queued as the
// application queues it), pushes them to the real web service on loopback in runs
// of the sync's batch size, and device b pulls them all. Prints each phase's time
// and the operations per second. Both devices use real SQLite files in WAL mode.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "vitest";
import { insertFolder, insertNote } from "@/store/notes-repository";
import { makeFolder, makeNote } from "@/store/testing/fixtures";
import type { SyncRunDeps } from "@/sync/sync-runs";
import { pullAll, pushQueued, queuedOperations as queued, startSyncTestService } from "@/sync/testing/devices";

const OPERATIONS = Number(process.env.BENCH_OPERATIONS ?? 10_000);

/** Time spent waiting for the service's answers (request, service work, response body). */
function timedPost(deps: SyncRunDeps, clock: { ms: number }): SyncRunDeps["post"] {
  const post = deps.post;
  return async (endpoint, body, token) => {
    const started = performance.now();
    const response = await post(endpoint, body, token);
    const text = await response.text();
    clock.ms += performance.now() - started;
    return new Response(text, { status: response.status, headers: response.headers });
  };
}

const seconds = (ms: number) => `${(ms / 1000).toFixed(2)} s`;
const rate = (count: number, ms: number) => `${Math.round((count * 1000) / ms)} operations/s`;

it(`pushes ${OPERATIONS} queued operations and pulls them on a second device`, async () => {
  const dir = mkdtempSync(join(tmpdir(), "pennova-sync-bench-"));
  const ctx = await startSyncTestService({ email: "bench@example.org", dataDir: dir });
  try {
    const a = await ctx.device("a", {}, { file: join(dir, "a.db") });
    const text = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ".repeat(18);
    let started = performance.now();
    const folders = Math.floor(OPERATIONS / 2);
    for (let i = 0; i < folders; i += 1) await insertFolder(ctx.orgId, makeFolder({ id: `f${i}`, title: `Folder ${i}` }));
    for (let i = 0; i < OPERATIONS - folders; i += 1) {
      await insertNote(ctx.orgId, makeNote({ id: `n${i}`, title: `Note ${i}`, content: text, folder_id: `f${i % folders}` }));
    }
    const queueMs = performance.now() - started;
    if (queued(a) !== OPERATIONS) throw new Error(`Expected ${OPERATIONS} queued operations, found ${queued(a)}.`);

    const pushService = { ms: 0 };
    a.deps.post = timedPost(a.deps, pushService);
    started = performance.now();
    const pushRuns = await pushQueued(a);
    const pushMs = performance.now() - started;

    const b = await ctx.device("b", {}, { file: join(dir, "b.db") });
    const pullService = { ms: 0 };
    b.deps.post = timedPost(b.deps, pullService);
    started = performance.now();
    const { runs: pullRuns, pulled } = await pullAll(b);
    const pullMs = performance.now() - started;
    const counts = b.host.rows("SELECT (SELECT COUNT(*) FROM notes) AS notes, (SELECT COUNT(*) FROM folders) AS folders")[0];

    console.log(
      [
        `Sync of ${OPERATIONS} operations (${folders} folders, ${OPERATIONS - folders} notes of ${text.length} characters):`,
        `  queue on device a:   ${seconds(queueMs)} (${rate(OPERATIONS, queueMs)})`,
        `  push to the service: ${seconds(pushMs)} in ${pushRuns} runs (${rate(OPERATIONS, pushMs)}); waiting for the service ${seconds(pushService.ms)}`,
        `  pull on device b:    ${seconds(pullMs)} in ${pullRuns} runs, ${pulled} written (${rate(pulled, pullMs)}); waiting for the service ${seconds(pullService.ms)}`,
        `  device b holds: ${JSON.stringify(counts)}`,
      ].join("\n"),
    );
    ctx.closeDevices();
  } finally {
    await ctx.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
