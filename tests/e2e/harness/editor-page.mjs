// The note editor page for the real host: built once, injected into the
// application's page (its content policy admits no other origin), opened on a
// note stored in the host's notes.db.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import Database from "better-sqlite3";
import { repoRoot } from "./host.mjs";

const pageDir = path.join(repoRoot, "build", "editor-page");

export function buildEditorPage() {
  execFileSync(
    process.execPath,
    [path.join(repoRoot, "node_modules", "vite", "bin", "vite.js"), "build", "--config", "tests/editor-page/vite.config.ts"],
    { cwd: repoRoot, stdio: "pipe" },
  );
}

export async function injectEditor(host, query) {
  await host.execute(
    `window.__ED_QUERY__ = arguments[0];
     document.body.replaceChildren();
     const style = document.createElement("style");
     style.textContent = arguments[1];
     document.head.append(style);
     const root = document.createElement("div");
     root.id = "ed-root";
     document.body.append(root);`,
    query,
    readFileSync(path.join(pageDir, "editor-page.css"), "utf8"),
  );
  await host.execute(readFileSync(path.join(pageDir, "editor-page.js"), "utf8"));
}

export async function openNote(host, title, content) {
  return host.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__edPage.open(arguments[0], arguments[1]).then(done, (error) => done("error: " + error.message));`,
    title,
    content,
  );
}

export function storedContent(host, noteId) {
  const db = new Database(path.join(host.appData, "notes.db"), { readonly: true });
  try {
    return db.prepare("SELECT content FROM notes WHERE id = ?").get(noteId)?.content;
  } finally {
    db.close();
  }
}
