import { afterEach, describe, expect, it, vi } from "vitest";
import { DesktopHostUnavailableError } from "@/lib/bridge";
import { installFakeHost, removeFakeHost } from "@/lib/testing/fake-host";
import { DatabaseReadOnlyError, getDatabase, isDatabaseReadOnly, READ_ONLY_DATABASE_MESSAGE, setDatabase } from "./database";

afterEach(() => {
  removeFakeHost();
  setDatabase(null);
});

describe("getDatabase", () => {
  it("opens notes.db once through the SQL service and shares it with every caller", async () => {
    const host = installFakeHost();
    host.respond("plugin:sql|load", () => "sqlite:notes.db");
    host.respond("plugin:sql|execute", () => [3, 9]);
    setDatabase(null);
    const [a, b] = await Promise.all([getDatabase(), getDatabase()]);
    expect(a).toBe(b);
    expect(await getDatabase()).toBe(a);
    expect(await a.execute("UPDATE t SET x = $1", ["v"])).toEqual({ rowsAffected: 3, lastInsertId: 9 });
    expect(host.calls).toEqual([
      { command: "plugin:sql|load", args: { db: "sqlite:notes.db" }, options: undefined },
      // Whether the host opened it read-only.
      { command: "plugin:sql|select", args: { db: "sqlite:notes.db", query: "PRAGMA query_only", values: [] }, options: undefined },
      {
        command: "plugin:sql|execute",
        args: { db: "sqlite:notes.db", query: "UPDATE t SET x = $1", values: ["v"] },
        options: undefined,
      },
    ]);
  });

  it("a failed open reaches its callers as an error, is logged, and the next call opens again", async () => {
    const host = installFakeHost();
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let attempts = 0;
    host.respond("plugin:sql|load", () => {
      attempts += 1;
      if (attempts === 1) throw "unable to open database file";
      return "sqlite:notes.db";
    });
    setDatabase(null);
    const [first, second] = [getDatabase(), getDatabase()];
    await expect(first).rejects.toThrow("unable to open database file");
    await expect(second).rejects.toBeInstanceOf(Error);
    expect(logged).toHaveBeenCalledWith("Opening the notes database failed: unable to open database file");
    const db = await getDatabase();
    expect(await getDatabase()).toBe(db);
    expect(host.calls.map((call) => call.command)).toEqual(["plugin:sql|load", "plugin:sql|load", "plugin:sql|select"]);
    logged.mockRestore();
  });

  it("outside the desktop host the open fails", async () => {
    setDatabase(null);
    await expect(getDatabase()).rejects.toBeInstanceOf(DesktopHostUnavailableError);
  });
});

describe("a database the host opened read-only", () => {
  it.each([
    { queryOnly: 1, readOnly: true },
    { queryOnly: 0, readOnly: false },
  ])(
    "query_only $queryOnly: read-only $readOnly; writes are refused in words before they reach the host",
    async ({ queryOnly, readOnly }) => {
      const host = installFakeHost();
      host.respond("plugin:sql|load", () => "sqlite:notes.db");
      host.respond("plugin:sql|select", (args) => (args.query === "PRAGMA query_only" ? [{ query_only: queryOnly }] : [{ title: "Kept" }]));
      host.respond("plugin:sql|execute", () => [1, 1]);
      host.respond("plugin:sql|batch", () => [[1, 1]]);
      setDatabase(null);
      const db = await getDatabase();
      expect(await isDatabaseReadOnly()).toBe(readOnly);
      expect(await db.select("SELECT title FROM notes")).toEqual([{ title: "Kept" }]);
      const writes = [db.execute("UPDATE notes SET title = $1", ["x"]), db.batch([{ query: "DELETE FROM notes" }])];
      if (readOnly) {
        for (const write of writes) await expect(write).rejects.toEqual(new DatabaseReadOnlyError());
        await expect(writes[0]).rejects.toThrow(READ_ONLY_DATABASE_MESSAGE);
      } else {
        await Promise.all(writes);
      }
      const sent = host.calls.map((call) => call.command).filter((c) => c !== "plugin:sql|load" && c !== "plugin:sql|select");
      expect(sent).toEqual(readOnly ? [] : ["plugin:sql|execute", "plugin:sql|batch"]);
    },
  );
});
