// The note editor page for the real host: injected into the application's page
// and opened on a note stored in the host's notes.db.
import path from "node:path";
import Database from "better-sqlite3";
import { buildInjectedPage, injectPage } from "./workspace-page.mjs";

export function buildEditorPage() {
  buildInjectedPage("editor-page");
}

export function injectEditor(host, query) {
  return injectPage(host, "editor-page", { rootId: "ed-root", queryGlobal: "__ED_QUERY__", query });
}

/** Stores a note with the given text and opens it in the editor; answers its id. */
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
