import { fileURLToPath, URL } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The start page lives in assets/ (with the static files in assets/public);
// the interface modules live in web/. The build lands in dist/, which the
// native build embeds into the executable.
export default defineConfig({
  root: fileURLToPath(new URL("./assets", import.meta.url)),
  publicDir: fileURLToPath(new URL("./assets/public", import.meta.url)),
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: {
      "@": fileURLToPath(new URL("./web", import.meta.url)),
    },
  },
  server: {
    fs: { allow: [fileURLToPath(new URL(".", import.meta.url))] },
  },
  build: {
    outDir: fileURLToPath(new URL("./dist", import.meta.url)),
    emptyOutDir: true,
    assetsDir: "assets",
  },
});
