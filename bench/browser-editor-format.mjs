// Runs the editor benchmark in Debian's Chromium (headless, loopback only): bundles
// bench/editor-format.browser.ts with esbuild, serves it on 127.0.0.1 and prints the figures.
//
//   node bench/browser-editor-format.mjs
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { launchChromium, serveBuiltPage } from "../tests/e2e/harness/browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const dir = await mkdtemp(path.join(tmpdir(), "pennova-editor-bench-"));

// "@/..." imports resolve below web/, as in the app's build.
const webAlias = {
  name: "web-alias",
  setup(builder) {
    builder.onResolve({ filter: /^@\// }, (args) => {
      const base = path.join(root, "web", args.path.slice(2));
      for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, "index.ts")]) {
        if (existsSync(candidate) && !candidate.endsWith("/")) return { path: candidate };
      }
      return { path: base };
    });
  },
};

try {
  await build({
    entryPoints: [path.join(root, "bench/editor-format.browser.ts")],
    bundle: true,
    format: "iife",
    outfile: path.join(dir, "bench.js"),
    plugins: [webAlias],
    loader: { ".css": "empty" },
    jsx: "automatic",
    define: { "process.env.NODE_ENV": '"production"' },
    logLevel: "error",
  });
  // The editor's own style sheet, so that layout costs what it costs in the application.
  const css = await readFile(path.join(root, "web/editor/editor.css"), "utf8");
  await writeFile(
    path.join(dir, "index.html"),
    `<!doctype html><html><head><style>${css}</style></head><body><script src="/bench.js"></script></body></html>`,
  );
  const server = await serveBuiltPage(dir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(server.url);
    const figures = await page.evaluate(() => window.runEditorBench());
    console.log(JSON.stringify(figures, null, 2));
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  await rm(dir, { recursive: true, force: true });
}
