// The store's entry module as one script that leaves its exports in
// `PennovaStore`, for running the store as bundled inside the host's page.
import path from "node:path";
import { build } from "vite";

import { repoRoot } from "./host.mjs";

export async function bundleStore() {
  const [result] = await build({
    configFile: false,
    logLevel: "silent",
    root: repoRoot,
    resolve: { alias: { "@": path.join(repoRoot, "web") } },
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: false,
      lib: { entry: path.join(repoRoot, "web/store/index.ts"), formats: ["iife"], name: "PennovaStore" },
    },
  });
  return result.output[0].code;
}
