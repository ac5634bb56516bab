import { afterEach, describe, expect, it } from "vitest";
import { DesktopHostUnavailableError } from "@/lib/bridge";
import { installFakeHost, removeFakeHost } from "@/lib/testing/fake-host";
import { getDatabase, setDatabase } from "./database";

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
      {
        command: "plugin:sql|execute",
        args: { db: "sqlite:notes.db", query: "UPDATE t SET x = $1", values: ["v"] },
        options: undefined,
      },
    ]);
  });

  it("keeps a failed open for the window's lifetime, as an error with the service's text", async () => {
    const host = installFakeHost();
    host.respond("plugin:sql|load", () => {
      throw "unable to open database file";
    });
    setDatabase(null);
    await expect(getDatabase()).rejects.toThrow("unable to open database file");
    await expect(getDatabase()).rejects.toBeInstanceOf(Error);
    expect(host.calls).toHaveLength(1);
  });

  it("outside the desktop host the open fails", async () => {
    setDatabase(null);
    await expect(getDatabase()).rejects.toBeInstanceOf(DesktopHostUnavailableError);
  });
});
