// The store's entry module as one script that leaves its exports in
// `PennovaStore`, for running the store as bundled inside the host's page.
import { readFile } from "node:fs/promises";
import path from "node:path";

import { ensureTestPages, testPageDir } from "./test-pages.mjs";

export async function bundleStore() {
  ensureTestPages(["store-bundle"]);
  return readFile(path.join(testPageDir("store-bundle"), "store.js"), "utf8");
}
