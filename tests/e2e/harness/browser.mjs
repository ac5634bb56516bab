// Debian's Chromium for the browser tests, and a loopback server for a built page.
import { existsSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { chromium } from "playwright-core";

const chromiumOptions = {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--no-first-run",
    "--disable-sync",
  ],
};

/** Starts Debian's Chromium (never a downloaded browser). */
export function launchChromium() {
  return chromium.launch(chromiumOptions);
}

const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
};

/**
 * Serves the built page in `root` on 127.0.0.1 like the host does: a stored file
 * by its path, the start page for every other address. Resolves to { url, close }.
 */
export function serveBuiltPage(root) {
  const server = createServer((request, response) => {
    let pathname = new URL(request.url, "http://127.0.0.1").pathname;
    try {
      pathname = decodeURIComponent(pathname);
    } catch {
      // Not a stored file's address: the start page answers it.
    }
    let file = path.normalize(path.join(root, pathname));
    const stored = file.startsWith(root) && !pathname.endsWith("/") && existsSync(file) && statSync(file).isFile();
    if (!stored) file = path.join(root, "index.html");
    response.writeHead(200, { "Content-Type": types[path.extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}
