// @vitest-environment node
import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { noteService, queryKeys, type Note, type NoteSummary } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import {
  DEFERRED_LIST_UPDATE_MS,
  flushAllNotesDataSaves,
  NotesDataEngine,
  registerPendingNoteReports,
  SAVE_DELAY_MS,
  SAVE_MAX_WAIT_MS,
  type NotesDataServices,
  type NotesSyncMessage,
} from "./notes-data";

const ORG = "org-1";

// Every engine made by a test shares one bus, as the windows of one host do.
function createBus() {
  const handlers = new Set<(message: NotesSyncMessage) => void>();
  const sent: NotesSyncMessage[] = [];
  return {
    sent,
    emit: (message: NotesSyncMessage) => {
      sent.push(message);
      for (const handler of handlers) handler(message);
    },
    subscribe: (handler: (message: NotesSyncMessage) => void) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
}

type Bus = ReturnType<typeof createBus>;

async function openWindow(bus: Bus, session: string, services: Partial<NotesDataServices> = {}) {
  const queryClient = new QueryClient();
  const calls: string[] = [];
  const tracked: Partial<NotesDataServices> = {
    updateCore: vi.fn(async (input) => {
      calls.push(`save:${input.content}`);
      return noteService.updateCore(input);
    }),
    remove: vi.fn(async (input) => {
      calls.push(`remove:${input.noteId}`);
      return noteService.remove(input);
    }),
    deleteNoteAttachments: vi.fn(async (_org, noteId) => {
      calls.push(`attachments:${noteId}`);
    }),
    ...services,
  };
  const engine = new NotesDataEngine({ queryClient, organizationId: ORG, sourceSessionId: session, services: tracked, bus });
  engine.start();
  queryClient.setQueryData(queryKeys.Notes.All(ORG), await engine.fetchList());
  return { engine, queryClient, calls, services: tracked };
}

async function seedNote(overrides: { title?: string; content?: string } = {}): Promise<Note> {
  return noteService.create({ organizationId: ORG, title: overrides.title ?? "Note", content: overrides.content ?? "start" });
}

const stored = async (id: string) => (await noteService.get({ organizationId: ORG, noteId: id }))!.content;

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(new Date("2026-03-01T10:00:00.000Z"));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("saving typed text", () => {
  it("writes two changes within 500 ms as one save with the later text", async () => {
    const note = await seedNote();
    const { engine, calls } = await openWindow(createBus(), "main-a");
    await engine.ensureNoteContentLoaded(note.id);
    engine.updateNoteContent(note.id, "one");
    await vi.advanceTimersByTimeAsync(300);
    engine.updateNoteContent(note.id, "two");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(["save:two"]);
    expect(await stored(note.id)).toBe("two");
  });

  it.each([
    { name: "a report 250 ms after the edit saves 500 ms after the edit", reportedAfter: 250, savesAfterReport: 250 },
    { name: "a report later than 500 ms after the edit saves at once", reportedAfter: 700, savesAfterReport: 0 },
    { name: "an edit time in the future counts as now", reportedAfter: -1000, savesAfterReport: SAVE_DELAY_MS },
  ])("$name", async ({ reportedAfter, savesAfterReport }) => {
    const note = await seedNote();
    const { engine, calls } = await openWindow(createBus(), "main-a");
    await engine.ensureNoteContentLoaded(note.id);
    const editedAt = Date.now();
    if (reportedAfter > 0) await vi.advanceTimersByTimeAsync(reportedAfter);
    engine.updateNoteContent(note.id, "typed", reportedAfter < 0 ? editedAt - reportedAfter : editedAt);
    if (savesAfterReport > 0) {
      await vi.advanceTimersByTimeAsync(savesAfterReport - 1);
      expect(calls).toEqual([]);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(["save:typed"]);
  });

  it("while new text keeps coming, saves at least every second, each time the latest text", async () => {
    const note = await seedNote();
    const { engine, calls } = await openWindow(createBus(), "main-a");
    await engine.ensureNoteContentLoaded(note.id);
    const start = Date.now();
    const savedAt: number[] = [];
    // A report every 200 ms for 4 s, each edit made as it is reported: the 500 ms pause never comes.
    for (let step = 1; step <= 20; step += 1) {
      engine.updateNoteContent(note.id, `text ${step}`, Date.now());
      const before = calls.length;
      await vi.advanceTimersByTimeAsync(200);
      if (calls.length > before) savedAt.push(Date.now() - start);
    }
    expect(savedAt.length).toBeGreaterThanOrEqual(3);
    const gaps = savedAt.map((at, i) => at - (i === 0 ? 0 : savedAt[i - 1]));
    expect(Math.max(...gaps)).toBeLessThanOrEqual(SAVE_MAX_WAIT_MS + 200);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(calls.at(-1)).toBe("save:text 20");
    expect(await stored(note.id)).toBe("text 20");
  });

  it("a flush takes the editors' unreported texts first, then writes them", async () => {
    const note = await seedNote();
    const { engine, calls } = await openWindow(createBus(), "main-a");
    await engine.ensureNoteContentLoaded(note.id);
    const unregister = registerPendingNoteReports(() => engine.updateNoteContent(note.id, "still in the editor"));
    try {
      await flushAllNotesDataSaves();
    } finally {
      unregister();
    }
    expect(calls).toEqual(["save:still in the editor"]);
    expect(await stored(note.id)).toBe("still in the editor");
    await engine.dispose();
  });

  it.each([
    { name: "typing during a save makes exactly one follow-up", during: ["b", "c"], saves: ["save:a", "save:c"] },
    { name: "a text changed and changed back during a save makes none", during: ["b", "a"], saves: ["save:a"] },
  ])("$name", async ({ during, saves }) => {
    const note = await seedNote();
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let first = true;
    const { engine, calls } = await openWindow(createBus(), "main-a", {
      updateCore: async (input) => {
        calls.push(`save:${input.content}`);
        if (first) {
          first = false;
          await gate;
        }
        return noteService.updateCore(input);
      },
    });
    await engine.ensureNoteContentLoaded(note.id);
    engine.updateNoteContent(note.id, "a");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(engine.isNoteSaving(note.id)).toBe(true);
    for (const text of during) {
      engine.updateNoteContent(note.id, text);
      await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    }
    release();
    await vi.advanceTimersByTimeAsync(10);
    expect(calls).toEqual(saves);
    expect(await stored(note.id)).toBe(during.at(-1));
    expect(engine.getLocalText(note.id)).toBe(during.at(-1));
  });

  it("defers a save that changed only the time stamp, and lists a title change at once", async () => {
    const note = await seedNote();
    const { engine } = await openWindow(createBus(), "main-a");
    await engine.ensureNoteContentLoaded(note.id);
    const listedAt = () => engine.getListed(note.id)!.updated_at;
    const before = listedAt();
    engine.updateNoteContent(note.id, "typed");
    await vi.advanceTimersByTimeAsync(1000);
    // The save ran 500 ms after the keystroke; the list still shows the old entry.
    expect(await stored(note.id)).toBe("typed");
    expect(listedAt()).toBe(before);
    await vi.advanceTimersByTimeAsync(DEFERRED_LIST_UPDATE_MS - SAVE_DELAY_MS - 1);
    expect(listedAt()).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(listedAt()).not.toBe(before);

    await engine.renameNote(note.id, "Renamed");
    expect(engine.getListed(note.id)!.title).toBe("Renamed");
  });

  it("retries a failed save with growing waits and marks the note as not saved meanwhile", async () => {
    const note = await seedNote();
    let failures = 2;
    const { engine, calls } = await openWindow(createBus(), "main-a", {
      updateCore: async (input) => {
        calls.push(`save:${input.content}`);
        if (failures > 0) {
          failures -= 1;
          throw new Error("database is locked");
        }
        return noteService.updateCore(input);
      },
    });
    await engine.ensureNoteContentLoaded(note.id);
    engine.updateNoteContent(note.id, "kept");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(engine.isNoteSaveFailed(note.id)).toBe(true);
    expect(engine.getWorkspaceError()).toBe("database is locked");
    await vi.advanceTimersByTimeAsync(999);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls).toEqual(["save:kept", "save:kept", "save:kept"]);
    expect(engine.isNoteSaveFailed(note.id)).toBe(false);
    expect(engine.getWorkspaceError()).toBeNull();
    expect(await stored(note.id)).toBe("kept");
  });

  it("flushAllPendingSaves writes a pending text and waits for it", async () => {
    const note = await seedNote();
    const { engine } = await openWindow(createBus(), "main-a");
    await engine.ensureNoteContentLoaded(note.id);
    engine.updateNoteContent(note.id, "before reload");
    await engine.flushAllPendingSaves();
    expect(await stored(note.id)).toBe("before reload");
  });
});

describe("renames and optimistic changes", () => {
  it.each([
    { from: "A note", to: "   ", expected: "Untitled", writes: 1 },
    { from: "Untitled", to: "", expected: "Untitled", writes: 0 },
    { from: "A note", to: "x".repeat(300), expected: "x".repeat(255), writes: 1 },
    { from: "A note", to: "  A note  ", expected: "A note", writes: 0 },
  ])("renaming $from to a $to.length-character title stores $expected", async ({ from, to, expected, writes }) => {
    const note = await seedNote({ title: from });
    const { engine, services } = await openWindow(createBus(), "main-a");
    await engine.renameNote(note.id, to);
    expect(services.updateCore).toHaveBeenCalledTimes(writes);
    expect(engine.getListed(note.id)!.title).toBe(expected);
  });

  it("renaming a note with a pending save writes the text first, then the title", async () => {
    const note = await seedNote();
    const { engine, services } = await openWindow(createBus(), "main-a");
    await engine.ensureNoteContentLoaded(note.id);
    engine.updateNoteContent(note.id, "pending");
    await engine.renameNote(note.id, "New title");
    const writes = vi.mocked(services.updateCore!).mock.calls.map(([input]) => [input.title, input.content]);
    // The text save leaves the stored title as it is.
    expect(writes).toEqual([
      [undefined, "pending"],
      ["New title", "pending"],
    ]);
  });

  it.each([
    { name: "flags without any flag", run: (e: NotesDataEngine, id: string) => e.updateNoteFlags(id, {}) },
    {
      name: "settings whose merge equals the stored ones",
      run: (e: NotesDataEngine, id: string) => e.updateNoteSettings(id, { pageWidth: "wide" }),
    },
    { name: "metadata equal to the stored", run: (e: NotesDataEngine, id: string) => e.updateNoteMetadata(id, {}) },
  ])("$name write nothing", async ({ run }) => {
    const note = await seedNote();
    const updateFlags = vi.fn(noteService.updateFlags);
    const updateSettings = vi.fn(noteService.updateSettings);
    const updateMetadata = vi.fn(noteService.updateMetadata);
    const { engine } = await openWindow(createBus(), "main-a", { updateFlags, updateSettings, updateMetadata });
    await run(engine, note.id);
    expect([updateFlags, updateSettings, updateMetadata].map((fn) => fn.mock.calls.length)).toEqual([0, 0, 0]);
  });

  it("a failed flag change puts the previous flags back", async () => {
    const note = await seedNote();
    let seen: NoteSummary | undefined;
    const { engine } = await openWindow(createBus(), "main-a", {
      updateFlags: async () => {
        seen = engine.getListed(note.id);
        throw new Error("disk full");
      },
    });
    await engine.updateNoteFlags(note.id, { pinned: true });
    expect(seen!.pinned).toBe(true);
    expect(engine.getListed(note.id)!.pinned).toBe(false);
    expect(engine.getWorkspaceError()).toBe("disk full");
  });

  it("a flag change keeps text typed but not yet saved", async () => {
    const note = await seedNote();
    const { engine } = await openWindow(createBus(), "main-a");
    await engine.ensureNoteContentLoaded(note.id);
    engine.updateNoteContent(note.id, "typed just now");
    await engine.updateNoteFlags(note.id, { pinned: true });
    expect(engine.getLocalText(note.id)).toBe("typed just now");
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(await stored(note.id)).toBe("typed just now");
  });
});

describe("deleting", () => {
  it("writes the pending text, removes the note, then its attachments, then announces it", async () => {
    const note = await seedNote();
    const bus = createBus();
    const { engine, calls } = await openWindow(bus, "main-a");
    await engine.ensureNoteContentLoaded(note.id);
    engine.updateNoteContent(note.id, "last words");
    await engine.deleteNote(note.id);
    expect(calls).toEqual(["save:last words", `remove:${note.id}`, `attachments:${note.id}`]);
    expect(bus.sent.map((m) => m.type)).toEqual(["note-deleted"]);
    expect(engine.getListed(note.id)).toBeUndefined();
  });

  it("a failed removal leaves the note listed with its attachments", async () => {
    const note = await seedNote();
    const { engine, calls } = await openWindow(createBus(), "main-a", {
      remove: async () => {
        throw new Error("busy");
      },
    });
    await engine.deleteNote(note.id);
    expect(engine.getListed(note.id)).toBeDefined();
    expect(calls).toEqual([]);
    expect(engine.getWorkspaceError()).toBe("busy");
  });
});

describe("notes-sync between windows", () => {
  it.each([
    { name: "another organisation", message: (n: Note) => ({ organizationId: "org-2", sourceSessionId: "w2", note: n }) },
    { name: "the window's own session", message: (n: Note) => ({ organizationId: ORG, sourceSessionId: "main-a", note: n }) },
  ])("ignores a message from $name", async ({ message }) => {
    const note = await seedNote();
    const bus = createBus();
    const { engine } = await openWindow(bus, "main-a");
    bus.emit({ type: "note-updated", ...message({ ...note, title: "Changed" }) });
    expect(engine.getListed(note.id)!.title).toBe("Note");
  });

  it("ignores updates of a note that this window is deleting", async () => {
    const note = await seedNote();
    const bus = createBus();
    let release!: () => void;
    const { engine } = await openWindow(bus, "main-a", {
      remove: async (input) => {
        await new Promise<void>((resolve) => (release = resolve));
        return noteService.remove(input);
      },
    });
    const deleting = engine.deleteNote(note.id);
    await vi.advanceTimersByTimeAsync(0);
    bus.emit({ type: "note-updated", note: { ...note, title: "Late" }, organizationId: ORG, sourceSessionId: "w2" });
    expect(engine.getListed(note.id)!.title).toBe("Note");
    release();
    await deleting;
    expect(engine.getListed(note.id)).toBeUndefined();
  });

  it("two windows typing in one note lose neither window's unsaved text", async () => {
    const note = await seedNote();
    const bus = createBus();
    const a = await openWindow(bus, "main-a");
    const b = await openWindow(bus, "focused-b");
    await a.engine.ensureNoteContentLoaded(note.id);
    await b.engine.ensureNoteContentLoaded(note.id);
    a.engine.updateNoteContent(note.id, "typed in A");
    await vi.advanceTimersByTimeAsync(300);
    b.engine.updateNoteContent(note.id, "typed in B");
    await vi.advanceTimersByTimeAsync(200);
    // A's save reached B while B still held its own unsaved text: B keeps it.
    expect(await stored(note.id)).toBe("typed in A");
    expect(b.engine.getLocalText(note.id)).toBe("typed in B");
    await vi.advanceTimersByTimeAsync(300);
    expect(await stored(note.id)).toBe("typed in B");
    // With nothing pending, a received note replaces the text.
    expect(a.engine.getLocalText(note.id)).toBe("typed in B");
    // Both changed the same words: A's text, written first, is kept as a conflict copy.
    const listed = await noteService.listSummaries({ organizationId: ORG });
    const copy = listed.find((summary) => summary.title.startsWith("Note (conflict copy, "));
    expect(copy && (await stored(copy.id))).toBe("typed in A");
  });

  it("a folder's removed notes are announced one by one", async () => {
    const note = await seedNote();
    const bus = createBus();
    const a = await openWindow(bus, "main-a");
    const b = await openWindow(bus, "focused-b");
    a.engine.forgetRemovedNotes([note.id]);
    expect(bus.sent).toEqual([{ type: "note-deleted", noteId: note.id, organizationId: ORG, sourceSessionId: "main-a" }]);
    expect(b.engine.getListed(note.id)).toBeUndefined();
  });
});
