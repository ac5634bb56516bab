import { afterEach, describe, expect, it } from "vitest";
import { createSqliteHost } from "@/store/testing/sqlite-host";
import { DesktopHostUnavailableError } from "./bridge";
import { openHostDatabase } from "./sql";
import { installFakeHost, removeFakeHost } from "./testing/fake-host";

afterEach(() => removeFakeHost());

describe("SQL client", () => {
  it("outside the desktop host the open rejects without touching the bridge", async () => {
    await expect(openHostDatabase()).rejects.toBeInstanceOf(DesktopHostUnavailableError);
  });

  it.each([
    ["the pair", [1, 7]],
    ["an object", { rowsAffected: 1, lastInsertId: 7 }],
  ])("sends SQL with positional values and reads %s as the execute result", async (_shape, answer) => {
    const host = installFakeHost();
    host.respond("plugin:sql|load", ({ db }) => db);
    host.respond("plugin:sql|execute", () => answer);
    host.respond("plugin:sql|select", () => [{ id: 1, title: "a" }]);
    const db = await openHostDatabase();
    await expect(db.execute("UPDATE notes SET title = $1 WHERE id = $2", ["t", 1])).resolves.toEqual({
      rowsAffected: 1,
      lastInsertId: 7,
    });
    await expect(db.select("SELECT * FROM notes")).resolves.toEqual([{ id: 1, title: "a" }]);
    expect(host.calls[0]).toMatchObject({ command: "plugin:sql|load", args: { db: "sqlite:notes.db" } });
    // Whether the host opened the file read-only.
    expect(host.calls[1]).toMatchObject({ command: "plugin:sql|select", args: { query: "PRAGMA query_only" } });
    expect(db.readOnly).toBe(false);
    expect(host.calls[2]).toMatchObject({
      command: "plugin:sql|execute",
      args: { db: "sqlite:notes.db", query: "UPDATE notes SET title = $1 WHERE id = $2", values: ["t", 1] },
    });
  });

  it("passes a native rejection on as an error with its plain text", async () => {
    const host = installFakeHost();
    host.respond("plugin:sql|load", ({ db }) => db);
    host.respond("plugin:sql|execute", () => {
      throw "UNIQUE constraint failed: notes.id";
    });
    const db = await openHostDatabase();
    const failure = db.execute("INSERT", []);
    await expect(failure).rejects.toBeInstanceOf(Error);
    await expect(failure).rejects.toThrow("UNIQUE constraint failed: notes.id");
  });

  it("passes engine errors of real SQLite on as errors with the engine's text", async () => {
    const host = createSqliteHost();
    const db = await openHostDatabase(host.invoke);
    await expect(db.execute("INSERT INTO settings (type, key, value, updated_at) VALUES ($1, 'k', '1', 't')", ["bogus"])).rejects.toThrow(
      /CHECK constraint failed/,
    );
    await expect(db.select("SELEC nonsense")).rejects.toThrow(/syntax error/);
    expect(await db.select("SELECT COUNT(*) AS count FROM settings")).toEqual([{ count: 14 }]);
    host.close();
  });

  it("sends a batch as one call and reads each answer, null for a skipped fallback", async () => {
    const host = installFakeHost();
    host.respond("plugin:sql|load", ({ db }) => db);
    host.respond("plugin:sql|batch", () => [[1, 4], null]);
    const db = await openHostDatabase();
    await expect(
      db.batch([
        { query: "INSERT INTO t VALUES ($1)", values: ["a"] },
        { query: "INSERT INTO t VALUES ($1)", values: ["b"], fallback: true },
      ]),
    ).resolves.toEqual([{ rowsAffected: 1, lastInsertId: 4 }, null]);
    expect(host.calls[2]).toMatchObject({
      command: "plugin:sql|batch",
      args: {
        db: "sqlite:notes.db",
        statements: [
          { query: "INSERT INTO t VALUES ($1)", values: ["a"] },
          { query: "INSERT INTO t VALUES ($1)", values: ["b"], fallback: true },
        ],
      },
    });
    // an empty batch makes no call
    await expect(db.batch([])).resolves.toEqual([]);
    expect(host.calls).toHaveLength(3); // load, the read-only question, the batch
  });

  it("sends values shared with the statement before only once, and real SQLite binds them to both", async () => {
    const host = createSqliteHost();
    const sent: unknown[] = [];
    const db = await openHostDatabase((command, args) => {
      if (command === "plugin:sql|batch") sent.push(...(args.statements as unknown[]));
      return host.invoke(command, args);
    });
    const insert = "INSERT INTO folders (id, title, created_at, updated_at) VALUES ($1, $2, 'x', 'x')";
    const shared = ["a", "A"];
    await db.batch([
      { query: insert, values: shared },
      { query: "UPDATE folders SET title = title || $2 WHERE id = $1", values: shared },
      { query: insert, values: shared, fallback: true },
      { query: "UPDATE folders SET title = title || '!' WHERE id = $1", values: ["a", "A"] },
    ]);
    expect(sent).toEqual([
      { query: insert, values: ["a", "A"] },
      { query: "UPDATE folders SET title = title || $2 WHERE id = $1", sameValues: true },
      { query: insert, sameValues: true, fallback: true },
      // equal values in another list are sent again
      { query: "UPDATE folders SET title = title || '!' WHERE id = $1", values: ["a", "A"] },
    ]);
    expect(host.rows("SELECT id, title FROM folders")).toEqual([{ id: "a", title: "AA!" }]);
    host.close();
  });

  it("a batch that fails midway on real SQLite leaves nothing written", async () => {
    const host = createSqliteHost();
    const db = await openHostDatabase(host.invoke);
    const insert = "INSERT INTO folders (id, title, created_at, updated_at) VALUES ($1, $2, 'x', 'x')";
    const failure = db.batch([
      { query: insert, values: ["a", "A"] },
      { query: "DELETE FROM settings" },
      { query: insert, values: ["a", "again"] },
    ]);
    await expect(failure).rejects.toThrow("UNIQUE constraint failed: folders.id (statement 3 of 3)");
    expect(host.rows("SELECT COUNT(*) AS n FROM folders")).toEqual([{ n: 0 }]);
    expect(host.rows("SELECT COUNT(*) AS n FROM settings")).toEqual([{ n: 14 }]);
    host.close();
  });
});
