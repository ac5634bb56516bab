// Runs the end-to-end test files a few at a time, each in its own
// `node --test` process (each host has its own display, D-Bus session, data
// folder and loopback ports, so files do not meet). The longest files start
// first (by the last run's times, else the list below); the files listed in
// tests/e2e/serial.txt run alone after the others. Each file's TAP output goes
// to <out>/e2e/<file>.tap and all of it to <out>/e2e.txt; the last line reads
// "e2e: N passed, N failed", cancelled tests and files that end without a
// result counting as failed. `--hold NAME=PATH` keeps file NAME back until
// PATH exists (scripts/test.sh holds a file until the build it needs is done;
// the others run meanwhile).
//
//   node scripts/e2e-run.mjs [--jobs N] [--out DIR] [--hold NAME=PATH ...] [file ...]
import { spawn } from "node:child_process";
import { appendFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const e2eDir = path.join(repoRoot, "tests", "e2e");
const timesFile = path.join(repoRoot, "build", "e2e-times.json");
// The longest file takes a few minutes on a loaded machine.
const fileTimeoutMs = 15 * 60_000;

// Files known to take long, for a first run without recorded times.
const knownLong = [
  "updater",
  "kit-screenshots",
  "kit-interactions",
  "editor-input",
  "link-previews",
  "editor",
  "web-outside-host",
  "note-dnd",
  "export-all-notes",
];

function parseArgs(argv) {
  const options = {
    // availableParallelism() counts the cores this process may run on (a
    // `taskset` included). Two files at a time on two cores: each session
    // (Xvfb, the host, WebKit's processes) mostly waits on the others, so
    // one core each keeps the hosts' deadlines, and one at a time would
    // double the run.
    jobs: Number(process.env.PENNOVA_E2E_JOBS) || (availableParallelism() >= 6 ? 3 : 2),
    out: path.join(repoRoot, "build", "test-results"),
    /** @type {Map<string, string>} */
    holds: new Map(),
    /** @type {string[]} */
    files: [],
  };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--jobs") options.jobs = Number(argv[++i]);
    else if (argv[i] === "--out") options.out = path.resolve(argv[++i]);
    else if (argv[i] === "--hold") {
      const [name, marker] = argv[++i].split(/=(.*)/s);
      if (!name || !marker) throw new Error("--hold takes NAME=PATH");
      options.holds.set(name, path.resolve(marker));
    } else options.files.push(path.resolve(argv[i]));
  }
  if (!Number.isInteger(options.jobs) || options.jobs < 1) throw new Error("--jobs takes a whole number of at least 1");
  if (!options.files.length) {
    options.files = readdirSync(e2eDir)
      .filter((f) => f.endsWith(".test.mjs"))
      .sort()
      .map((f) => path.join(e2eDir, f));
  }
  return options;
}

const baseName = (file) => path.basename(file, ".test.mjs");

function readJson(file, fallback) {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return fallback;
  }
}

function serialNames() {
  const listed = path.join(e2eDir, "serial.txt");
  if (!existsSync(listed)) return new Set();
  return new Set(
    readFileSync(listed, "utf8")
      .split("\n")
      .map((line) => line.replace(/#.*/, "").trim())
      .filter(Boolean),
  );
}

// Longest first: recorded seconds, else the known long files in their order.
function order(files, times) {
  const guess = (file) => times[baseName(file)] ?? (knownLong.includes(baseName(file)) ? 1e6 - knownLong.indexOf(baseName(file)) : 0);
  return [...files].sort((a, b) => guess(b) - guess(a) || a.localeCompare(b));
}

// The counts of one file's TAP summary; null when it has none.
export function tapCounts(text) {
  const count = (name) => {
    const all = [...text.matchAll(new RegExp(`^# ${name} (\\d+)$`, "gm"))];
    return all.length ? Number(all.at(-1)[1]) : null;
  };
  const pass = count("pass");
  const fail = count("fail");
  if (pass === null || fail === null) return null;
  return { pass, fail: fail + (count("cancelled") ?? 0) };
}

function killGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // the whole group has ended
  }
}

function runFile(file, logFile) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(process.execPath, ["--test", "--test-concurrency=1", "--test-reporter=tap", file], {
      cwd: repoRoot,
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    let timedOut = false;
    let exitCode = null;
    const timer = setTimeout(() => {
      timedOut = true;
      killGroup(child, "SIGKILL");
    }, fileTimeoutMs);
    // A process the file left running (a host it did not stop, or a helper
    // of its session) can hold the output pipes open after the file's own
    // process has ended: such processes get a few seconds, then are ended.
    let lingering = null;
    let lingered = false;
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    child.once("exit", (code) => {
      exitCode = code;
      lingering = setTimeout(() => {
        lingered = true;
        output += `\n# ${path.basename(file)} left processes running; they were ended\n`;
        killGroup(child, "SIGKILL");
      }, 10_000);
    });
    child.once("close", (code) => {
      clearTimeout(timer);
      clearTimeout(lingering);
      killGroup(child, "SIGKILL");
      const status = exitCode ?? code;
      if (timedOut) output += `\n# ${path.basename(file)} did not finish within ${fileTimeoutMs / 60_000} minutes\n`;
      writeFileSync(logFile, output);
      const counts = tapCounts(output);
      const result =
        counts && !timedOut
          ? { ...counts, fail: counts.fail + (status !== 0 && !lingered && counts.fail === 0 ? 1 : 0) }
          : { pass: counts?.pass ?? 0, fail: Math.max(1, counts?.fail ?? 0) };
      resolve({ file, output, seconds: (Date.now() - started) / 1000, ...result });
    });
  });
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const logDir = path.join(options.out, "e2e");
  mkdirSync(logDir, { recursive: true });
  const combined = path.join(options.out, "e2e.txt");
  writeFileSync(combined, "");
  const times = readJson(timesFile, {});
  const serial = serialNames();
  const ordered = order(options.files, times);
  const together = ordered.filter((f) => !serial.has(baseName(f)));
  const alone = ordered.filter((f) => serial.has(baseName(f)));
  const results = [];
  const startedAll = Date.now();

  const finish = (result) => {
    results.push(result);
    times[baseName(result.file)] = Math.round(result.seconds);
    appendFileSync(combined, `# file ${path.relative(repoRoot, result.file)}\n${result.output}\n`);
    const status = result.fail ? "FAILED" : "ok";
    console.log(
      `${status.padEnd(6)} ${path.basename(result.file)}: ${result.pass} passed, ${result.fail} failed (${result.seconds.toFixed(0)} s)`,
    );
    if (result.fail) console.log(result.output.replace(/^/gm, "    "));
  };

  // The first file in line whose hold (if any) is released.
  const queue = [...together];
  const released = (file) => !options.holds.has(baseName(file)) || existsSync(options.holds.get(baseName(file)));
  const next = async () => {
    while (queue.length) {
      const index = queue.findIndex(released);
      if (index >= 0) return queue.splice(index, 1)[0];
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    return undefined;
  };
  const worker = async () => {
    for (let file = await next(); file; file = await next()) {
      finish(await runFile(file, path.join(logDir, `${baseName(file)}.tap`)));
    }
  };
  await Promise.all(Array.from({ length: Math.min(options.jobs, queue.length) }, worker));
  for (const file of alone) {
    while (!released(file)) await new Promise((resolve) => setTimeout(resolve, 1000));
    finish(await runFile(file, path.join(logDir, `${baseName(file)}.tap`)));
  }

  mkdirSync(path.dirname(timesFile), { recursive: true });
  writeFileSync(timesFile, `${JSON.stringify(times, null, 1)}\n`);
  const pass = results.reduce((n, r) => n + r.pass, 0);
  const fail = results.reduce((n, r) => n + r.fail, 0);
  console.log(`e2e: ${results.length} files, ${options.jobs} at a time, ${((Date.now() - startedAll) / 1000).toFixed(0)} s`);
  console.log(`e2e: ${pass} passed, ${fail} failed`);
  process.exitCode = fail ? 1 : 0;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
