// Helpers for the kit page's browser tests: build the page, serve it on
// loopback and read screenshots back as pixels.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import { serveBuiltPage } from "../e2e/harness/browser.mjs";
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

/** Decodes an 8-bit, non-interlaced PNG (grey, RGB or RGBA) into RGBA pixels. */
export function decodePng(buffer) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let colourType = 0;
  const idat = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString("ascii", offset + 4, offset + 8);
    const data = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error("unsupported PNG");
      colourType = data[9];
    } else if (type === "IDAT") idat.push(data);
    offset += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colourType];
  if (!channels) throw new Error(`unsupported PNG colour type ${colourType}`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? rows[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - upLeft);
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      rows[y * stride + x] = value & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const s = i * channels;
    const grey = channels <= 2;
    rgba[i * 4] = rows[s];
    rgba[i * 4 + 1] = grey ? rows[s] : rows[s + 1];
    rgba[i * 4 + 2] = grey ? rows[s] : rows[s + 2];
    rgba[i * 4 + 3] = channels === 4 ? rows[s + 3] : channels === 2 ? rows[s + 1] : 255;
  }
  return { width, height, rgba };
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
