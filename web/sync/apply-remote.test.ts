// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { insertFolder, insertNote } from "@/store/notes-repository";
import { searchNotes } from "@/store/search";
import { makeFolder, makeNote } from "@/store/testing/fixtures";
import { useSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import { applyRemoteOperation, applyRemoteOperations, isIncomingNewer } from "./apply-remote";
import { isSafeAttachmentPath } from "./attachment-path";

const ORG = "org-1";
const T = (second: number) => new Date(Date.UTC(2026, 11, 1, 9, 0, second)).toISOString();
let host: SqliteHost;
let counter = 0;

beforeEach(async () => {
  host = await useSqliteHost();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => host.close());

function op(entityType: string, entityId: string, operationType: string, payload: Record<string, unknown>, organizationId = ORG) {
  counter += 1;
  return { id: `remote-${counter}`, organizationId, entityType, entityId, operationType, payload, createdAt: T(0), updatedAt: T(0) };
}
const noteRow = (id: string) => host.rows("SELECT * FROM notes WHERE id = ?", id)[0];

describe("isIncomingNewer", () => {
  it.each([
    ["equal time and revision (the id beats the empty tie-breaker)", T(5), 2, T(5), 2, true],
    ["older time with a higher revision", T(4), 9, T(5), 2, false],
    ["equal time with a higher revision", T(5), 3, T(5), 2, true],
    ["equal time with a lower revision", T(5), 1, T(5), 2, false],
    ["the same instant in another zone, higher revision", "2026-12-01T11:00:05+02:00", 3, T(5), 1, true],
  ])("%s", (_, incomingUpdatedAt, incomingRevision, existingUpdatedAt, existingRevision, expected) => {
    expect(isIncomingNewer({ incomingUpdatedAt, incomingRevision, existingUpdatedAt, existingRevision, tieBreaker: "op" })).toBe(expected);
  });
});

describe("applying notes", () => {
  it("writes a newer note, indexes it, and skips an older one", async () => {
    await insertNote(ORG, makeNote({ id: "n1", title: "Local", content: "local words", updated_at: T(5) }));
    expect(
      await applyRemoteOperation(
        op("note", "n1", "update", { id: "n1", title: "Remote", content: "pulled zebra", updated_at: T(6), sync_revision: 4 }),
      ),
    ).toBe(true);
    expect(noteRow("n1")).toMatchObject({ title: "Remote", content: "pulled zebra", sync_revision: 4 });
    expect((await searchNotes(ORG, { query: "zebra" })).map((r) => r.note.id)).toEqual(["n1"]);
    expect(await applyRemoteOperation(op("note", "n1", "update", { id: "n1", title: "Old", content: "", updated_at: T(1) }))).toBe(false);
    expect(noteRow("n1")!.title).toBe("Remote");
  });

  it("a delete keeps the title and content, marks the row deleted and drops it from search", async () => {
    await insertNote(ORG, makeNote({ id: "n1", title: "Plan", content: "quarterly giraffe", updated_at: T(1) }));
    expect(await applyRemoteOperation(op("note", "n1", "delete", { id: "n1", updated_at: T(9), deleted_at: T(9) }))).toBe(true);
    expect(noteRow("n1")).toMatchObject({ title: "Plan", content: "quarterly giraffe", deleted_at: T(9), updated_at: T(9) });
    expect(await searchNotes(ORG, { query: "giraffe" })).toEqual([]);
  });

  it("an update of a locally deleted note restores it", async () => {
    await insertNote(ORG, makeNote({ id: "n1", updated_at: T(1) }));
    await applyRemoteOperation(op("note", "n1", "delete", { id: "n1", updated_at: T(2), deleted_at: T(2) }));
    await applyRemoteOperation(op("note", "n1", "update", { id: "n1", title: "Back", content: "returned okapi", updated_at: T(3) }));
    expect(noteRow("n1")).toMatchObject({ title: "Back", deleted_at: null });
    expect((await searchNotes(ORG, { query: "okapi" })).map((r) => r.note.id)).toEqual(["n1"]);
  });

  it("a note whose folder is not here lands at the top level; a title out of bounds is repaired", async () => {
    await applyRemoteOperation(op("note", "n2", "create", { id: "n2", title: "", content: "x", folder_id: "missing", updated_at: T(1) }));
    expect(noteRow("n2")).toMatchObject({ folder_id: null, title: "Untitled" });
  });
});

describe("applying a list", () => {
  it("counts written operations, drops other organisations' and skips what cannot be written", async () => {
    await insertFolder(ORG, makeFolder({ id: "f1", updated_at: T(1) }));
    const result = await applyRemoteOperations(
      [
        op("folder", "f2", "create", { id: "f2", title: "Child", parent_folder_id: "f1", updated_at: T(2) }),
        op("note", "foreign", "create", { id: "foreign", title: "x", content: "x", updated_at: T(2) }, "org-other"),
        op("note_attachment", "a1", "create", { id: "a1", note_id: "not-here", updated_at: T(2) }),
        op("setting", "default_note_settings:page_width", "update", {
          type: "default_note_settings",
          key: "page_width",
          organization_id: ORG,
          value: "enormous",
          updated_at: T(2),
        }),
        op("setting", "account_settings:token", "update", {
          type: "account_settings",
          key: "token",
          organization_id: ORG,
          value: "x",
          updated_at: T(2),
        }),
        op("note", "n3", "create", { id: "n3", title: "Kept", content: "y", updated_at: T(3) }),
        { ...op("setting", "default_note_settings:showToc", "update", {}), operationType: "delete" },
      ],
      { organizationId: ORG },
    );
    expect(result.applied).toBe(2);
    expect(result.skipped.map((s) => s.entityId)).toEqual(["foreign", "a1", "default_note_settings:page_width", "account_settings:token"]);
    expect(host.rows("SELECT parent_folder_id FROM folders WHERE id = 'f2'")).toEqual([{ parent_folder_id: "f1" }]);
    expect(host.rows("SELECT id FROM notes ORDER BY id")).toEqual([{ id: "n3" }]);
    expect(host.rows("SELECT key FROM settings WHERE organization_id = ?", ORG)).toEqual([]);
  });

  it("takes a valid default-note setting under the key it is stored and sent with, newest wins", async () => {
    const setting = (value: unknown, second: number) =>
      op("setting", "default_note_settings:show_toc", "update", {
        type: "default_note_settings",
        key: "show_toc",
        organization_id: "ignored",
        value,
        updated_at: T(second),
      });
    expect(await applyRemoteOperation(setting(true, 5))).toBe(true);
    expect(await applyRemoteOperation(setting(false, 4))).toBe(false);
    // The row lands under the run's organisation, whatever the payload names.
    expect(host.rows("SELECT value FROM settings WHERE key = 'show_toc' AND organization_id = ?", ORG)).toEqual([{ value: "true" }]);
    expect(host.rows("SELECT COUNT(*) AS n FROM settings WHERE organization_id = 'ignored'")).toEqual([{ n: 0 }]);
  });
});

describe("vault configurations from peers", () => {
  const config = (kdfParams: Record<string, number>) =>
    op("organization_vault_config", ORG, "update", {
      kdfAlgorithm: "argon2id",
      kdfParams,
      salt: "AAECAwQFBgcICQoLDA0ODw==",
      wrappedDek: "d2s=",
      wrappedDekIv: "aXY=",
      dekVersion: 1,
      vaultVersion: 1,
      organizationId: ORG,
      updated_at: T(5),
    });
  it.each([
    ["the default costs", { memoryKiB: 65536, iterations: 3, parallelism: 1 }, 1],
    ["every limit at once", { memoryKiB: 256 * 1024, iterations: 8, parallelism: 4 }, 1],
    ["1 GiB of memory", { memoryKiB: 1024 * 1024, iterations: 3, parallelism: 1 }, 0],
    ["9 passes", { memoryKiB: 65536, iterations: 9, parallelism: 1 }, 0],
    ["16 lanes", { memoryKiB: 65536, iterations: 3, parallelism: 16 }, 0],
  ])("keeps one with %s only within this device's limits", async (_, kdfParams, kept) => {
    const result = await applyRemoteOperations([config(kdfParams)], { organizationId: ORG });
    expect(result.applied, JSON.stringify(result)).toBe(kept);
    const rows = host.rows("SELECT value FROM settings WHERE key = 'vault_config_cache' AND organization_id = ?", ORG);
    expect(rows.length).toBe(kept);
    if (!kept) expect(result.skipped[0]).toMatchObject({ entityId: ORG });
  });
});

describe("a page of changes", () => {
  it("is written with each change seeing what the ones before it wrote", async () => {
    const result = await applyRemoteOperations(
      [
        op("folder", "f1", "create", { id: "f1", title: "Parent", updated_at: T(1) }),
        op("folder", "f2", "create", { id: "f2", title: "Child", parent_folder_id: "f1", updated_at: T(1) }),
        op("note", "n1", "create", { id: "n1", title: "First", content: "early walrus", folder_id: "f2", updated_at: T(1) }),
        op("note", "n1", "update", { id: "n1", title: "Third", content: "late narwhal", folder_id: "f2", updated_at: T(3) }),
        op("note", "n1", "update", { id: "n1", title: "Second", content: "stale", folder_id: "f2", updated_at: T(2) }),
        op("note_attachment", "a1", "create", { id: "a1", note_id: "n1", relative_path: "attachments/a1.txt", updated_at: T(3) }),
        op("note", "n2", "create", { id: "n2", title: "Gone", content: "vanishing heron", updated_at: T(1) }),
        op("note", "n2", "delete", { id: "n2", updated_at: T(2), deleted_at: T(2) }),
      ],
      { organizationId: ORG },
    );
    expect(result.applied).toBe(7);
    expect(result.skipped).toEqual([]);
    expect(host.rows("SELECT id, parent_folder_id FROM folders ORDER BY id")).toEqual([
      { id: "f1", parent_folder_id: null },
      { id: "f2", parent_folder_id: "f1" },
    ]);
    expect(noteRow("n1")).toMatchObject({ title: "Third", content: "late narwhal", folder_id: "f2", deleted_at: null });
    expect(noteRow("n2")).toMatchObject({ title: "Gone", content: "vanishing heron", deleted_at: T(2) });
    expect(host.rows("SELECT note_id FROM note_attachments")).toEqual([{ note_id: "n1" }]);
    expect((await searchNotes(ORG, { query: "narwhal" })).map((r) => r.note.id)).toEqual(["n1"]);
    for (const gone of ["walrus", "stale", "heron"]) expect(await searchNotes(ORG, { query: gone })).toEqual([]);
  });

  it("a change the database refuses is left out and the rest of the page is written", async () => {
    // Stands in for a constraint of a later schema that this device's checks do not know.
    host.sqlite.exec(`CREATE TRIGGER refuse_note BEFORE INSERT ON notes WHEN NEW.title = 'Refused'
      BEGIN SELECT RAISE(ABORT, 'CHECK constraint failed: refused'); END`);
    const result = await applyRemoteOperations(
      [
        op("folder", "f1", "create", { id: "f1", title: "Kept", updated_at: T(1) }),
        op("note", "bad", "create", { id: "bad", title: "Refused", content: "x", updated_at: T(1) }),
        op("note", "n1", "create", { id: "n1", title: "Also kept", content: "y", folder_id: "f1", updated_at: T(1) }),
      ],
      { organizationId: ORG },
    );
    expect(result.applied).toBe(2);
    expect(result.skipped).toEqual([
      expect.objectContaining({ entityId: "bad", reason: expect.stringContaining("CHECK constraint failed") }),
    ]);
    expect(host.rows("SELECT id FROM notes")).toEqual([{ id: "n1" }]);
    expect(host.rows("SELECT id FROM folders")).toEqual([{ id: "f1" }]);
  });

  it("a failure of the database itself writes nothing of the page and is passed on", async () => {
    host.close();
    let notes = 0;
    host = await useSqliteHost(undefined, { failOn: (query) => query.startsWith("INSERT INTO notes ") && ++notes === 2 });
    await expect(
      applyRemoteOperations(
        [
          op("folder", "f1", "create", { id: "f1", title: "Folder", updated_at: T(1) }),
          op("note", "n1", "create", { id: "n1", title: "One", content: "", updated_at: T(1) }),
          op("note", "n2", "create", { id: "n2", title: "Two", content: "", updated_at: T(1) }),
        ],
        { organizationId: ORG },
      ),
    ).rejects.toThrow(/disk I\/O error/);
    expect(host.rows("SELECT (SELECT COUNT(*) FROM notes) AS notes, (SELECT COUNT(*) FROM folders) AS folders")).toEqual([
      { notes: 0, folders: 0 },
    ]);
  });
});

describe("attachments", () => {
  beforeEach(async () => {
    await insertNote(ORG, makeNote({ id: "n1", updated_at: T(1) }));
  });

  // The device keeps a record's bytes in a file it names after the record's id: a pulled
  // path is taken only when it is such a file of the record's own.
  it.each([
    ["attachments/a1.png", "attachments/a1.png"],
    ["attachments/a1", "attachments/a1"],
    ["", "attachments/a1.txt"],
    ["../../.ssh/id_rsa", "attachments/a1.txt"],
    ["/etc/passwd", "attachments/a1.txt"],
    ["attachments/sub/a1.png", "attachments/a1.txt"],
    ["attachments/.hidden", "attachments/a1.txt"],
    ["notes.db", "attachments/a1.txt"],
    ["attachments/a1.png.exe/x", "attachments/a1.txt"],
    ["attachments/a10.png", "attachments/a1.txt"],
    ["attachments/v1.pdf", "attachments/a1.txt"],
  ])("relative path %j: the bytes go to %j", async (relativePath, stored) => {
    const write = vi.fn(async (_path: string, _bytes: Uint8Array) => {});
    await applyRemoteOperation(
      op("note_attachment", "a1", "create", {
        id: "a1",
        note_id: "n1",
        file_name: "notes.TXT",
        relative_path: relativePath,
        file_base64: btoa("bytes"),
        updated_at: T(2),
      }),
      { writeAttachmentBytes: write },
    );
    expect(host.rows("SELECT relative_path FROM note_attachments WHERE id = 'a1'")).toEqual([{ relative_path: stored }]);
    expect(write.mock.calls.map(([path]) => path)).toEqual([stored]);
    expect(new TextDecoder().decode(write.mock.calls[0]![1])).toBe("bytes");
  });

  /** Pulls an attachment record with bytes, written through `write`. */
  const pullAttachment = (
    id: string,
    payload: Record<string, unknown>,
    write: (path: string, bytes: Uint8Array) => Promise<void>,
    org = ORG,
  ) =>
    applyRemoteOperation(op("note_attachment", id, "create", { id, file_base64: "AAE=", updated_at: T(2), ...payload }, org), {
      writeAttachmentBytes: write,
    });

  it("a record of one organisation naming another organisation's file writes only its own", async () => {
    const OTHER = "org-2";
    await insertNote(OTHER, makeNote({ id: "nv", updated_at: T(1) }));
    const files = new Map<string, string>();
    const write = vi.fn(async (path: string, bytes: Uint8Array) => void files.set(path, new TextDecoder().decode(bytes)));
    const record = { file_name: "payroll.pdf", relative_path: "attachments/v1.pdf" };
    await pullAttachment("v1", { ...record, note_id: "nv", file_base64: btoa("V's bytes") }, write, OTHER);
    await pullAttachment("m1", { ...record, note_id: "n1", file_base64: btoa("hostile bytes"), updated_at: T(3) }, write);
    expect(Object.fromEntries(files)).toEqual({ "attachments/v1.pdf": "V's bytes", "attachments/m1.pdf": "hostile bytes" });
    expect(host.rows("SELECT id, relative_path FROM note_attachments ORDER BY id")).toEqual([
      { id: "m1", relative_path: "attachments/m1.pdf" },
      { id: "v1", relative_path: "attachments/v1.pdf" },
    ]);
  });

  it("an id no file may be named after gets no file", async () => {
    const write = vi.fn(async (_path: string, _bytes: Uint8Array) => {});
    await pullAttachment("a.1", { note_id: "n1", relative_path: "attachments/a.1" }, write);
    expect(host.rows("SELECT relative_path FROM note_attachments")).toEqual([{ relative_path: "" }]);
    expect(write).not.toHaveBeenCalled();
  });

  it("a failed byte write keeps the record", async () => {
    const write = vi.fn(async () => {
      throw new Error("disk full");
    });
    expect(
      await applyRemoteOperation(
        op("note_attachment", "a1", "create", {
          id: "a1",
          note_id: "n1",
          relative_path: "attachments/a1.bin",
          file_base64: "AAE=",
          updated_at: T(2),
        }),
        { writeAttachmentBytes: write },
      ),
    ).toBe(true);
    expect(host.rows("SELECT id FROM note_attachments")).toEqual([{ id: "a1" }]);
  });
});

describe("safe attachment paths", () => {
  it.each([
    ["attachments/a.png", true],
    ["attachments/a b (1).pdf", true],
    ["attachments/", false],
    ["attachments/..", false],
    ["attachments\\a", false],
    ["attachments/a\nb", false],
    [null, false],
  ])("%j -> %s", (path, ok) => {
    expect(isSafeAttachmentPath(path)).toBe(ok);
  });
});
