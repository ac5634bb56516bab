// Bridge throughput in the real host: the store, bundled as the application bundles it,
// runs in the page of window "main" and goes through the bridge to the host's SQL
// service; the same work then runs directly (the same store code on the same SQLite
// build, without the bridge) on a second database file. Prints bridge time, direct time,
// their ratio, and the longest main-loop stall of the host during each bridge run
// (a 5 ms GLib timer in the host, on with PENNOVA_BENCH_MAIN_LOOP=1).
//
//   npx tsx bench/bridge-throughput.bench.ts        (BENCH_NOTES=2000 for a quick run,
//                                                   BENCH_HOST=path to time another build)
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { getDatabase } from "@/store/database";
import { insertNoteStatements } from "@/store/notes-repository";
import { noteSchema, type Note } from "@/store/records";
import { noteService, settingsService } from "@/store/services";
import { useSqliteHost as openSqliteHost } from "@/store/testing/sqlite-host";
import { startHost } from "../tests/e2e/harness/host.mjs";
import { bundleStore } from "../tests/e2e/harness/store-bundle.mjs";

const NOTES = Number(process.env.BENCH_NOTES ?? 10_000);
const NOTE_BYTES = 2048;
const SEARCHES = 100;
const ORG = "bench-org";
// The notes written in one batch go to an organisation of their own, so the
// select, list and search above see the same notes on both sides.
const BATCH_ORG = "bench-batch-org";

// The records of the one-batch write, as the store's create makes them.
function batchNote(i: number, n: { title: string; content: string }, settings: unknown, now: string): Note {
  return noteSchema.parse({
    id: `note-batch-${i}`,
    title: n.title,
    content: n.content,
    hidden: false,
    locked: false,
    archived: false,
    pinned: false,
    folder_id: null,
    settings,
    metadata: {},
    created_at: now,
    updated_at: now,
  });
}

// Deterministic notes: words of a synthetic language, about 2 KB each.
function makeWords(): { words: string[]; note: (i: number) => { title: string; content: string } } {
  let state = 42;
  const next = () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  const letters = "abcdefghijklmnopqrstuvwxyz";
  const words = Array.from({ length: 5000 }, () =>
    Array.from({ length: 3 + Math.floor(next() * 7) }, () => letters[Math.floor(next() * 26)]).join(""),
  );
  const pick = () => words[Math.min(words.length - 1, Math.floor(Math.exp(next() * Math.log(words.length))) - 1)];
  const notes: { title: string; content: string }[] = [];
  for (let i = 0; i < NOTES; i++) {
    let content = "";
    while (content.length < NOTE_BYTES) content += `${pick()} `;
    notes.push({ title: `${pick()} ${pick()}`, content });
  }
  return { words, note: (i) => notes[i] };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p95 = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];

async function main(): Promise<void> {
  const { words, note } = makeWords();
  const queries = Array.from({ length: SEARCHES }, (_, i) => words[60 + ((i * 37) % 2000)]);
  const allNotes = Array.from({ length: NOTES }, (_, i) => note(i));

  // ---- direct: the store on better-sqlite3, no bridge --------------------------------
  const folder = mkdtempSync(join(tmpdir(), "pennova-bench-"));
  const direct = await openSqliteHost(join(folder, "direct.db"));
  direct.sqlite.pragma("journal_mode = WAL");
  direct.sqlite.pragma("synchronous = NORMAL");
  direct.sqlite.pragma("mmap_size = 268435456"); // as the host opens its databases
  let start = performance.now();
  for (const n of allNotes) await noteService.create({ organizationId: ORG, title: n.title, content: n.content });
  const directWrite = performance.now() - start;
  start = performance.now();
  const directRows = direct.sqlite.prepare("SELECT * FROM notes WHERE organization_id = ?").all(ORG);
  const directSelect = performance.now() - start;
  start = performance.now();
  await noteService.listSummaries({ organizationId: ORG });
  const directList = performance.now() - start;
  const directSearch: number[] = [];
  for (const query of queries) {
    start = performance.now();
    await noteService.search({ organizationId: ORG, query });
    directSearch.push(performance.now() - start);
  }
  const directSettings = await settingsService.getDefaultNote({ organizationId: BATCH_ORG });
  const batchNow = new Date().toISOString();
  start = performance.now();
  await (await getDatabase()).batch(allNotes.flatMap((n, i) => insertNoteStatements(BATCH_ORG, batchNote(i, n, directSettings, batchNow))));
  const directBatch = performance.now() - start;
  direct.close();

  // ---- bridge: the same store in the host's page --------------------------------------
  const storeScript = await bundleStore();
  const host = await startHost({
    env: { PENNOVA_BENCH_MAIN_LOOP: "1" },
    ...(process.env.BENCH_HOST ? { binary: process.env.BENCH_HOST } : {}),
  });
  try {
    // Large runs on a busy machine take longer than the driver's usual limit.
    await host.driver.setTimeouts({ script: 600_000 });
    await host.execute(`${storeScript}; window.PennovaStore = PennovaStore; return true;`);
    const inPage = <T>(body: string, ...args: unknown[]): Promise<T> =>
      host.executeAsync(
        `const done = arguments[arguments.length - 1];
         const stall = () => window.__PENNOVA__.core.invoke("bench_main_loop_stall", {}).then((r) => r.longest_ms);
         (async () => { ${body} })().then(done, (error) => done({ error: String(error && error.message || error) }));`,
        ...args,
      ) as Promise<T>;
    const chunk = 500;
    let bridgeWrite = 0;
    let writeStall = 0;
    for (let at = 0; at < NOTES; at += chunk) {
      const part = allNotes.slice(at, at + chunk);
      const r = await inPage<{ ms: number; stall: number; error?: string }>(
        `const [notes, org] = arguments;
         const { noteService } = window.PennovaStore;
         await stall();
         const t = performance.now();
         for (const n of notes) await noteService.create({ organizationId: org, title: n.title, content: n.content });
         const ms = performance.now() - t;
         return { ms, stall: await stall() };`,
        part,
        ORG,
      );
      if (r.error) throw new Error(r.error);
      bridgeWrite += r.ms;
      writeStall = Math.max(writeStall, r.stall);
    }
    const select = await inPage<{ ms: number; stall: number; rows: number; error?: string }>(
      `const [org] = arguments;
       const invoke = window.__PENNOVA__.core.invoke;
       await invoke("plugin:sql|load", { db: "sqlite:notes.db" });
       const results = [];
       for (let round = 0; round < 3; round++) {
         await stall();
         const t = performance.now();
         const rows = await invoke("plugin:sql|select", { db: "sqlite:notes.db",
           query: "SELECT * FROM notes WHERE organization_id = $1", values: [org] });
         results.push({ ms: performance.now() - t, stall: await stall(), rows: rows.length });
       }
       results.sort((a, b) => a.ms - b.ms);
       return results[1];`,
      ORG,
    );
    const list = await inPage<{ ms: number; stall: number }>(
      `const [org] = arguments;
       await stall();
       const t = performance.now();
       await window.PennovaStore.noteService.listSummaries({ organizationId: org });
       return { ms: performance.now() - t, stall: await stall() };`,
      ORG,
    );
    const search = await inPage<{ times: number[]; stall: number }>(
      `const [org, queries] = arguments;
       const { noteService } = window.PennovaStore;
       await noteService.search({ organizationId: org, query: queries[0] });
       await stall();
       const times = [];
       for (const query of queries) {
         const t = performance.now();
         await noteService.search({ organizationId: org, query });
         times.push(performance.now() - t);
       }
       return { times, stall: await stall() };`,
      ORG,
      queries,
    );
    // The one-batch write: the notes reach the page in parts, then one call
    // writes them all (about 30,000 statements, 60 MB of arguments).
    await inPage(`window.__benchNotes = []; return true;`);
    for (let at = 0; at < NOTES; at += chunk) {
      await inPage(`window.__benchNotes.push(...arguments[0]); return true;`, allNotes.slice(at, at + chunk));
    }
    const batch = await inPage<{ ms: number; stall: number; error?: string }>(
      `const [org] = arguments;
       const { getDatabase, insertNoteStatements, noteSchema, settingsService } = window.PennovaStore;
       const settings = await settingsService.getDefaultNote({ organizationId: org });
       const now = new Date().toISOString();
       const statements = window.__benchNotes.flatMap((n, i) => insertNoteStatements(org, noteSchema.parse({
         id: "note-batch-" + i, title: n.title, content: n.content, hidden: false, locked: false, archived: false,
         pinned: false, folder_id: null, settings, metadata: {}, created_at: now, updated_at: now })));
       window.__benchNotes = [];
       const db = await getDatabase();
       await stall();
       const t = performance.now();
       await db.batch(statements);
       const ms = performance.now() - t;
       return { ms, stall: await stall() };`,
      BATCH_ORG,
    );
    if (batch.error) throw new Error(batch.error);

    const row = (name: string, bridge: number, directMs: number, stall: number) =>
      console.log(
        `${name.padEnd(34)} bridge ${bridge.toFixed(1).padStart(9)} ms   direct ${directMs.toFixed(1).padStart(9)} ms   ratio ${(bridge / directMs).toFixed(2).padStart(6)}   longest main-loop stall ${stall.toFixed(1)} ms`,
      );
    console.log(`${NOTES} notes of about ${NOTE_BYTES} bytes; ${select.rows} rows selected (${directRows.length} directly)`);
    row(`write ${NOTES} notes (noteService.create)`, bridgeWrite, directWrite, writeStall);
    row(`select ${NOTES} notes with content`, select.ms, directSelect, select.stall);
    row("list note summaries (store)", list.ms, directList, list.stall);
    row(`search median of ${SEARCHES}`, median(search.times), median(directSearch), search.stall);
    row(`search p95 of ${SEARCHES}`, p95(search.times), p95(directSearch), search.stall);
    row(`write ${NOTES} notes in one batch`, batch.ms, directBatch, batch.stall);
  } finally {
    await host.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
