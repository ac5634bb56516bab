// @vitest-environment node
import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setDatabase } from "@/store/database";
import type { NoteNotice } from "@/store/conflict-copies";
import { folderService, NoteContentChangedError, noteService, queryKeys, type Note } from "@/store";
import { useSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import { NotesDataEngine, SAVE_DELAY_MS, type NotesSyncMessage } from "./notes-data";

// Two windows of one note on the real database: a save writes only over the text
// its window was made from, merges what another window wrote since, and keeps an
// overlap it cannot merge as a conflict copy.
const ORG = "org-1";
let host: SqliteHost & { db: Awaited<ReturnType<typeof useSqliteHost>>["db"] };

beforeEach(async () => {
  host = await useSqliteHost();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(new Date("2026-03-01T10:00:00.000Z"));
});
afterEach(() => {
  vi.useRealTimers();
  host.close();
});

function createBus() {
  const handlers = new Set<(message: NotesSyncMessage) => void>();
  // While held, messages wait (as the host's cross-window events do under load) until released.
  let held: NotesSyncMessage[] | null = null;
  const deliver = (message: NotesSyncMessage) => handlers.forEach((handler) => handler(message));
  return {
    hold: () => void (held ??= []),
    release: () => {
      const waiting = held ?? [];
      held = null;
      waiting.forEach(deliver);
    },
    emit: (message: NotesSyncMessage) => (held ? held.push(message) : deliver(message)),
    subscribe: (handler: (message: NotesSyncMessage) => void) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
}

async function openWindow(bus: ReturnType<typeof createBus>, session: string, notices: NoteNotice[]) {
  const queryClient = new QueryClient();
  const engine = new NotesDataEngine({
    queryClient,
    organizationId: ORG,
    sourceSessionId: session,
    bus,
    services: { announceNotice: (notice) => void notices.push(notice), deleteNoteAttachments: async () => {} },
  });
  engine.start();
  queryClient.setQueryData(queryKeys.Notes.All(ORG), await engine.fetchList());
  return engine;
}

async function twoWindows(content: string, folderId?: string) {
  const created = await noteService.create({ organizationId: ORG, title: "Shared", content });
  const note = folderId
    ? await noteService.updateCore({ organizationId: ORG, noteId: created.id, title: "Shared", content, folderId })
    : created;
  const bus = createBus();
  const notices: NoteNotice[] = [];
  const main = await openWindow(bus, "main", notices);
  const focused = await openWindow(bus, "focused", notices);
  await main.ensureNoteContentLoaded(note.id);
  await focused.ensureNoteContentLoaded(note.id);
  return { note, main, focused, notices, bus };
}

const storedRow = (id: string) => host.rows("SELECT title, content, folder_id FROM notes WHERE id = ?", id)[0];
const storedText = (id: string) => (host.rows("SELECT content FROM notes WHERE id = ?", id)[0] as { content: string }).content;
const copies = (id: string) =>
  host.rows("SELECT title, content FROM notes WHERE json_extract(metadata_json, '$.conflict_copy_of') = ?", id) as {
    title: string;
    content: string;
  }[];

describe("two windows saving one note", () => {
  it("interleaved edits of different paragraphs all reach the database and both windows, round after round", async () => {
    const { note, main, focused } = await twoWindows("Top.\n\nBottom.");
    let mainText = "Top.";
    let focusedText = "Bottom.";
    for (let round = 1; round <= 5; round += 1) {
      // Each window types into its own copy, 100 ms apart, before either has saved.
      mainText += ` main${round}`;
      const mainBody = main.getLocalText(note.id)!.replace(/^[^\n]*/, mainText);
      main.updateNoteContent(note.id, mainBody);
      await vi.advanceTimersByTimeAsync(100);
      focusedText += ` focused${round}`;
      const focusedBody = focused.getLocalText(note.id)!.replace(/[^\n]*$/, focusedText);
      focused.updateNoteContent(note.id, focusedBody);
      await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS + 100);
    }
    await main.flushAllPendingSaves();
    await focused.flushAllPendingSaves();
    const expected = `${mainText}\n\n${focusedText}`;
    expect(storedText(note.id)).toBe(expected);
    expect(main.getLocalText(note.id)).toBe(expected);
    expect(focused.getLocalText(note.id)).toBe(expected);
    expect(copies(note.id)).toEqual([]);
  });

  it("an overlap that cannot merge keeps the window's text and the other version as a copy, and says so", async () => {
    const { note, main, focused, notices } = await twoWindows("the cat sat");
    main.updateNoteContent(note.id, "the dog sat");
    focused.updateNoteContent(note.id, "the bird sat");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS + 100);
    await main.flushAllPendingSaves();
    await focused.flushAllPendingSaves();

    const kept = copies(note.id);
    expect([storedText(note.id), ...kept.map((copy) => copy.content)].sort()).toEqual(["the bird sat", "the dog sat"]);
    expect(kept).toEqual([
      { title: expect.stringMatching(/^Shared \(conflict copy, Linux App, 2026-03-01 \d\d:00\)$/), content: expect.any(String) },
    ]);
    expect(notices).toEqual([{ kind: "conflict-copy", organizationId: ORG, noteId: expect.any(String), title: kept[0]!.title }]);
    // Both windows list the copy, and show the note as stored.
    expect(main.getListed(notices[0]!.noteId)).toBeDefined();
    expect(focused.getListed(notices[0]!.noteId)).toBeDefined();
    expect(main.getLocalText(note.id)).toBe(storedText(note.id));
    expect(focused.getLocalText(note.id)).toBe(storedText(note.id));
  });

  it("text typed while a merging save runs is kept with the merged changes", async () => {
    const { note, main, focused } = await twoWindows("one\n\ntwo");
    focused.updateNoteContent(note.id, "one\n\ntwo B");
    main.updateNoteContent(note.id, "one A\n\ntwo");
    await main.flushPendingNoteSave(note.id);
    expect(focused.getLocalText(note.id)).toBe("one\n\ntwo B");
    const saving = focused.flushPendingNoteSave(note.id);
    focused.updateNoteContent(note.id, "one\n\ntwo B C");
    await saving;
    await focused.flushAllPendingSaves();
    expect(storedText(note.id)).toBe("one A\n\ntwo B C");
    expect(focused.getLocalText(note.id)).toBe("one A\n\ntwo B C");
    expect(main.getLocalText(note.id)).toBe("one A\n\ntwo B C");
  });
  it("reports made from a text older than the window's keep the other window's words, report after report", async () => {
    const { note, main, focused, notices } = await twoWindows("one\n\ntwo");
    main.updateNoteContent(note.id, "one A\n\ntwo", undefined, "one\n\ntwo");
    await main.flushPendingNoteSave(note.id);
    focused.updateNoteContent(note.id, "one\n\ntwo B", undefined, "one\n\ntwo");
    await focused.flushPendingNoteSave(note.id);
    expect(focused.getLocalText(note.id)).toBe("one A\n\ntwo B");
    // The focused editor kept typing and never showed "A": each report is made from its last one.
    focused.updateNoteContent(note.id, "one\n\ntwo B C", undefined, "one\n\ntwo B");
    await focused.flushPendingNoteSave(note.id);
    focused.updateNoteContent(note.id, "one\n\ntwo B C D", undefined, "one\n\ntwo B C");
    await focused.flushAllPendingSaves();
    expect(storedText(note.id)).toBe("one A\n\ntwo B C D");
    expect(focused.getLocalText(note.id)).toBe("one A\n\ntwo B C D");
    expect(main.getLocalText(note.id)).toBe("one A\n\ntwo B C D");
    expect({ copies: copies(note.id), notices }).toEqual({ copies: [], notices: [] });
  });
});

describe("a window's save from its older copy of the note", () => {
  type Engine = Awaited<ReturnType<typeof twoWindows>>["main"];
  type Folders = Record<"home" | "away", string>;
  it.each([
    {
      name: "a rename, then a text save",
      first: (main: Engine, id: string) => main.renameNote(id, "Renamed"),
      second: (focused: Engine, id: string) => (focused.updateNoteContent(id, "typed"), focused.flushAllPendingSaves()),
      expected: { title: "Renamed", content: "typed", folder_id: "home" as const },
    },
    {
      name: "a move to another folder, then a text save",
      first: (main: Engine, id: string, folders: Folders) => main.setNoteFolder(id, folders.away),
      second: (focused: Engine, id: string) => (focused.updateNoteContent(id, "typed"), focused.flushAllPendingSaves()),
      expected: { title: "Shared", content: "typed", folder_id: "away" as const },
    },
    {
      name: "a rename, then a move to another folder",
      first: (main: Engine, id: string) => main.renameNote(id, "Renamed"),
      second: (focused: Engine, id: string, folders: Folders) => focused.setNoteFolder(id, folders.away),
      expected: { title: "Renamed", content: "text", folder_id: "away" as const },
    },
  ])("keeps what the other window changed: $name", async ({ first, second, expected }) => {
    const home = await folderService.create({ organizationId: ORG, title: "Home" });
    const away = await folderService.create({ organizationId: ORG, title: "Away" });
    const folders: Folders = { home: home.id, away: away.id };
    const { note, main, focused, bus } = await twoWindows("text", home.id);
    // The focused window hears of the first change only after its own write.
    bus.hold();
    await first(main, note.id, folders);
    await second(focused, note.id, folders);
    bus.release();
    expect(storedRow(note.id)).toEqual({ ...expected, folder_id: folders[expected.folder_id] });
    for (const window of [main, focused]) expect(window.getListed(note.id)).toMatchObject({ title: expected.title });
  });
});

describe("a save against a base text", () => {
  it("writes nothing when another write lands between its read and its write", async () => {
    const note = await noteService.create({ organizationId: ORG, title: "Raced", content: "base" });
    host.clearQueue();
    // Another window writes just before this save's batch runs.
    setDatabase({
      ...host.db,
      batch: async (statements) => {
        host.sqlite.prepare("UPDATE notes SET content = 'other window' WHERE id = ?").run(note.id);
        return host.db.batch(statements);
      },
    });
    const error = await noteService
      .updateCore({ organizationId: ORG, noteId: note.id, title: "Raced", content: "mine", baseContent: "base" })
      .catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(NoteContentChangedError);
    expect((error as NoteContentChangedError).stored).toMatchObject<Partial<Note>>({ content: "other window" });
    expect(storedText(note.id)).toBe("other window");
    expect(host.rows("SELECT COUNT(*) AS n FROM sync_operations")).toEqual([{ n: 0 }]);
  });

  it("without a title keeps one another window stored between its read and its write, in the note and its queued operation", async () => {
    const note = await noteService.create({ organizationId: ORG, title: "Before", content: "base" });
    host.clearQueue();
    let renamed = false;
    setDatabase({
      ...host.db,
      batch: async (statements) => {
        if (!renamed) {
          renamed = true;
          host.sqlite.prepare("UPDATE notes SET title = 'Renamed', updated_at = '2026-03-01T10:00:05.000Z' WHERE id = ?").run(note.id);
        }
        return host.db.batch(statements);
      },
    });
    const saved = await noteService.updateCore({ organizationId: ORG, noteId: note.id, content: "mine", baseContent: "base" });
    expect(saved).toMatchObject<Partial<Note>>({ title: "Renamed", content: "mine" });
    expect(storedRow(note.id)).toMatchObject({ title: "Renamed", content: "mine" });
    const queued = host.rows("SELECT payload_json FROM sync_operations") as { payload_json: string }[];
    expect(queued.map((row) => (JSON.parse(row.payload_json) as Note).title)).toEqual(["Renamed"]);
  });
});
