// Runs the sync benchmark (not part of the test run): see bench/README.md.
import { fileURLToPath, URL } from "node:url";
import { defineConfig } from "vitest/config";

export default defineConfig({
  resolve: {
    alias: { "@": fileURLToPath(new URL("../web", import.meta.url)) },
  },
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/sync-*.bench.ts"],
    environment: "node",
    testTimeout: 600_000,
  },
});
