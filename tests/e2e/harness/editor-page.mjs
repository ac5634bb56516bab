// The editor test page for the real host, with helpers to open a note in it and read
// what the store holds for it.
import path from "node:path";
import Database from "better-sqlite3";
import { pageOffsetInWindow } from "./host.mjs";
import { buildInjectedPage, injectPage } from "./workspace-page.mjs";

export function buildEditorPage() {
  buildInjectedPage("editor-page");
}

export function injectEditor(host, query) {
  return injectPage(host, "editor-page", { rootId: "ed-root", queryGlobal: "__ED_QUERY__", query });
}

/** Stores a note and opens it in the injected editor; answers its id (or "error: ..."). */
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

/** Window coordinates of a point of the page, given a script answering {x, y} in the page. */
export async function windowPoint(host, pointScript) {
  const box = await host.execute(pointScript);
  const offset = await pageOffsetInWindow(host);
  return [Math.round(box.x + offset.x), Math.round(box.y + offset.y)];
}
