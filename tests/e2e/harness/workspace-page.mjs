// The workspace page for the real host: built once, injected into the
// application's page (its content policy admits no other origin).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { repoRoot } from "./host.mjs";

const pageDir = path.join(repoRoot, "build", "workspace-page");

export function buildWorkspacePage() {
  execFileSync(
    process.execPath,
    [path.join(repoRoot, "node_modules", "vite", "bin", "vite.js"), "build", "--config", "tests/workspace-page/vite.config.ts"],
    { cwd: repoRoot, stdio: "pipe" },
  );
}

/** Replaces the application's page content with the workspace for `query`. */
export async function injectWorkspace(host, query) {
  const script = readFileSync(path.join(pageDir, "workspace-page.js"), "utf8");
  const css = readFileSync(path.join(pageDir, "workspace-page.css"), "utf8");
  await host.execute(
    `window.__WS_QUERY__ = arguments[0];
     document.body.replaceChildren();
     const style = document.createElement("style");
     style.textContent = arguments[1];
     document.head.append(style);
     const root = document.createElement("div");
     root.id = "ws-root";
     document.body.append(root);`,
    query,
    css,
  );
  await host.execute(script);
}

export async function showMain(host, width = 1200, height = 780) {
  const shown = await host.invoke("plugin:window|show", { label: "main" });
  if (!shown.ok) throw new Error(`cannot show the main window: ${shown.error}`);
  const id = await host.mainWindowId();
  await host.run("xdotool", ["windowsize", "--sync", id, String(width), String(height)]);
  await host.run("xdotool", ["windowfocus", "--sync", id]);
  return id;
}


