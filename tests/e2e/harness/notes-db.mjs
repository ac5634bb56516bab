// What a host's notes.db holds, read straight from the file for the tests' checks.
import path from "node:path";
import Database from "better-sqlite3";

function read(host, sql, ...params) {
  const db = new Database(path.join(host.appData, "notes.db"), { readonly: true });
  try {
    return db.prepare(sql).all(...params);
  } finally {
    db.close();
  }
}

/** The organisation's live notes: id, title, content and folder. */
export function readNotes(host, organizationId) {
  return read(host, "SELECT id, title, content, folder_id FROM notes WHERE organization_id = ? AND deleted_at IS NULL", organizationId);
}

/** The organisation's live folders: id and title. */
export function readFolders(host, organizationId) {
  return read(host, "SELECT id, title FROM folders WHERE organization_id = ? AND deleted_at IS NULL", organizationId);
}

/** One note's row as stored, with its flags (locked, pinned, ...); undefined when there is none. */
export function readNote(host, id) {
  return read(host, "SELECT * FROM notes WHERE id = ?", id)[0];
}

/** A query through the page's own SQL bridge, as the application reads and writes notes.db. */
export async function hostSql(host, kind, query, values = []) {
  const db = (await host.invoke("plugin:sql|load", { db: "sqlite:notes.db" })).value;
  const answer = await host.invoke(`plugin:sql|${kind}`, { db, query, values });
  if (answer.ok !== true) throw new Error(`plugin:sql|${kind} failed: ${JSON.stringify(answer)}`);
  return answer.value;
}
