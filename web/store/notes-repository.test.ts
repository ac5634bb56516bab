// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { insertNoteAttachment } from "./attachments-repository";
import {
  getNoteById,
  insertFolder,
  insertNote,
  listFolders,
  listNoteSummaries,
  removeFolder,
  removeNote,
  updateFolderParent,
  updateFolderTitle,
  updateNoteCore,
  updateNoteFlags,
  updateNoteMetadata,
  updateNoteSettings,
} from "./notes-repository";
import { makeAttachment, makeFolder, makeNote, T0, T1, T2 } from "./testing/fixtures";
import { useSqliteHost, type SqliteHost } from "./testing/sqlite-host";

const ORG = "org-1";
let host: SqliteHost;

const queued = () =>
  host.rows("SELECT entity_type, entity_id, operation_type, payload_json, updated_at FROM sync_operations ORDER BY created_at, rowid");
const setNow = (iso: string) => vi.setSystemTime(new Date(iso));

beforeEach(async () => {
  host = await useSqliteHost();
  vi.useFakeTimers({ toFake: ["Date"] });
  setNow(T1);
});
afterEach(() => {
  vi.useRealTimers();
  host.close();
});

describe("notes", () => {
  it("insertNote stores the row, indexes it and queues a create of the note as given", async () => {
    const note = makeNote({ content: "## Hello `code` world", metadata: { a: 1 } });
    expect(await insertNote(ORG, note)).toEqual(note);
    const noContentFields = { content_ciphertext: null, content_iv: null, content_auth_tag: null, content_encryption_version: null };
    expect(await getNoteById(ORG, note.id)).toEqual({ ...note, ...noContentFields });
    expect(host.rows("SELECT note_id, title, body_text FROM notes_search")).toEqual([
      { note_id: "note-1", title: "A note", body_text: "Hello world" },
    ]);
    const [operation] = queued();
    expect(operation).toMatchObject({ entity_type: "note", operation_type: "create", updated_at: T0 });
    expect(JSON.parse(operation.payload_json as string)).toEqual(note);
  });

  it("updateNoteCore keeps the folder when folderId is absent and clears it when null", async () => {
    await insertFolder(ORG, makeFolder());
    await insertNote(ORG, makeNote({ folder_id: "folder-1" }));
    const kept = await updateNoteCore(ORG, { noteId: "note-1", title: "New", content: "Body" });
    expect(kept).toMatchObject({ title: "New", content: "Body", folder_id: "folder-1", updated_at: T1 });
    const cleared = await updateNoteCore(ORG, { noteId: "note-1", title: "New", content: "Body", folderId: null });
    expect(cleared.folder_id).toBeNull();
    expect(host.rows("SELECT title FROM notes_search")).toEqual([{ title: "New" }]);
  });

  it.each([
    ["updateNoteCore", () => updateNoteCore(ORG, { noteId: "missing", title: "t", content: "" })],
    ["updateNoteFlags", () => updateNoteFlags(ORG, { noteId: "missing", pinned: true })],
    ["updateNoteMetadata", () => updateNoteMetadata(ORG, { noteId: "missing", metadata: {} })],
    ["updateNoteSettings", () => updateNoteSettings(ORG, { noteId: "missing", settings: {} })],
  ])("%s of an unknown note fails with its message", async (_name, run) => {
    await expect(run()).rejects.toThrow("Note missing was not found.");
  });

  it("updateNoteFlags with no flag returns the stored note and queues nothing", async () => {
    await insertNote(ORG, makeNote());
    host.clearQueue();
    expect(await updateNoteFlags(ORG, { noteId: "note-1" })).toMatchObject({ updated_at: T0 });
    expect(queued()).toEqual([]);
  });

  it("updateNoteFlags with pinned true on a pinned note still writes and queues", async () => {
    await insertNote(ORG, makeNote({ pinned: true }));
    host.clearQueue();
    const note = await updateNoteFlags(ORG, { noteId: "note-1", pinned: true, hidden: true });
    expect(note).toMatchObject({ pinned: true, hidden: true, updated_at: T1 });
    expect(queued()).toMatchObject([{ operation_type: "update", updated_at: T1 }]);
  });

  it("updateNoteMetadata that differs only in key order changes and queues nothing", async () => {
    await insertNote(ORG, makeNote({ metadata: { a: 1, b: { c: 2 } } }));
    host.clearQueue();
    expect(await updateNoteMetadata(ORG, { noteId: "note-1", metadata: { b: { c: 2 }, a: 1 } })).toMatchObject({
      updated_at: T0,
    });
    expect(queued()).toEqual([]);
    expect((await updateNoteMetadata(ORG, { noteId: "note-1", metadata: { a: 2 } })).metadata).toEqual({ a: 2 });
    expect(queued()).toHaveLength(1);
  });

  it("updateNoteSettings lays the given keys over the stored ones", async () => {
    await insertNote(ORG, makeNote({ settings: { pageWidth: "full", showOutline: false, showLastEdited: false } }));
    const note = await updateNoteSettings(ORG, { noteId: "note-1", settings: { showToc: true } });
    expect(note.settings).toEqual({ pageWidth: "full", showOutline: false, showLastEdited: false, showToc: true });
    host.clearQueue();
    await updateNoteSettings(ORG, { noteId: "note-1", settings: { pageWidth: "full" } });
    expect(queued()).toEqual([]);
  });

  it("lists notes newest first, the more recently created first on equal updated_at, without content", async () => {
    await insertNote(ORG, makeNote({ id: "old", created_at: T0, updated_at: T2 }));
    await insertNote(ORG, makeNote({ id: "young", created_at: T1, updated_at: T2 }));
    await insertNote(ORG, makeNote({ id: "stale", created_at: T0, updated_at: T0 }));
    const notes = await listNoteSummaries(ORG);
    expect(notes.map((note) => note.id)).toEqual(["young", "old", "stale"]);
    expect(notes[0]).not.toHaveProperty("content");
  });

  it("two organisations with same-titled notes each list only their own", async () => {
    await insertNote("org-a", makeNote({ id: "a" }));
    await insertNote("org-b", makeNote({ id: "b" }));
    expect((await listNoteSummaries("org-a")).map((note) => note.id)).toEqual(["a"]);
    expect((await listNoteSummaries("org-b")).map((note) => note.id)).toEqual(["b"]);
    expect(await getNoteById("org-a", "b")).toBeNull();
  });

  it("a list keeps its other notes when a synced row breaks the title bound", async () => {
    await insertNote(ORG, makeNote({ id: "good" }));
    await insertNote(ORG, makeNote({ id: "empty" }));
    host.sqlite.prepare("UPDATE notes SET title = '' WHERE id = 'empty'").run();
    const notes = await listNoteSummaries(ORG);
    expect(notes.map((note) => [note.id, note.title])).toEqual(
      expect.arrayContaining([
        ["good", "A note"],
        ["empty", "Untitled"],
      ]),
    );
  });

  it("removeNote marks the note and its live attachments deleted and queues only the note's delete", async () => {
    await insertNote(ORG, makeNote());
    await insertNoteAttachment(ORG, makeAttachment({ id: "a1" }));
    await insertNoteAttachment(ORG, makeAttachment({ id: "a2" }));
    host.clearQueue();
    setNow(T2);
    await removeNote(ORG, "note-1");
    expect(host.rows("SELECT deleted_at, updated_at FROM note_attachments")).toEqual([
      { deleted_at: T2, updated_at: T2 },
      { deleted_at: T2, updated_at: T2 },
    ]);
    expect(host.rows("SELECT deleted_at FROM notes")).toEqual([{ deleted_at: T2 }]);
    expect(host.rows("SELECT * FROM notes_search")).toEqual([]);
    const operations = queued();
    expect(operations).toHaveLength(1);
    expect(operations[0]).toMatchObject({ entity_type: "note", operation_type: "delete" });
    expect(JSON.parse(operations[0].payload_json as string)).toEqual({ id: "note-1", deleted_at: T2, updated_at: T2 });
    expect(await getNoteById(ORG, "note-1")).toBeNull();
  });

  it.each([
    ["an unknown id", "nobody"],
    ["a note of another organisation", "theirs"],
    ["an already deleted note", "gone"],
  ])("removeNote of %s changes nothing and queues nothing", async (_name, noteId) => {
    await insertNote("org-2", makeNote({ id: "theirs" }));
    await insertNote(ORG, makeNote({ id: "gone" }));
    await removeNote(ORG, "gone");
    // A live attachment record of the deleted note, as a pulled change can leave it.
    await insertNoteAttachment(ORG, makeAttachment({ id: "kept", note_id: "gone" }));
    host.clearQueue();
    const before = host.rows("SELECT * FROM notes ORDER BY id");
    const attachments = host.rows("SELECT * FROM note_attachments");
    const index = host.rows("SELECT * FROM notes_search ORDER BY note_id");
    await removeNote(ORG, noteId);
    expect(host.rows("SELECT * FROM notes ORDER BY id")).toEqual(before);
    expect(host.rows("SELECT * FROM note_attachments")).toEqual(attachments);
    expect(host.rows("SELECT * FROM notes_search ORDER BY note_id")).toEqual(index);
    expect(queued()).toEqual([]);
  });
});

describe("folders", () => {
  it("insertFolder queues a create; updateFolderTitle re-reads and queues an update", async () => {
    await insertFolder(ORG, makeFolder());
    const folder = await updateFolderTitle(ORG, { folderId: "folder-1", title: "Renamed" });
    expect(folder).toMatchObject({ title: "Renamed", updated_at: T1 });
    expect(queued()).toMatchObject([{ entity_type: "folder", operation_type: "create" }]);
    expect(JSON.parse(queued()[0].payload_json as string).title).toBe("Renamed");
    await expect(updateFolderTitle(ORG, { folderId: "x", title: "t" })).rejects.toThrow("Folder x was not found.");
  });

  it("lists live folders newest first", async () => {
    await insertFolder(ORG, makeFolder({ id: "f1", updated_at: T0 }));
    await insertFolder(ORG, makeFolder({ id: "f2", updated_at: T2 }));
    await insertFolder(ORG, makeFolder({ id: "f3", updated_at: T1 }));
    await removeFolder(ORG, "f3");
    expect((await listFolders(ORG)).map((folder) => folder.id)).toEqual(["f2", "f1"]);
  });

  it("updateFolderParent refuses itself and a deleted parent, and null makes it top level", async () => {
    await insertFolder(ORG, makeFolder({ id: "a" }));
    await insertFolder(ORG, makeFolder({ id: "b" }));
    await insertFolder(ORG, makeFolder({ id: "dead" }));
    await removeFolder(ORG, "dead");
    await expect(updateFolderParent(ORG, { folderId: "a", parentFolderId: "a" })).rejects.toThrow("A folder cannot be parented to itself.");
    await expect(updateFolderParent(ORG, { folderId: "a", parentFolderId: "dead" })).rejects.toThrow("Parent folder dead was not found.");
    expect((await updateFolderParent(ORG, { folderId: "a", parentFolderId: "b" })).parent_folder_id).toBe("b");
    expect((await updateFolderParent(ORG, { folderId: "a", parentFolderId: null })).parent_folder_id).toBeNull();
  });

  it("removeFolder deletes the subtree with one time stamp: note deletes first, then folders parent first", async () => {
    await insertFolder(ORG, makeFolder({ id: "parent" }));
    await insertFolder(ORG, makeFolder({ id: "child", parent_folder_id: "parent" }));
    await insertNote(ORG, makeNote({ id: "inside", folder_id: "child" }));
    await insertNoteAttachment(ORG, makeAttachment({ id: "att", note_id: "inside" }));
    await insertNote(ORG, makeNote({ id: "outside" }));
    host.clearQueue();
    setNow(T2);
    await removeFolder(ORG, "parent");
    const operations = queued().map((row) => [row.entity_type, row.entity_id, row.operation_type, row.updated_at]);
    expect(operations).toEqual([
      ["note", "inside", "delete", T2],
      ["folder", "parent", "delete", T2],
      ["folder", "child", "delete", T2],
    ]);
    expect(host.rows("SELECT note_id FROM notes_search")).toEqual([{ note_id: "outside" }]);
    expect(host.rows("SELECT deleted_at FROM note_attachments")).toEqual([{ deleted_at: T2 }]);
    expect((await listNoteSummaries(ORG)).map((note) => note.id)).toEqual(["outside"]);
  });

  it("removeFolder follows a cycle of parent links only once", async () => {
    await insertFolder(ORG, makeFolder({ id: "a" }));
    await insertFolder(ORG, makeFolder({ id: "b", parent_folder_id: "a" }));
    host.sqlite.prepare("UPDATE folders SET parent_folder_id = 'b' WHERE id = 'a'").run();
    host.clearQueue();
    await removeFolder(ORG, "a");
    expect(queued().map((row) => row.entity_id)).toEqual(["a", "b"]);
  });

  it.each([
    ["unknown", "nope"],
    ["deleted", "dead"],
  ])("removeFolder of a %s folder writes and queues nothing", async (_name, id) => {
    await insertFolder(ORG, makeFolder({ id: "dead" }));
    await removeFolder(ORG, "dead");
    host.clearQueue();
    const before = host.rows("SELECT * FROM folders");
    await removeFolder(ORG, id);
    expect(host.rows("SELECT * FROM folders")).toEqual(before);
    expect(queued()).toEqual([]);
  });
});

describe("atomic writes", () => {
  const counts = () => ({
    notes: host.rows("SELECT id, deleted_at FROM notes ORDER BY id"),
    attachments: host.rows("SELECT id, deleted_at FROM note_attachments ORDER BY id"),
    search: host.rows("SELECT note_id FROM notes_search ORDER BY note_id"),
    queue: queued(),
  });

  // Each write fails at its last statement (queueing its sync operation): nothing of it is left.
  it.each([
    ["removeNote", () => removeNote(ORG, "note-1")],
    ["removeFolder", () => removeFolder(ORG, "folder-1")],
    ["insertNote", () => insertNote(ORG, makeNote({ id: "note-2", folder_id: "folder-1" }))],
    ["updateNoteCore", () => updateNoteCore(ORG, { noteId: "note-1", title: "New", content: "new words" })],
    ["updateFolderTitle", () => updateFolderTitle(ORG, { folderId: "folder-1", title: "Renamed" })],
  ])("%s that fails midway leaves nothing written", async (_name, write) => {
    let failing = false;
    host.close();
    host = await useSqliteHost(undefined, {
      failOn: (query) => failing && query.includes("INSERT INTO sync_operations"),
    });
    await insertFolder(ORG, makeFolder());
    await insertNote(ORG, makeNote({ folder_id: "folder-1" }));
    await insertNoteAttachment(ORG, makeAttachment());
    host.clearQueue();
    const before = counts();
    failing = true;
    await expect(write()).rejects.toThrow(/disk I\/O error/);
    expect(counts()).toEqual(before);
  });
});
