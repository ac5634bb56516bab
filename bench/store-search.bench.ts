// Search benchmark: 10,000 notes of about 2 KB stored through the note service on a
// real SQLite file (WAL, as the host opens it), then 100 one- and two-word searches.
// Prints the median and 95th percentile per search and the database size.
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "vitest";
import { openHostDatabase } from "@/lib/sql";
import { setDatabase } from "@/store/database";
import { resetStores } from "@/store/get-store";
import { resetNoteSearchIndexState } from "@/store/search";
import { noteService } from "@/store/services";
import { createSqliteHost } from "@/store/testing/sqlite-host";

const NOTE_COUNT = Number(process.env.BENCH_NOTES ?? 10_000);
const NOTE_BYTES = 2048;
const SEARCHES = 100;
const ORG = "bench-org";

// A deterministic pseudo-random stream, so every run stores the same notes.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const next = random(42);
// A synthetic language: 20,000 words of 3 to 9 letters, used with Zipf-like frequencies
// (the word of rank r about 1/r as often as the most common one), as in real text.
const VOCABULARY_SIZE = 20_000;
const letters = "abcdefghijklmnopqrstuvwxyz";
const vocabulary = Array.from({ length: VOCABULARY_SIZE }, () =>
  Array.from({ length: 3 + Math.floor(next() * 7) }, () => letters[Math.floor(next() * letters.length)]).join(""),
);
const pickWord = () => vocabulary[Math.min(VOCABULARY_SIZE - 1, Math.floor(Math.exp(next() * Math.log(VOCABULARY_SIZE))) - 1)];
// The most frequent words, which people rarely search for ("the", "and", ...).
const STOP_WORDS = new Set(vocabulary.slice(0, 50));

// Words of a few stored notes, for searches that have a match.
const sampleNoteWords: string[][] = [];

function noteText(): string {
  const parts: string[] = [];
  let length = 0;
  while (length < NOTE_BYTES) {
    const line = `${Array.from({ length: 8 + Math.floor(next() * 8) }, pickWord).join(" ")}.`;
    parts.push(next() < 0.1 ? `## ${line}` : line);
    length += line.length + 1;
  }
  const text = parts.join("\n").slice(0, NOTE_BYTES);
  if (sampleNoteWords.length < 200 && next() < 0.05) {
    sampleNoteWords.push(text.split(/[^a-z]+/).filter((word) => word !== "" && !STOP_WORDS.has(word)));
  }
  return text;
}

interface SearchRun {
  timings: number[];
  results: number;
}

async function timeSearches(queries: string[]): Promise<SearchRun> {
  const timings: number[] = [];
  let results = 0;
  for (const query of queries) {
    const start = performance.now();
    results += (await noteService.search({ organizationId: ORG, query })).length;
    timings.push(performance.now() - start);
  }
  return { timings: timings.sort((a, b) => a - b), results };
}

function report(name: string, run: SearchRun): string {
  const { timings } = run;
  return (
    `${name}: ${timings.length} (half one word, half two words), ${(run.results / timings.length).toFixed(1)} results on average;` +
    ` median ${percentile(timings, 0.5).toFixed(2)} ms, p95 ${percentile(timings, 0.95).toFixed(2)} ms,` +
    ` max ${timings[timings.length - 1].toFixed(2)} ms`
  );
}

function percentile(sorted: number[], fraction: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * fraction) - 1)];
}

it(`searches ${NOTE_COUNT} notes`, async () => {
  const folder = mkdtempSync(join(tmpdir(), "pennova-bench-"));
  const file = join(folder, "notes.db");
  const host = createSqliteHost(file);
  host.sqlite.pragma("journal_mode = WAL");
  host.sqlite.pragma("synchronous = NORMAL");
  setDatabase(await openHostDatabase(host.invoke));
  resetNoteSearchIndexState();
  resetStores("native-local-sqlite");
  try {
    const insertStart = performance.now();
    for (let index = 0; index < NOTE_COUNT; index += 1) {
      await noteService.create({ organizationId: ORG, title: `${pickWord()} ${pickWord()}`, content: noteText() });
    }
    const insertMs = performance.now() - insertStart;

    // Typical searches: one or two words (not among the 50 most frequent) of a stored note.
    const typical = Array.from({ length: SEARCHES }, (_, index) => {
      const words = sampleNoteWords[Math.floor(next() * sampleNoteWords.length)];
      const word = () => words[Math.floor(next() * words.length)];
      return index % 2 === 0 ? word() : `${word()} ${word()}`;
    });
    // The worst case: the most frequent words, which match most notes.
    const common = Array.from({ length: SEARCHES }, (_, index) =>
      index % 2 === 0 ? vocabulary[index % 20] : `${vocabulary[index % 20]} ${vocabulary[(index * 7 + 1) % 20]}`,
    );
    await noteService.search({ organizationId: ORG, query: typical[0] });
    const typicalRun = await timeSearches(typical);
    const commonRun = await timeSearches(common);
    host.sqlite.pragma("wal_checkpoint(TRUNCATE)");
    const size = statSync(file).size;
    const lines = [
      `notes: ${NOTE_COUNT} of ${NOTE_BYTES} bytes, inserted in ${(insertMs / 1000).toFixed(1)} s (${(insertMs / NOTE_COUNT).toFixed(2)} ms each)`,
      report("typical searches", typicalRun),
      report("common-word searches", commonRun),
      `database size: ${(size / 1024 / 1024).toFixed(1)} MiB`,
      `target (median of typical searches under 5 ms): ${percentile(typicalRun.timings, 0.5) < 5 ? "met" : "NOT met"}`,
    ];
    console.log(`\n${lines.join("\n")}\n`);
  } finally {
    setDatabase(null);
    host.close();
    if (process.env.BENCH_KEEP_DB) console.log(`database kept at ${file}`);
    else rmSync(folder, { recursive: true, force: true });
  }
});
