// The pages the end-to-end tests load, built with Vite into build/: each is
// built again only when what it is made of changed, under one lock, so test
// files running side by side share one build instead of racing each other
// (two builds of one page empty each other's output folder).
//
//   ensureTestPages(["workspace-page"]);      // from a test: builds if stale
//   node tests/e2e/harness/test-pages.mjs     // scripts/test.sh: builds all first
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const stateDir = path.join(repoRoot, "build", "test-pages");
const here = fileURLToPath(import.meta.url);

// What every page is made of: the interface (its style sheets scan all of
// web/ for class names), the installed packages and the shared settings.
const sharedInputs = ["web", "package-lock.json", "tsconfig.json", "node_modules/vite/package.json"];

/**
 * Each page: `inputs` (files and folders) decide when it is stale; `config` is
 * its Vite config file, or `inline` a whole config (then `configFile` is off).
 */
export const testPages = {
  "workspace-page": {
    config: "tests/workspace-page/vite.config.ts",
    inputs: ["tests/workspace-page", "tests/injected-page.config.ts"],
    outDir: "build/workspace-page",
  },
  "editor-page": {
    config: "tests/editor-page/vite.config.ts",
    inputs: ["tests/editor-page", "tests/injected-page.config.ts"],
    outDir: "build/editor-page",
  },
  "kit-page": { config: "tests/kit-page/vite.config.ts", inputs: ["tests/kit-page"], outDir: "build/kit-page" },
  "kit-page-host": { config: "tests/kit-page/vite.host.config.ts", inputs: ["tests/kit-page"], outDir: "build/kit-page-host" },
  // The application's own interface as `vite build` makes it, for a browser.
  "web-app": {
    config: "vite.config.ts",
    inputs: ["assets", "vite.config.ts"],
    outDir: "build/web-app",
    override: (outDir) => ({ build: { outDir, emptyOutDir: true } }),
  },
  // The store's entry module as one script that leaves its exports in `PennovaStore`.
  "store-bundle": {
    inputs: [],
    outDir: "build/store-bundle",
    inline: (outDir) => ({
      configFile: false,
      root: repoRoot,
      resolve: { alias: { "@": path.join(repoRoot, "web") } },
      define: { "process.env.NODE_ENV": JSON.stringify("production") },
      build: {
        outDir,
        emptyOutDir: true,
        minify: false,
        lib: {
          entry: path.join(repoRoot, "web/store/index.ts"),
          formats: ["iife"],
          name: "PennovaStore",
          fileName: () => "store.js",
        },
      },
    }),
  },
};

/** The folder a page is built into. */
export function testPageDir(name) {
  const page = testPages[name];
  if (!page) throw new Error(`unknown test page ${name}`);
  return path.join(repoRoot, page.outDir);
}

function hashTree(hash, relative) {
  const full = path.join(repoRoot, relative);
  if (!existsSync(full)) {
    hash.update(`missing ${relative}\n`);
    return;
  }
  if (statSync(full).isDirectory()) {
    for (const entry of readdirSync(full).sort()) hashTree(hash, path.join(relative, entry));
    return;
  }
  hash.update(`file ${relative}\n`);
  hash.update(readFileSync(full));
}

// The key of one page's inputs, with the Vite settings read from the
// environment and this file's own rules (a changed recipe builds again).
const treeKeys = new Map();
function treeKey(relative) {
  if (!treeKeys.has(relative)) {
    const hash = createHash("sha256");
    hashTree(hash, relative);
    treeKeys.set(relative, hash.digest("hex"));
  }
  return treeKeys.get(relative);
}

function pageKey(name) {
  const page = testPages[name];
  const hash = createHash("sha256");
  hash.update(readFileSync(here));
  hash.update(`${name}\n`);
  for (const input of [...sharedInputs, ...page.inputs]) hash.update(`${input} ${treeKey(input)}\n`);
  for (const key of Object.keys(process.env).sort()) {
    if (key.startsWith("VITE_")) hash.update(`env ${key}=${process.env[key]}\n`);
  }
  return hash.digest("hex");
}

const keyFile = (name) => path.join(stateDir, `${name}.key`);

function isFresh(name, key) {
  try {
    return readFileSync(keyFile(name), "utf8") === key && existsSync(testPageDir(name));
  } catch {
    return false;
  }
}

// Builds the stale pages among `names`; the caller holds the lock.
async function buildStale(names) {
  const { build } = await import("vite");
  mkdirSync(stateDir, { recursive: true });
  for (const name of names) {
    const key = pageKey(name);
    if (isFresh(name, key)) continue;
    const page = testPages[name];
    const outDir = testPageDir(name);
    const config = page.inline ? page.inline(outDir) : { configFile: path.join(repoRoot, page.config), ...page.override?.(outDir) };
    await build({ ...config, logLevel: "error" });
    writeFileSync(keyFile(name), key);
  }
}

/**
 * Makes sure the named pages are built and current. Waits while another
 * process builds (the lock is flock(1)'s, so a crashed build leaves none).
 */
export function ensureTestPages(names = Object.keys(testPages)) {
  for (const name of names) testPageDir(name);
  if (names.every((name) => isFresh(name, pageKey(name)))) return;
  mkdirSync(stateDir, { recursive: true });
  execFileSync("flock", [path.join(stateDir, "lock"), process.execPath, here, ...names], {
    cwd: repoRoot,
    stdio: "inherit",
    env: { ...process.env, PENNOVA_TEST_PAGES_LOCKED: "1" },
  });
}

// By hand or from scripts/test.sh: `node test-pages.mjs [name ...]` (all by
// default) takes the lock; ensureTestPages runs it again under the lock.
if (process.argv[1] === here) {
  const names = process.argv.slice(2);
  if (process.env.PENNOVA_TEST_PAGES_LOCKED === "1") await buildStale(names);
  else ensureTestPages(names.length ? names : undefined);
}
