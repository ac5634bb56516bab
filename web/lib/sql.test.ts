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
    expect(host.calls[1]).toMatchObject({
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
});
