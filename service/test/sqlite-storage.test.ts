// @vitest-environment node
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SqliteStorage } from "../src/storage/sqlite-storage";

const MB = 1024 * 1024;
let cleanup: (() => Promise<void>) | null = null;
afterEach(async () => {
  await cleanup?.();
  cleanup = null;
});

function openStorage() {
  const dir = mkdtempSync(join(tmpdir(), "pennova-storage-test-"));
  const file = join(dir, "service.db");
  const storage = new SqliteStorage(file);
  cleanup = async () => {
    await storage.close();
    rmSync(dir, { recursive: true, force: true });
  };
  return { storage, file };
}

describe("SQLite storage on the event loop", () => {
  it("a large commit does not copy the WAL into the database file itself; the checkpoint worker does it later", async () => {
    const { storage, file } = openStorage();
    const before = statSync(file).size;
    storage.syncTransaction((rows) => rows.putAttachmentBytes("org", "large", Buffer.alloc(6 * MB, 7)));
    // Straight after the commit, on the same turn: the bytes are in the WAL only.
    expect(statSync(file).size - before, "bytes copied into the database file by the commit").toBeLessThan(MB);
    await vi.waitFor(() => expect(statSync(file).size, "the database file after the checkpoint").toBeGreaterThanOrEqual(6 * MB), {
      timeout: 15_000,
      interval: 50,
    });
    expect(storage.syncTransaction((rows) => rows.getAttachmentBytes("org", "large")?.length)).toBe(6 * MB);
  });

  it("whenDurable resolves for one caller and for several waiting together", async () => {
    const { storage } = openStorage();
    storage.syncTransaction((rows) => rows.putAttachmentBytes("org", "small", Buffer.alloc(1000, 1)));
    await expect(Promise.all([storage.whenDurable(), storage.whenDurable(), storage.whenDurable()])).resolves.toHaveLength(3);
  });

  it("a failed disk sync fails only the caller it was started for; the callers after it get syncs of their own", async () => {
    const { storage } = openStorage();
    const prototype = SqliteStorage.prototype as unknown as { syncWal(): Promise<void> };
    vi.spyOn(prototype, "syncWal").mockRejectedValueOnce(new Error("EIO"));
    const failing = storage.whenDurable();
    const waiting = storage.whenDurable();
    await expect(failing).rejects.toThrow("EIO");
    await expect(waiting).resolves.toBeUndefined();
    await expect(Promise.all([storage.whenDurable(), storage.whenDurable()])).resolves.toHaveLength(2);
  });
});
