// Runs the editor benchmarks (not part of the test run): see bench/README.md.
import { fileURLToPath, URL } from "node:url";
import { defineConfig } from "vitest/config";

export default defineConfig({
  resolve: {
    alias: { "@": fileURLToPath(new URL("../web", import.meta.url)) },
  },
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/editor-*.bench.ts"],
    environment: "jsdom",
    testTimeout: 600_000,
  },
});
