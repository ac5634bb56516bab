// Vault key derivation in the real host: Argon2id with the default parameters
// (64 MiB, 3 passes, 1 lane) run in the host's web view, as setting up and
// unlocking the vault run it, and a whole password unlock (derive + unwrap).
// Prints the figures (median and worst of BENCH_RUNS, default 5); never fails
// on a slow result. Needs the built host:
//   node bench/vault-kdf-host.bench.mjs
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { build } from "esbuild";
import { repoRoot, startHost } from "../tests/e2e/harness/host.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 5);

// "@/..." imports resolve below web/, as in the app's build.
const webAlias = {
  name: "web-alias",
  setup(builder) {
    builder.onResolve({ filter: /^@\// }, (args) => {
      const base = path.join(repoRoot, "web", args.path.slice(2));
      for (const candidate of [`${base}.ts`, `${base}.tsx`, path.join(base, "index.ts")]) {
        if (existsSync(candidate)) return { path: candidate };
      }
      return { path: base };
    });
  },
};

const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const round = (ms) => Math.round(ms * 10) / 10;
  return {
    medianMs: round(sorted[Math.floor(sorted.length / 2)]),
    worstMs: round(sorted.at(-1)),
    runs: sorted.map(round),
  };
};

async function main() {
  const dir = await mkdtemp(path.join(tmpdir(), "pennova-vault-bench-"));
  let host;
  try {
    await build({
      entryPoints: [path.join(repoRoot, "bench/vault-kdf.browser.ts")],
      bundle: true,
      format: "iife",
      outfile: path.join(dir, "bench.js"),
      plugins: [webAlias],
      logLevel: "error",
    });
    const script = await readFile(path.join(dir, "bench.js"), "utf8");
    host = await startHost();
    // The application's own page: its content policy and secure context.
    await host.execute(script);
    // One run per call: the driver gives a script 20 s.
    const result = { derive: [], unlock: [] };
    for (let run = 0; run < RUNS; run += 1) {
      const one = await host.executeAsync(
        `const done = arguments[0];
         window.runVaultKdfBench(1).then(done, (error) => done({ error: String(error) }));`,
      );
      if (one.error) throw new Error(one.error);
      result.kdfParams = one.kdfParams;
      result.derive.push(...one.derive);
      result.unlock.push(...one.unlock);
    }
    console.log(
      JSON.stringify(
        {
          kdfParams: result.kdfParams,
          argon2id: summary(result.derive),
          passwordUnlock: summary(result.unlock),
        },
        null,
        2,
      ),
    );
  } finally {
    await host?.stop();
    await rm(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
