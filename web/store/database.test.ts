import { afterEach, describe, expect, it, vi } from "vitest";
import { DesktopHostUnavailableError } from "@/lib/bridge";
import { getDatabase, setDatabase } from "./database";

function fakeHost(invoke: (command: string, args: unknown) => Promise<unknown>) {
  const spy = vi.fn(invoke);
  window.__PENNOVA__ = { core: { invoke: spy } } as never;
  return spy;
}

afterEach(() => {
  delete window.__PENNOVA__;
  setDatabase(null);
});

describe("getDatabase", () => {
  it("opens notes.db once through the SQL service and shares it with every caller", async () => {
    const invoke = fakeHost(async (command) => (command === "plugin:sql|load" ? "sqlite:notes.db" : [3, 9]));
    setDatabase(null);
    const [a, b] = await Promise.all([getDatabase(), getDatabase()]);
    expect(a).toBe(b);
    expect(await getDatabase()).toBe(a);
    expect(await a.execute("UPDATE t SET x = $1", ["v"])).toEqual({ rowsAffected: 3, lastInsertId: 9 });
    expect(invoke.mock.calls).toEqual([
      ["plugin:sql|load", { db: "sqlite:notes.db" }, undefined],
      ["plugin:sql|execute", { db: "sqlite:notes.db", query: "UPDATE t SET x = $1", values: ["v"] }, undefined],
    ]);
  });

  it("keeps a failed open for the window's lifetime, as an error with the service's text", async () => {
    const invoke = fakeHost(async () => Promise.reject("unable to open database file"));
    setDatabase(null);
    await expect(getDatabase()).rejects.toThrow("unable to open database file");
    await expect(getDatabase()).rejects.toBeInstanceOf(Error);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it("outside the desktop host the open fails", async () => {
    setDatabase(null);
    await expect(getDatabase()).rejects.toBeInstanceOf(DesktopHostUnavailableError);
  });
});
