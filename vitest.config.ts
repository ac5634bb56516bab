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
    environment: "jsdom",
    setupFiles: ["./web/test-setup.ts"],
    restoreMocks: true,
    // A loaded machine (the whole test command builds and runs suites side by
    // side) can take seconds over a property run or a first render.
    testTimeout: 20_000,
  },
});
