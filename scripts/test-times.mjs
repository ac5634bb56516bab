// Writes where the test command's time went: each suite's start, end,
// duration and processor seconds (user + system, from the steps
// scripts/test.sh records), each end-to-end file's
// and each web test file's duration, then prints the five slowest files.
//
//   node scripts/test-times.mjs TIMES_DIR E2E_TIMES_JSON OUT_JSON [VITEST_JSON]
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

const [timesDir, e2eTimesFile, outFile, vitestFile] = process.argv.slice(2);
if (!timesDir || !e2eTimesFile || !outFile) {
  console.error("usage: node scripts/test-times.mjs TIMES_DIR E2E_TIMES_JSON OUT_JSON [VITEST_JSON]");
  process.exit(2);
}

/** @param {string} file */
function readJson(file) {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return null;
  }
}

const round = (/** @type {number} */ seconds) => Math.round(seconds * 10) / 10;

// Each step's file holds one line: "NAME START END [CPU]" (start and end in
// seconds since the epoch; CPU the processor seconds of the step's processes).
/** @type {Record<string, {start: number, end: number, cpu: number | null}>} */
const steps = {};
for (const name of readdirSync(timesDir)) {
  const match = /^(\S+) ([\d.]+) ([\d.]+)(?: ([\d.]+))?$/.exec(readFileSync(path.join(timesDir, name), "utf8").trim());
  if (match) steps[match[1]] = { start: Number(match[2]), end: Number(match[3]), cpu: match[4] ? Number(match[4]) : null };
}
const origin = steps.run?.start ?? Math.min(...Object.values(steps).map((s) => s.start));
/** @type {Record<string, {seconds: number, from: number, to: number, cpuSeconds: number | null}>} */
const suites = {};
for (const [name, { start, end, cpu }] of Object.entries(steps).sort((a, b) => a[1].start - b[1].start)) {
  suites[name] = {
    seconds: round(end - start),
    from: round(start - origin),
    to: round(end - origin),
    cpuSeconds: cpu === null ? null : round(cpu),
  };
}

/** @type {Record<string, number>} */
const e2eFiles = {};
const recorded = readJson(e2eTimesFile) ?? {};
const ran = path.join(path.dirname(outFile), "test-results", "e2e");
// Only the files of this run (the record keeps older files' times for ordering).
const thisRun = existsSync(ran) ? new Set(readdirSync(ran).map((f) => f.replace(/\.tap$/, ""))) : null;
for (const [name, seconds] of Object.entries(recorded)) {
  if (!thisRun || thisRun.has(name)) e2eFiles[`tests/e2e/${name}.test.mjs`] = seconds;
}

/** @type {Record<string, number>} */
const webFiles = {};
const vitest = vitestFile ? readJson(vitestFile) : null;
for (const result of vitest?.testResults ?? []) {
  if (typeof result.startTime === "number" && typeof result.endTime === "number") {
    webFiles[path.relative(process.cwd(), result.name)] = round((result.endTime - result.startTime) / 1000);
  }
}

writeFileSync(outFile, `${JSON.stringify({ suites, e2eFiles, webFiles }, null, 1)}\n`);

const widest = Math.max(...Object.keys(suites).map((n) => n.length), 0);
console.log("Time per step (seconds from the start; processor seconds, user + system):");
for (const [name, s] of Object.entries(suites)) {
  const cpu = s.cpuSeconds === null ? "" : `, ${s.cpuSeconds} s processor`;
  console.log(`  ${name.padEnd(widest)} ${String(s.seconds).padStart(7)} s  (${s.from} to ${s.to}${cpu})`);
}
// The whole run's processor time over the cores it may use is the least
// time the same run could take on a machine with fewer cores.
const total = suites.run?.cpuSeconds;
if (typeof total === "number") {
  console.log(`Processor time of the run: ${total} s (${round(total / 2 / 60)} minutes at least on 2 cores)`);
}
const slowest = Object.entries({ ...e2eFiles, ...webFiles })
  .sort((a, b) => b[1] - a[1])
  .slice(0, 5);
console.log(`Slowest test files (all in ${path.relative(process.cwd(), outFile)}):`);
for (const [file, seconds] of slowest) console.log(`  ${String(seconds).padStart(6)} s  ${file}`);
