// The note store in the real host: the store's services, bundled as they are, run in
// the page of window "main" and write notes.db through the host's SQL service. The
// database file is then read from outside the host.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import Database from "better-sqlite3";

import { startHost } from "./harness/host.mjs";
import { bundleStore } from "./harness/store-bundle.mjs";

const ORG = "org-e2e";

describe("note store in the host", () => {
  let host;
  let storeScript;
  let db;

  before(async () => {
    storeScript = await bundleStore();
    host = await startHost();
  });
  after(async () => {
    db?.close();
    await host?.stop();
  });

  // Runs `body` in the page with the store's exports as `store`; answers its result.
  async function inPage(body, ...args) {
    const answer = await host.executeAsync(
      `${storeScript}
       const done = arguments[arguments.length - 1];
       const args = Array.from(arguments).slice(0, -1);
       const store = PennovaStore;
       (async () => { ${body} })().then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: error instanceof Error ? error.message : String(error) }));`,
      ...args,
    );
    assert.equal(answer.ok, true, answer.error);
    return answer.value;
  }

  const rows = (sql, ...values) => {
    db ??= new Database(path.join(host.appData, "notes.db"), { readonly: true, fileMustExist: true });
    return db.prepare(sql).all(...values);
  };

  test("a note created from the page is stored, indexed and queued as a create", async () => {
    const created = await inPage(
      `let events = 0;
       window.addEventListener("pennova:sync-operation-enqueued", () => (events += 1));
       const note = await store.noteService.create({ organizationId: args[0], title: "  Quarterly plan ", content: "Budget for the **spring** offsite" });
       return { note, kind: (await store.getStore({ organizationId: args[0] })).kind, events };`,
      ORG,
    );
    assert.equal(created.kind, "native-local-sqlite");
    assert.equal(created.events, 1);
    const { note } = created;
    assert.equal(note.title, "Quarterly plan");

    assert.deepEqual(rows("SELECT id, organization_id, title, content, deleted_at FROM notes WHERE id = ?", note.id), [
      { id: note.id, organization_id: ORG, title: "Quarterly plan", content: "Budget for the **spring** offsite", deleted_at: null },
    ]);
    assert.deepEqual(rows("SELECT note_id, body_text FROM notes_search WHERE notes_search MATCH ?", '"spring"*'), [
      { note_id: note.id, body_text: "Budget for the spring offsite" },
    ]);
    const queued = rows("SELECT organization_id, entity_type, entity_id, operation_type, payload_json FROM sync_operations");
    assert.equal(queued.length, 1);
    assert.deepEqual(
      { ...queued[0], payload_json: undefined },
      { organization_id: ORG, entity_type: "note", entity_id: note.id, operation_type: "create", payload_json: undefined },
    );
    assert.equal(JSON.parse(queued[0].payload_json).title, "Quarterly plan");
  });

  test("an edit from the page is found by search and merged into the queued create", async () => {
    const [summary] = await inPage(`return store.noteService.listSummaries({ organizationId: args[0] });`, ORG);
    const results = await inPage(
      `await store.noteService.updateCore({ organizationId: args[0], noteId: args[1], title: "Quarterly plan", content: "Budget for the autumn retreat" });
       return store.noteService.search({ organizationId: args[0], query: "autumn retr" });`,
      ORG,
      summary.id,
    );
    assert.deepEqual(
      results.map((result) => [result.note.id, result.snippet]),
      [[summary.id, "Budget for the autumn retreat"]],
    );
    const queued = rows("SELECT operation_type, payload_json FROM sync_operations WHERE entity_id = ?", summary.id);
    assert.equal(queued.length, 1);
    assert.equal(queued[0].operation_type, "create");
    assert.equal(JSON.parse(queued[0].payload_json).content, "Budget for the autumn retreat");
    assert.deepEqual(await inPage(`return store.noteService.search({ organizationId: args[0], query: "spring" });`, ORG), []);
  });

  test("refusals reach the page as errors: the store's message, the engine's text", async () => {
    const answer = await host.executeAsync(
      `${storeScript}
       const done = arguments[arguments.length - 1];
       const message = (promise) => promise.then(() => "resolved", (error) => (error instanceof Error ? error.message : "not an error"));
       const { noteService } = PennovaStore;
       (async () => {
         const [note] = await noteService.listSummaries({ organizationId: arguments[0] });
         return [
           await message(noteService.updateCore({ organizationId: arguments[0], noteId: "missing", title: "t", content: "" })),
           await message(noteService.updateCore({ organizationId: arguments[0], noteId: note.id, title: "t", content: "", folderId: "no-folder" })),
         ];
       })().then(done, (error) => done(String(error)));`,
      ORG,
    );
    assert.deepEqual(answer, ["Note missing was not found.", "FOREIGN KEY constraint failed (statement 2 of 9)"]);
  });
});
