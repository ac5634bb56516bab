import { fileURLToPath, URL } from "node:url";
import { defineConfig, mergeConfig } from "vite";
import page from "./vite.config.ts";

// The kit page as one script and one style sheet, for injecting into the
// real host's window, whose content policy admits no other origin.
export default mergeConfig(
  page,
  defineConfig({
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir: fileURLToPath(new URL("../../build/kit-page-host", import.meta.url)),
      cssCodeSplit: false,
      lib: {
        entry: fileURLToPath(new URL("./main.tsx", import.meta.url)),
        formats: ["iife"],
        name: "KitPage",
        fileName: () => "kit-page.js",
        cssFileName: "kit-page",
      },
    },
  }),
);
