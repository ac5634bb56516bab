// Helpers for the kit page's browser tests: build the page, serve it on
// loopback and read screenshots back as pixels.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { serveBuiltPage } from "../e2e/harness/browser.mjs";
import { decodePng } from "../e2e/harness/png.mjs";
import { ensureTestPages } from "../e2e/harness/test-pages.mjs";

export const repoRoot = fileURLToPath(new URL("../..", import.meta.url));
export const pageDir = path.join(repoRoot, "build", "kit-page");
export const shotDir = path.join(repoRoot, "build", "kit-screenshots");

export const hostPageDir = path.join(repoRoot, "build", "kit-page-host");

/** Builds the kit page into build/kit-page unless it is current. */
export function buildKitPage() {
  ensureTestPages(["kit-page"]);
}

/** Builds the kit page as one script and one sheet into build/kit-page-host unless it is current. */
export function buildKitPageForHost() {
  ensureTestPages(["kit-page-host"]);
}

/** Serves build/kit-page on 127.0.0.1; resolves to { url, close }. */
export function serveKitPage() {
  return serveBuiltPage(pageDir);
}

/** Counts pixels and distinct colours, and the mean luminance (0..255). */
export function pixelStats(png) {
  const { width, height, rgba } = decodePng(png);
  const colours = new Set();
  let luminance = 0;
  const pixels = width * height;
  for (let i = 0; i < pixels; i++) {
    const r = rgba[i * 4];
    const g = rgba[i * 4 + 1];
    const b = rgba[i * 4 + 2];
    if (colours.size < 5000) colours.add((r << 16) | (g << 8) | b);
    luminance += 0.2126 * r + 0.7152 * g + 0.0722 * b;
  }
  return { width, height, colours: colours.size, luminance: luminance / pixels };
}

/** The views of the kit page that the screenshot runs cover. */
export const screenshotViews = [
  ["gallery", "view=gallery", { fullPage: true }],
  ["sidebar", "view=sidebar&variant=inset&collapsible=icon", {}],
  ["sidebar-floating-collapsed", "view=sidebar&variant=floating&collapsible=icon&open=false", {}],
  ["dialog", "view=dialog", {}],
  ["alert", "view=alert&size=sm", {}],
  ["sheet", "view=sheet&side=right", {}],
  ["menu", "view=menu", {}],
  ["pickers-select", "view=pickers&open=select&align=false", {}],
  ["pickers-combobox", "view=pickers&open=combobox", {}],
  ["pickers-tooltip", "view=pickers&open=tooltip", {}],
  ["command", "view=command", {}],
];

/** Compiles the WebKitGTK snapshot tool into build/kit-tools; returns its path. */
export function buildWebKitSnapshot() {
  const out = path.join(repoRoot, "build", "kit-tools", "webkit-snapshot");
  mkdirSync(path.dirname(out), { recursive: true });
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkitgtk-6.0", "gtk4"], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("cc", ["-O1", "-o", out, path.join(repoRoot, "tests", "kit-page", "webkit-snapshot.c"), ...flags]);
  return out;
}
