import { fileURLToPath, URL } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type UserConfig } from "vite";

/**
 * A test page built as one script and one style sheet, for injecting into the real
 * host's window (whose content policy admits no other origin) in the end-to-end tests
 * and the benchmarks; never shipped. `folder` is the page's folder under tests/ and
 * names the build output and its files.
 */
export function injectedPageConfig(folder: string, globalName: string): UserConfig {
  const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
  return defineConfig({
    root: here(`./${folder}/`),
    publicDir: false,
    plugins: [react(), tailwindcss()],
    resolve: { alias: { "@": here("../web") } },
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir: here(`../build/${folder}`),
      emptyOutDir: true,
      cssCodeSplit: false,
      chunkSizeWarningLimit: 8192,
      lib: {
        entry: here(`./${folder}/main.tsx`),
        formats: ["iife"],
        name: globalName,
        fileName: () => `${folder}.js`,
        cssFileName: folder,
      },
    },
    logLevel: "warn",
  });
}
