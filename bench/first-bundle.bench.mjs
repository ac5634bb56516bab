// The JavaScript a window loads before its first paint: the entry chunk and every chunk
// it imports statically, from the manifest of a production build (the same build the
// host embeds, written to a temporary folder). Prints that figure, the size of each
// part loaded on demand (the screens, the editor, the dialogs, the grammars, ...), and
// fails when the first figure is over the budget or when the sign-in screen would load
// any of the editor. A size check, not a timed one:
//   node bench/first-bundle.bench.mjs
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
// Vite reports sizes in kB of 1,000 bytes.
const BUDGET_BYTES = Number(process.env.BENCH_FIRST_BUNDLE_BUDGET ?? 600_000);
// Modules that belong to the editor: none of them may load with the sign-in screen.
const EDITOR_MODULE = /\/web\/editor\/editor\.tsx$|\/node_modules\/(@tiptap|prosemirror-[a-z]+|lowlight|highlight\.js)\//;

const kB = (bytes) => `${(bytes / 1000).toFixed(2)} kB`;

async function main() {
  const outDir = await mkdtemp(path.join(tmpdir(), "pennova-first-bundle-"));
  const modulesOf = new Map();
  try {
    await build({
      configFile: path.join(repoRoot, "vite.config.ts"),
      logLevel: "warn",
      build: { outDir, emptyOutDir: true, manifest: true },
      plugins: [
        {
          name: "record-chunk-modules",
          generateBundle(_options, bundle) {
            for (const chunk of Object.values(bundle)) {
              if (chunk.type === "chunk") modulesOf.set(chunk.fileName, Object.keys(chunk.modules));
            }
          },
        },
      ],
    });
    const manifest = JSON.parse(await readFile(path.join(outDir, ".vite", "manifest.json"), "utf8"));
    const size = async (file) => (await stat(path.join(outDir, file))).size;

    // A chunk with what it imports statically, as the browser loads it before running it.
    const closure = (key) => {
      const seen = new Set();
      const visit = (name) => {
        if (seen.has(name)) return;
        seen.add(name);
        for (const next of manifest[name].imports ?? []) visit(next);
      };
      visit(key);
      return [...seen];
    };
    const closureBytes = async (keys) => {
      let total = 0;
      for (const key of keys) total += await size(manifest[key].file);
      return total;
    };

    const entryKey = Object.keys(manifest).find((key) => manifest[key].isEntry);
    const firstPaint = closure(entryKey);
    const firstPaintBytes = await closureBytes(firstPaint);

    console.log("JavaScript before the first paint (entry chunk and its static imports):");
    for (const key of firstPaint) console.log(`  ${manifest[key].file.padEnd(48)} ${kB(await size(manifest[key].file))}`);
    console.log(`  total ${kB(firstPaintBytes)} (budget ${kB(BUDGET_BYTES)})`);

    // Each part loaded on demand, with what it adds beyond the first paint.
    const rows = [];
    for (const [key, chunk] of Object.entries(manifest)) {
      if (!chunk.isDynamicEntry || !chunk.file.endsWith(".js")) continue;
      const extra = closure(key).filter((name) => !firstPaint.includes(name));
      rows.push({ src: chunk.src ?? key, bytes: await closureBytes(extra) });
    }
    rows.sort((a, b) => b.bytes - a.bytes);
    const grammars = rows.filter((row) => row.src.includes("highlight.js/es/languages/"));
    const icons = rows.filter((row) => row.src.includes("lucide-react/dist/esm/icons/"));
    console.log("\nParts loaded when first needed (bytes beyond the first paint, shared chunks included):");
    for (const row of rows.filter((entry) => !grammars.includes(entry) && !icons.includes(entry))) {
      console.log(`  ${row.src.replace(/^.*node_modules\//, "").padEnd(60)} ${kB(row.bytes)}`);
    }
    const sum = (list) => list.reduce((total, row) => total + row.bytes, 0);
    console.log(`  ${`highlighting grammars outside the common set (${grammars.length}, one each)`.padEnd(60)} ${kB(sum(grammars))}`);
    console.log(`  ${`icons drawn by name (${icons.length}, one each)`.padEnd(60)} ${kB(sum(icons))}`);

    const failures = [];
    if (firstPaintBytes > BUDGET_BYTES) failures.push(`first paint loads ${kB(firstPaintBytes)}, over the budget of ${kB(BUDGET_BYTES)}`);
    const signInKey = Object.keys(manifest).find((key) => key.endsWith("web/auth/sign-in-screen.tsx"));
    if (!signInKey) failures.push("no chunk of its own for the sign-in screen");
    const signInModules = [...new Set([...firstPaint, ...(signInKey ? closure(signInKey) : [])])].flatMap(
      (key) => modulesOf.get(manifest[key].file) ?? [],
    );
    const editorModules = signInModules.filter((id) => EDITOR_MODULE.test(id));
    if (editorModules.length > 0) {
      failures.push(
        `the sign-in screen loads editor modules: ${editorModules
          .slice(0, 5)
          .map((id) => path.relative(repoRoot, id))
          .join(", ")}`,
      );
    }
    console.log(`\nSign-in screen: ${editorModules.length === 0 ? "loads none of the editor" : "LOADS EDITOR MODULES"}`);
    if (failures.length > 0) {
      for (const failure of failures) console.error(`FAIL: ${failure}`);
      process.exitCode = 1;
    }
  } finally {
    await rm(outDir, { recursive: true, force: true });
  }
}

await main();
