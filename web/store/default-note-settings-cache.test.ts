// New notes copy their organisation's default note settings, which the store reads once
// and keeps until the settings table is written: here, from the service, or in another
// window (told over the event bus).
// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emitEvent } from "@/lib/event";
import { applyRemoteOperation } from "@/sync/apply-remote";
import { getDatabase, setDatabase, SETTINGS_WRITTEN_EVENT, writesSettings } from "./database";
import { noteService } from "./services";
import { setDefaultNoteSettingsRecord } from "./settings-repository";
import { useSqliteHost, type SqliteHost } from "./testing/sqlite-host";

const ORG = "org-1";
let host: SqliteHost;
let others: SqliteHost[] = [];

beforeEach(async () => {
  host = await useSqliteHost();
});
afterEach(() => {
  host.close();
  for (const other of others) other.close();
  others = [];
});

const settingsReads = (h: SqliteHost) => h.statements.filter((s) => /FROM settings/.test(s.query)).length;
const newNoteWidth = async () => (await noteService.create({ organizationId: ORG, title: "n" })).settings.pageWidth;
// A row written straight into the file, as another window's connection would.
const writeWidthBehindTheWindow = (h: SqliteHost, width: string) =>
  h.sqlite
    .prepare(
      `INSERT INTO settings (type, key, organization_id, value, updated_at) VALUES ('default_note_settings', 'page_width', ?, ?, 'x')
       ON CONFLICT (type, key, organization_id) DO UPDATE SET value = excluded.value`,
    )
    .run(ORG, JSON.stringify(width));

describe("default note settings of new notes", () => {
  it("are read once for many new notes of an organisation", async () => {
    writeWidthBehindTheWindow(host, "narrow");
    const notes = [];
    for (let i = 0; i < 3; i++) notes.push(await noteService.create({ organizationId: ORG, title: `n${i}` }));
    expect(notes.map((note) => note.settings.pageWidth)).toEqual(["narrow", "narrow", "narrow"]);
    expect(settingsReads(host)).toBe(1);
    // Another organisation has its own.
    expect((await noteService.create({ organizationId: "org-2" })).settings.pageWidth).toBe("wide");
    expect(settingsReads(host)).toBe(2);
  });

  it.each([
    [
      "a save in this window",
      () => setDefaultNoteSettingsRecord(ORG, { pageWidth: "full", showOutline: false, showLastEdited: false, showToc: false }),
    ],
    [
      "a change applied from the service",
      () =>
        applyRemoteOperation({
          id: "remote-1",
          organizationId: ORG,
          entityType: "setting",
          entityId: "default_note_settings:page_width",
          operationType: "update",
          payload: {
            type: "default_note_settings",
            key: "page_width",
            organization_id: ORG,
            value: "full",
            updated_at: "2030-01-01T00:00:00.000Z",
          },
          createdAt: "2030-01-01T00:00:00.000Z",
          updatedAt: "2030-01-01T00:00:00.000Z",
        }),
    ],
    [
      "any statement of this window that writes the settings table",
      async () => (await getDatabase()).execute(`UPDATE settings SET value = '"full"' WHERE organization_id = $1`, [ORG]),
    ],
    [
      "a write in another window, told over the event bus",
      async () => {
        writeWidthBehindTheWindow(host, "full");
        await emitEvent(SETTINGS_WRITTEN_EVENT, null);
      },
    ],
  ])("are read again after %s", async (_, change) => {
    writeWidthBehindTheWindow(host, "narrow");
    expect(await newNoteWidth()).toBe("narrow");
    await change();
    expect(await newNoteWidth()).toBe("full");
  });

  it("come from the new database once the window's connection is replaced", async () => {
    expect(await newNoteWidth()).toBe("wide");
    const other = await useSqliteHost();
    others.push(other);
    writeWidthBehindTheWindow(other, "narrow");
    expect(await newNoteWidth()).toBe("narrow");
  });

  it("are not kept when reading them failed, and a caller's changes stay its own", async () => {
    const db = await getDatabase();
    const select = vi.fn(db.select).mockRejectedValueOnce(new Error("database is locked"));
    setDatabase({ ...db, select: select as typeof db.select });
    await expect(noteService.create({ organizationId: ORG })).rejects.toThrow("database is locked");
    const note = await noteService.create({ organizationId: ORG });
    expect(note.settings.pageWidth).toBe("wide");
    note.settings.pageWidth = "narrow";
    expect(await newNoteWidth()).toBe("wide");
    expect(select).toHaveBeenCalledTimes(2);
  });
});

describe("writesSettings", () => {
  it.each([
    ["INSERT INTO settings (type, key) VALUES ($1, $2)", true],
    ["  update settings SET value = $1", true],
    ["DELETE FROM settings WHERE type = $1", true],
    ["INSERT OR IGNORE INTO settings (type) SELECT type FROM settings", true],
    ["SELECT key, value FROM settings WHERE type = $1", false],
    ["INSERT INTO notes (id, settings_json) VALUES ($1, $2)", false],
    ["UPDATE notes SET settings_json = $1 WHERE id = $2", false],
  ])("%s -> %s", (query, expected) => {
    expect(writesSettings(query)).toBe(expected);
  });
});
