import { fileURLToPath, URL } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The note editor as one script and one style sheet, for injecting into the real
// host's window in the end-to-end tests and the benchmark; never shipped.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  publicDir: false,
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("../../web", import.meta.url)) },
  },
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
  build: {
    outDir: fileURLToPath(new URL("../../build/editor-page", import.meta.url)),
    emptyOutDir: true,
    cssCodeSplit: false,
    chunkSizeWarningLimit: 8192,
    lib: {
      entry: fileURLToPath(new URL("./main.tsx", import.meta.url)),
      formats: ["iife"],
      name: "EditorPage",
      fileName: () => "editor-page.js",
      cssFileName: "editor-page",
    },
  },
  logLevel: "warn",
});
