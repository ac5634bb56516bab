import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getStore, getStoreKind, resetStores } from "./get-store";
import { migrateLegacyOrganizationData } from "./legacy-migration";
import { createBrowserLocalStateStore, resetBrowserLocalState } from "./memory-store";
import { queryKeys } from "./query-keys";
import { folderService, noteService, settingsService, windowSessionService } from "./services";
import { makeNote } from "./testing/fixtures";
import { useSqliteHost, type SqliteHost } from "./testing/sqlite-host";

let host: SqliteHost;

describe("services on the SQL store", () => {
  beforeEach(async () => {
    host = await useSqliteHost();
  });
  afterEach(() => host.close());

  it.each([
    ["  org-9  ", "org-9"],
    ["", "__legacy__"],
    [undefined, "__legacy__"],
    ["   ", "__legacy__"],
  ])("organisation %j uses the store of %j", async (organizationId, stored) => {
    const note = await noteService.create({ organizationId, title: "x" });
    expect(host.rows("SELECT organization_id FROM notes WHERE id = ?", note.id)).toEqual([{ organization_id: stored }]);
    expect(await getStore({ organizationId: stored })).toBe(await getStore({ organizationId: stored }));
  });

  it("a created note is stored, indexed and queued as a create", async () => {
    const note = await noteService.create({ organizationId: "org-1", title: "Groceries", content: "milk and eggs" });
    expect(host.rows("SELECT note_id FROM notes_search WHERE notes_search MATCH 'eggs'")).toEqual([{ note_id: note.id }]);
    expect(host.rows("SELECT entity_type, entity_id, operation_type FROM sync_operations")).toEqual([
      { entity_type: "note", entity_id: note.id, operation_type: "create" },
    ]);
  });

  it("a title of 200 emoji (400 UTF-16 units) is refused and the stored note keeps its title", async () => {
    const note = await noteService.create({ organizationId: "org-1", title: "Kept" });
    const before = host.statements.length;
    await expect(
      noteService.updateCore({ organizationId: "org-1", noteId: note.id, title: "😀".repeat(200), content: "" }),
    ).rejects.toThrow(/at most 255 characters/);
    expect(host.statements.length).toBe(before);
    expect(host.rows("SELECT title FROM notes WHERE id = ?", note.id)).toEqual([{ title: "Kept" }]);
  });

  it("updateFlags without a flag writes nothing", async () => {
    const note = await noteService.create({ organizationId: "org-1" });
    const before = host.statements.length;
    await expect(noteService.updateFlags({ organizationId: "org-1", noteId: note.id })).rejects.toThrow();
    expect(host.statements.length).toBe(before);
  });

  it("search without a limit gets the store's 50", async () => {
    const insert = host.sqlite.prepare(
      "INSERT INTO notes (id, organization_id, title, content, created_at, updated_at) VALUES (?, 'org-1', 'same', '', ?, ?)",
    );
    for (let index = 0; index < 60; index += 1) insert.run(`n${index}`, "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z");
    expect(await noteService.search({ organizationId: "org-1", query: "same" })).toHaveLength(50);
  });

  it("moving a folder to the top level needs no folder list", async () => {
    const folder = await folderService.create({ organizationId: "org-1", title: "F" });
    const before = host.statements.length;
    await folderService.move({ organizationId: "org-1", folderId: folder.id, parentFolderId: null });
    expect(host.statements.slice(before).some((statement) => /ORDER BY updated_at DESC/.test(statement.query))).toBe(false);
  });

  it("a focused window gets always_on_top false and its row no sidebar values", async () => {
    const session = await windowSessionService.create({ organizationId: "org-1", kind: "focused" });
    expect(session.kind === "focused" && session.always_on_top).toBe(false);
    expect(host.rows("SELECT left_sidebar_width, always_on_top FROM window_sessions")).toEqual([
      { left_sidebar_width: null, always_on_top: 0 },
    ]);
  });

  it("default note settings are per organisation", async () => {
    await settingsService.saveDefaultNote({
      organizationId: "org-a",
      settings: { pageWidth: "full", showOutline: false, showLastEdited: false, showToc: false },
    });
    expect((await settingsService.getDefaultNote({ organizationId: "org-b" })).pageWidth).toBe("wide");
    expect((await noteService.create({ organizationId: "org-a" })).settings.pageWidth).toBe("full");
  });

  describe("migrateLegacyOrganizationData", () => {
    it.each([["__legacy__"], ["   "], [""]])("of %j returns zeros and touches nothing", async (target) => {
      await noteService.create({ title: "legacy" });
      const before = host.statements.length;
      expect(await migrateLegacyOrganizationData(target)).toEqual({
        notes: 0,
        folders: 0,
        noteAttachments: 0,
        windowSessions: 0,
        defaultNoteSettings: 0,
      });
      expect(host.statements.length).toBe(before);
    });

    it("moves legacy rows and their queued operations, merging the default note settings", async () => {
      const note = await noteService.create({ title: "before sign-in" });
      const folder = await folderService.create({ title: "Old folder" });
      await windowSessionService.create({ kind: "main", sessionId: "main-legacy" });
      await settingsService.saveDefaultNote({
        organizationId: "org-1",
        settings: { pageWidth: "full", showOutline: false, showLastEdited: false, showToc: false },
      });
      host.sqlite.exec("DELETE FROM settings WHERE organization_id = 'org-1' AND key != 'page_width'");
      host.sqlite.exec("DELETE FROM sync_operations WHERE organization_id = 'org-1'");
      host.sqlite.exec("UPDATE settings SET value = 'true' WHERE organization_id = '__legacy__' AND key = 'show_toc'");

      const counts = await migrateLegacyOrganizationData(" org-1 ");
      expect(counts).toEqual({ notes: 1, folders: 1, noteAttachments: 0, windowSessions: 1, defaultNoteSettings: 4 });
      expect((await noteService.listSummaries({ organizationId: "org-1" })).map((summary) => summary.id)).toEqual([note.id]);
      expect((await folderService.list({ organizationId: "org-1" })).map((item) => item.id)).toEqual([folder.id]);
      expect(await settingsService.getDefaultNote({ organizationId: "org-1" })).toEqual({
        pageWidth: "full",
        showOutline: false,
        showLastEdited: false,
        showToc: true,
      });
      expect(host.rows("SELECT * FROM settings WHERE type = 'default_note_settings' AND organization_id = '__legacy__'")).toEqual([]);
      expect(host.rows("SELECT organization_id, entity_type FROM sync_operations ORDER BY entity_type")).toEqual([
        { organization_id: "org-1", entity_type: "folder" },
        { organization_id: "org-1", entity_type: "note" },
      ]);
      expect(await migrateLegacyOrganizationData("org-1")).toEqual({
        notes: 0,
        folders: 0,
        noteAttachments: 0,
        windowSessions: 0,
        defaultNoteSettings: 0,
      });
    });

    it("calls that overlap share one run", async () => {
      await noteService.create({ title: "legacy" });
      const [first, second] = await Promise.all([migrateLegacyOrganizationData("org-1"), migrateLegacyOrganizationData("org-1")]);
      expect(first).toBe(second);
      expect(first.notes).toBe(1);
    });
  });
});

describe("store selection", () => {
  afterEach(() => resetStores());

  it("outside the desktop host the store is the in-memory one, shared by every organisation", async () => {
    resetStores();
    resetBrowserLocalState();
    expect(getStoreKind()).toBe("browser-local-state");
    const a = await getStore({ organizationId: "org-a" });
    const b = await getStore({ organizationId: "org-b" });
    expect(a.kind).toBe("browser-local-state");
    await a.insertNote(makeNote({ id: "shared" }));
    expect((await b.listNoteSummaries()).map((note) => note.id)).toEqual(["shared"]);
  });

  it("inside the desktop host the store is the SQL one", async () => {
    resetStores();
    window.__PENNOVA__ = {} as never;
    try {
      expect(getStoreKind()).toBe("native-local-sqlite");
      expect((await getStore({ organizationId: "x" })).organizationId).toBe("x");
    } finally {
      delete window.__PENNOVA__;
    }
  });
});

describe("in-memory store", () => {
  beforeEach(() => resetBrowserLocalState());

  it.each([
    ["Note", (store: ReturnType<typeof createBrowserLocalStateStore>) => store.insertNote(makeNote({ id: "dup" }))],
    [
      "Folder",
      (store: ReturnType<typeof createBrowserLocalStateStore>) =>
        store.insertFolder({ id: "dup", title: "F", parent_folder_id: null, metadata: {}, created_at: "t", updated_at: "t" }),
    ],
  ])("refuses a second %s with an existing id", async (label, insert) => {
    const store = createBrowserLocalStateStore("org");
    await insert(store);
    await expect(insert(store)).rejects.toThrow(`${label} dup already exists in browser-local-state.`);
  });

  it("hands out copies, never its own records", async () => {
    const store = createBrowserLocalStateStore("org");
    const note = makeNote({ metadata: { list: [1] } });
    await store.insertNote(note);
    (note.metadata.list as number[]).push(2);
    const read = await store.getNoteById(note.id);
    (read!.metadata.list as number[]).push(3);
    expect((await store.getNoteById(note.id))!.metadata).toEqual({ list: [1] });
  });

  it("gives a snippet of the content and scores title matches 0", async () => {
    const store = createBrowserLocalStateStore("org");
    await store.insertNote(makeNote({ id: "t", title: "Rocket plan", content: "  lots\n\nof   text  " }));
    await store.insertNote(makeNote({ id: "c", title: "Other", content: "" }));
    await store.updateNoteCore({ noteId: "c", title: "Other", content: "rocket" });
    const results = await store.searchNotes({ query: "Rocket" });
    expect(results.map((result) => [result.note.id, result.score])).toEqual([
      ["c", 1],
      ["t", 0],
    ]);
    expect(results[1].snippet).toBe("lots of text");
  });

  it("updateWindowSession of an unknown session fails", async () => {
    const store = createBrowserLocalStateStore("org");
    const session = await windowSessionService.create({ kind: "main" }).catch(() => null);
    expect(session).not.toBeNull();
    await expect(store.updateWindowSession({ ...session!, id: "ghost" })).rejects.toThrow("Window session ghost was not found.");
  });
});

describe("queryKeys", () => {
  it("nests an organisation's detail and search keys under its list key", () => {
    const list = queryKeys.Notes.All("org");
    expect(queryKeys.Notes.Detail("org", "n").slice(0, list.length)).toEqual(list);
    expect(queryKeys.Notes.Search("org", "q", true, 10)).toEqual(["NOTES", "org", "SEARCH", "q", true, 10]);
    expect(queryKeys.Settings.DefaultNoteNoOrg).toEqual(["SETTINGS", "DEFAULT_NOTE", "NO_ORG"]);
    expect(queryKeys.Mutations.Settings.UpdateDefaultNote("o")).toEqual(["MUTATION", "SETTINGS", "UPDATE_DEFAULT_NOTE", "o"]);
  });
});
