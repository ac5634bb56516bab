// The SQL service through the bridge, from the page of the real host: the
// notes database opened and migrated at start-up, statements with numbered
// parameters, typed rows, the engine's error texts, large texts, and two
// windows sharing one database.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startHost } from "./harness/host.mjs";

const DB = "sqlite:notes.db";

describe("SQL service from the page", () => {
  let host;
  before(async () => {
    host = await startHost();
  });
  after(async () => {
    await host?.stop();
  });

  const sql = (command, query, values = []) => host.invoke(`plugin:sql|${command}`, { db: DB, query, values });

  test("load answers the address and the database is already migrated", async () => {
    assert.deepEqual(await host.invoke("plugin:sql|load", { db: DB }), { ok: true, value: DB });
    const settings = await sql("select", "SELECT count(*) AS n FROM settings");
    assert.deepEqual(settings, { ok: true, value: [{ n: 14 }] });
    const versions = await sql("select", "SELECT max(version) AS v, count(*) AS n FROM _pennova_migrations");
    assert.deepEqual(versions.value, [{ v: 13, n: 13 }]);
  });

  test("execute binds $1..$3 and select answers typed values", async () => {
    await host.invoke("plugin:sql|load", { db: DB });
    const inserted = await sql("execute", "INSERT INTO folders (id, title, created_at, updated_at) VALUES ($1, $2, $3, $3)", [
      "f-1",
      "Inbox ✓",
      "2026-01-01T00:00:00.000Z",
    ]);
    assert.equal(inserted.ok, true, inserted.error);
    assert.equal(inserted.value[0], 1);
    assert.equal(typeof inserted.value[1], "number");

    const rows = await sql("select", "SELECT id, title, sync_revision, 2.5 AS ratio, deleted_at FROM folders WHERE id = $1", ["f-1"]);
    assert.deepEqual(rows, {
      ok: true,
      value: [{ id: "f-1", title: "Inbox ✓", sync_revision: 0, ratio: 2.5, deleted_at: null }],
    });
  });

  test("engine errors reject with the engine's text", async () => {
    await host.invoke("plugin:sql|load", { db: DB });
    const missing = await sql("select", "SELECT * FROM no_such_table");
    assert.deepEqual([missing.ok, missing.error, missing.type], [false, "no such table: no_such_table", "string"]);
    const foreignKey = await sql(
      "execute",
      "INSERT INTO notes (id, title, folder_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)",
      ["n-x", "T", "missing-folder", "2026-01-01T00:00:00.000Z"],
    );
    assert.equal(foreignKey.error, "FOREIGN KEY constraint failed");
    const check = await sql("execute", "INSERT INTO window_sessions (id, kind, created_at, updated_at) VALUES ($1, $2, $3, $3)", [
      "w-x",
      "sidebar",
      "2026-01-01T00:00:00.000Z",
    ]);
    assert.equal(check.error, "CHECK constraint failed: kind IN ('main', 'folder', 'focused')");
  });

  test("a 5 MB note round-trips intact", async () => {
    const result = await host.executeAsync(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const invoke = window.__PENNOVA__.core.invoke;
        const db = await invoke("plugin:sql|load", { db: "sqlite:notes.db" });
        let text = "";
        const piece = "Zeile mit Ümlauten, \\"quotes\\", emoji 📝 and tabs\\t.\\n";
        while (text.length < 5 * 1024 * 1024) text += piece;
        await invoke("plugin:sql|execute", { db, query:
          "INSERT INTO notes (id, title, content, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)",
          values: ["big", "Big", text, "2026-01-01T00:00:00.000Z"] });
        const rows = await invoke("plugin:sql|select", { db, query: "SELECT content FROM notes WHERE id = $1",
          values: ["big"] });
        return { length: text.length, same: rows[0].content === text };
      })().then(done, (error) => done({ error: String(error) }));`);
    assert.deepEqual(result, { length: result.length, same: true });
    assert.ok(result.length >= 5 * 1024 * 1024);
  });

  test("two windows see each other's writes", async () => {
    const driver = host.driver;
    const first = await driver.request("GET", driver.session("/window"));
    const opened = await driver.request("POST", driver.session("/window/new"), { type: "window" });
    const second = opened.handle;
    const inWindow = async (handle, command, query, values) => {
      await driver.request("POST", driver.session("/window"), { handle });
      // Waits for a page still loading; the answer carries no value (the load
      // event itself would reach the driver, which cannot send its window back).
      await host.execute("return new Promise((r) => document.readyState === 'complete' ? r() : addEventListener('load', () => r()))");
      await host.invoke("plugin:sql|load", { db: DB });
      return host.invoke(`plugin:sql|${command}`, { db: DB, query, values });
    };
    try {
      const insert = "INSERT INTO folders (id, title, created_at, updated_at) VALUES ($1, $2, $3, $3)";
      const read = "SELECT title FROM folders WHERE id = $1";
      const stamp = "2026-02-01T00:00:00.000Z";
      assert.equal((await inWindow(second, "execute", insert, ["from-second", "Second", stamp])).ok, true);
      assert.deepEqual((await inWindow(first, "select", read, ["from-second"])).value, [{ title: "Second" }]);
      assert.equal((await inWindow(first, "execute", insert, ["from-first", "First", stamp])).ok, true);
      assert.deepEqual((await inWindow(second, "select", read, ["from-first"])).value, [{ title: "First" }]);
    } finally {
      await driver.request("POST", driver.session("/window"), { handle: first });
    }
  });
});
