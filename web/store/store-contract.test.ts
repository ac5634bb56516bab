// @vitest-environment node
// One suite for both store adapters, through the services, where they behave alike.
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { resetStores } from "./get-store";
import { resetBrowserLocalState } from "./memory-store";
import type { WindowSession } from "./records";
import { folderService, noteAttachmentService, noteService, settingsService, windowSessionService } from "./services";
import { makeAttachment } from "./testing/fixtures";
import { useSqliteHost as openSqliteHost, type SqliteHost } from "./testing/sqlite-host";

const adapters = [
  {
    name: "SQL adapter",
    async setUp(): Promise<() => void> {
      const host: SqliteHost = await openSqliteHost();
      return () => host.close();
    },
  },
  {
    name: "in-memory adapter",
    async setUp(): Promise<() => void> {
      resetStores("browser-local-state");
      resetBrowserLocalState();
      return () => undefined;
    },
  },
];

describe.each(adapters)("$name", ({ setUp }) => {
  const organizationId = "org-1";
  let tearDown: () => void;
  beforeEach(async () => {
    tearDown = await setUp();
  });
  afterEach(() => tearDown());

  it.each([
    [undefined, "Untitled"],
    ["   ", "Untitled"],
    [`  ${"t".repeat(300)}  `, "t".repeat(255)],
    [`${"s".repeat(254)}😀`, "s".repeat(254)],
    ["  Plan  ", "Plan"],
  ])("create with title %j stores %j", async (title, expected) => {
    const note = await noteService.create({ organizationId, title });
    expect(note.title).toBe(expected);
    expect((await noteService.get({ organizationId, noteId: note.id }))?.title).toBe(expected);
  });

  it("a new note takes the organisation's default note settings, showToc included", async () => {
    expect((await noteService.create({ organizationId })).settings).toEqual({
      pageWidth: "wide",
      showOutline: false,
      showLastEdited: false,
      showToc: false,
    });
    const saved = await settingsService.saveDefaultNote({
      organizationId,
      settings: { pageWidth: "narrow", showOutline: true, showLastEdited: false, showToc: true },
    });
    expect(saved.pageWidth).toBe("narrow");
    expect((await noteService.create({ organizationId, content: "x", metadata: { m: 1 } })).settings).toEqual(saved);
  });

  it("updates, lists newest first and removes notes", async () => {
    // Only the clock is fake: each write gets a later time stamp without waiting.
    vi.useFakeTimers({ toFake: ["Date"], now: Date.parse("2026-03-01T10:00:00.000Z") });
    onTestFinished(() => {
      vi.useRealTimers();
    });
    const first = await noteService.create({ organizationId, title: "First" });
    vi.setSystemTime(Date.now() + 2);
    const second = await noteService.create({ organizationId, title: "Second" });
    expect((await noteService.listSummaries({ organizationId })).map((note) => note.id)).toEqual([second.id, first.id]);
    vi.setSystemTime(Date.now() + 2);
    const updated = await noteService.updateCore({ organizationId, noteId: first.id, title: "First!", content: "Body" });
    expect(updated).toMatchObject({ title: "First!", content: "Body" });
    expect((await noteService.listSummaries({ organizationId })).map((note) => note.id)).toEqual([first.id, second.id]);
    expect(await noteService.updateFlags({ organizationId, noteId: first.id, archived: true })).toMatchObject({
      archived: true,
      pinned: false,
    });
    expect(
      (await noteService.updateSettings({ organizationId, noteId: first.id, settings: { pageWidth: "full" } })).settings,
    ).toMatchObject({
      pageWidth: "full",
      showOutline: false,
    });
    expect((await noteService.updateMetadata({ organizationId, noteId: first.id, metadata: { k: [1] } })).metadata).toEqual({ k: [1] });
    await noteService.remove({ organizationId, noteId: first.id });
    expect(await noteService.get({ organizationId, noteId: first.id })).toBeNull();
    expect((await noteService.listSummaries({ organizationId })).map((note) => note.id)).toEqual([second.id]);
  });

  it.each([
    [
      "updateFlags without a flag",
      () => noteService.updateFlags({ organizationId, noteId: "n" }),
      "At least one note flag must be provided.",
    ],
    [
      "updateCore of an unknown note",
      () => noteService.updateCore({ organizationId, noteId: "n", title: "t", content: "" }),
      "Note n was not found.",
    ],
    [
      "a folder window without folderId",
      () => windowSessionService.create({ organizationId, kind: "folder" }),
      "Folder windows require a folderId.",
    ],
    [
      "a folder moved under itself",
      () => folderService.move({ organizationId, folderId: "f", parentFolderId: "f" }),
      "A folder cannot be parented to itself.",
    ],
  ])("%s fails with its message", async (_name, run, message) => {
    await expect(run()).rejects.toThrow(message);
  });

  it.each([
    ["search limit 0", () => noteService.search({ organizationId, query: "x", limit: 0 })],
    ["search limit 201", () => noteService.search({ organizationId, query: "x", limit: 201 })],
    ["an empty note id", () => noteService.get({ organizationId, noteId: "" })],
    ["a 256-character title", () => noteService.updateCore({ organizationId, noteId: "n", title: "x".repeat(256), content: "" })],
    ["an empty folder title", () => folderService.create({ organizationId, title: "" })],
  ])("%s fails validation", async (_name, run) => {
    await expect(run()).rejects.toThrow();
  });

  it("a search for two words finds a note with one in the title and one in the content", async () => {
    const note = await noteService.create({ organizationId, title: "Budget", content: "for the spring offsite" });
    await noteService.create({ organizationId, title: "Budget", content: "autumn" });
    const results = await noteService.search({ organizationId, query: "budget spring" });
    expect(results.map((result) => result.note.id)).toEqual([note.id]);
    expect(results[0].note).not.toHaveProperty("content");
    expect(await noteService.search({ organizationId, query: "   " })).toEqual([]);
  });

  it("hides hidden notes from search only when asked", async () => {
    const note = await noteService.create({ organizationId, title: "Diary" });
    await noteService.updateFlags({ organizationId, noteId: note.id, hidden: true });
    expect(await noteService.search({ organizationId, query: "diary" })).toHaveLength(1);
    expect(await noteService.search({ organizationId, query: "diary", includeHidden: false })).toEqual([]);
  });

  it("moves folders, refusing a move into the folder's own subtree", async () => {
    const a = await folderService.create({ organizationId, title: "A" });
    const b = await folderService.create({ organizationId, title: "B", parentFolderId: a.id });
    const c = await folderService.create({ organizationId, title: "C", parentFolderId: b.id });
    await expect(folderService.move({ organizationId, folderId: a.id, parentFolderId: c.id })).rejects.toThrow(
      "A folder cannot be moved inside its own subtree.",
    );
    await expect(folderService.move({ organizationId, folderId: a.id, parentFolderId: "ghost" })).rejects.toThrow(
      "Parent folder ghost was not found.",
    );
    await expect(folderService.move({ organizationId, folderId: "ghost", parentFolderId: a.id })).rejects.toThrow(
      "Folder ghost was not found.",
    );
    expect((await folderService.move({ organizationId, folderId: c.id, parentFolderId: null })).parent_folder_id).toBeNull();
    expect((await folderService.rename({ organizationId, folderId: c.id, title: "  C2 " })).title).toBe("  C2 ");
  });

  it("removing a folder removes the notes inside it from every list", async () => {
    const parent = await folderService.create({ organizationId, title: "Parent" });
    const child = await folderService.create({ organizationId, title: "Child", parentFolderId: parent.id });
    const note = await noteService.create({ organizationId, title: "Inside" });
    await noteService.updateCore({ organizationId, noteId: note.id, title: "Inside", content: "", folderId: child.id });
    const outside = await noteService.create({ organizationId, title: "Outside" });
    await folderService.remove({ organizationId, folderId: parent.id });
    expect(await folderService.list({ organizationId })).toEqual([]);
    expect((await noteService.listSummaries({ organizationId })).map((summary) => summary.id)).toEqual([outside.id]);
    expect(await noteService.search({ organizationId, query: "inside" })).toEqual([]);
  });

  it("keeps attachment records of a note", async () => {
    const note = await noteService.create({ organizationId });
    const id = noteAttachmentService.newId();
    const attachment = makeAttachment({ id, note_id: note.id, relative_path: `attachments/${id}.pdf` });
    expect(await noteAttachmentService.insert({ ...attachment, organizationId })).toEqual(attachment);
    expect((await noteAttachmentService.rename({ organizationId, attachmentId: id, fileName: "b.pdf" })).file_name).toBe("b.pdf");
    expect((await noteAttachmentService.list({ organizationId, noteId: note.id })).map((item) => item.id)).toEqual([id]);
    await noteAttachmentService.remove({ organizationId, attachmentId: id });
    expect(await noteAttachmentService.list({ organizationId, noteId: note.id })).toEqual([]);
    expect(await noteAttachmentService.get({ organizationId, attachmentId: id })).toBeNull();
    await expect(noteAttachmentService.rename({ organizationId, attachmentId: id, fileName: "c" })).rejects.toThrow(
      `Attachment ${id} was not found.`,
    );
  });

  it("creates window sessions by kind and keeps a newer stored session", async () => {
    const focused = await windowSessionService.create({ organizationId, kind: "focused", sessionId: "w-1", tabs: ["a"] });
    expect(focused).toMatchObject({ id: "w-1", organization_id: organizationId, kind: "focused", always_on_top: false, tabs: ["a"] });
    expect(focused).not.toHaveProperty("left_sidebar_collapsed");
    const main = await windowSessionService.create({ organizationId, kind: "main" });
    expect(main).toMatchObject({ left_sidebar_collapsed: false, right_sidebar_width: null, active_note_id: null });
    const older = { ...focused, tabs: [], updated_at: "2000-01-01T00:00:00.000Z" } as WindowSession;
    expect(await windowSessionService.update({ organizationId, windowSession: older })).toEqual(focused);
    const newer = { ...focused, tabs: ["b"], updated_at: "2999-01-01T00:00:00.000Z" } as WindowSession;
    expect(await windowSessionService.update({ organizationId, windowSession: newer })).toEqual(newer);
    expect(await windowSessionService.get({ organizationId, windowId: "w-1" })).toEqual(newer);
    await windowSessionService.remove({ organizationId, windowId: "w-1" });
    expect((await windowSessionService.list({ organizationId })).map((session) => session.id)).toEqual([main.id]);
  });

  it("saves, patches and reads the device's settings", async () => {
    const local = await settingsService.getLocal();
    expect(local).toMatchObject({ theme: "system", autoUpdateEnabled: true });
    expect(await settingsService.saveLocal({ settings: { ...local, theme: "dark" } })).toMatchObject({ theme: "dark" });
    const patched = await settingsService.patchLocal({ autoUpdateEnabled: false, noteLock: { disclaimerAcknowledged: true } });
    expect(patched).toMatchObject({ theme: "dark", autoUpdateEnabled: false, noteLock: { disclaimerAcknowledged: true, version: 1 } });
    expect(await settingsService.getLocal()).toEqual(patched);
    expect(await settingsService.saveAccount({ settings: { country: "DE", language: "de", currency: "EUR" } })).toEqual({
      country: "DE",
      language: "de",
      currency: "EUR",
    });
    await expect(settingsService.saveLocal({ settings: { ...local, theme: "neon" as never } })).rejects.toThrow();
  });
});
