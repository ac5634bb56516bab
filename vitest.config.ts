import { availableParallelism } from "node:os";
import { fileURLToPath, URL } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
  resolve: {
    alias: {
      "@": fileURLToPath(new URL("./web", import.meta.url)),
    },
  },
  test: {
    include: ["web/**/*.test.{ts,tsx}", "service/**/*.test.ts"],
    // A DOM only where a file uses one: a file without a DOM says
    // `// @vitest-environment node` on its first line and starts far faster.
    environment: "jsdom",
    // One worker per core (the default leaves one idle, a whole half of a
    // two-core machine); VITEST_MAX_WORKERS asks for another number.
    maxWorkers: Number(process.env.VITEST_MAX_WORKERS) || availableParallelism(),
    setupFiles: ["./web/test-setup.ts"],
    restoreMocks: true,
    // A loaded machine (the whole test command builds and runs suites side by
    // side) can take seconds over a property run or a first render.
    testTimeout: 20_000,
  },
});
