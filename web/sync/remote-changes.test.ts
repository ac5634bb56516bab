import { QueryClient } from "@tanstack/react-query";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { queryKeys, type Note } from "@/store";
import { resetStores } from "@/store/get-store";
import { insertFolder, insertNote, removeNote, updateNoteCore } from "@/store/notes-repository";
import { makeFolder, makeNote } from "@/store/testing/fixtures";
import { NOTES_SYNC_EVENT, NotesDataEngine, type NotesSyncMessage } from "@/workspace/notes-data";
import { announceRemoteChanges, onRemoteChangesApplied, REMOTE_CHANGES_APPLIED_EVENT, type RemoteChangesMessage } from "./remote-changes";
import { pushQueued, startSyncTestService, switchTo, syncDevice, type Device, type SyncTestService } from "./testing/devices";
import { invalidateSyncedQueries } from "./use-cloud-sync";

// Device b has a window open on a note when a pulled edit of it arrives.
let ctx: SyncTestService;
beforeAll(async () => {
  ctx = await startSyncTestService({ email: "open-window@example.org" });
});
afterAll(() => ctx.stop());
afterEach(() => ctx.closeDevices());

interface Window {
  engine: NotesDataEngine;
  queryClient: QueryClient;
  summaries: RemoteChangesMessage[];
}

// The windows of device b share one bus, as the windows of one host do.
const handlers = new Set<(message: NotesSyncMessage) => void>();
const remoteHandlers = new Set<(message: RemoteChangesMessage) => void>();
const summaries: RemoteChangesMessage[] = [];
beforeEach(() => {
  handlers.clear();
  remoteHandlers.clear();
  summaries.length = 0;
});

/** A device whose runs announce through the windows' bus; `sent` counts the messages, by event. */
function announcingDevice(name: string, sent = new Map<string, number>()): Promise<Device> {
  return ctx.device(name, {
    announce: (organizationId, changes) =>
      announceRemoteChanges(organizationId, changes, {
        emit: async (event, payload) => {
          sent.set(event, (sent.get(event) ?? 0) + 1);
          if (event === NOTES_SYNC_EVENT) for (const handler of handlers) handler(payload as NotesSyncMessage);
          if (event === REMOTE_CHANGES_APPLIED_EVENT) {
            summaries.push(payload as RemoteChangesMessage);
            for (const handler of remoteHandlers) handler(payload as RemoteChangesMessage);
          }
        },
      }),
  });
}

async function use(device: Device) {
  await switchTo(device);
  resetStores("native-local-sqlite");
}

async function openWindow(session: string): Promise<Window> {
  const queryClient = new QueryClient();
  const bus = {
    emit: (message: NotesSyncMessage) => handlers.forEach((handler) => handler(message)),
    subscribe: (handler: (message: NotesSyncMessage) => void) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
    subscribeRemoteChanges: (handler: (message: RemoteChangesMessage) => void) => {
      remoteHandlers.add(handler);
      return () => remoteHandlers.delete(handler);
    },
  };
  const engine = new NotesDataEngine({ queryClient, organizationId: ctx.orgId, sourceSessionId: session, bus });
  engine.start();
  queryClient.setQueryData(queryKeys.Notes.All(ctx.orgId), await engine.fetchList());
  return { engine, queryClient, summaries };
}

async function sync(device: Device) {
  const result = await syncDevice(device);
  resetStores("native-local-sqlite");
  return result;
}

describe("pulled changes reach the open windows", () => {
  it("a pulled edit replaces the open editor's text, and the editor's next save builds on it", async () => {
    const a = await announcingDevice("a");
    await insertNote(ctx.orgId, makeNote({ id: "n1", title: "Plan", content: "first words" }));
    await sync(a);
    const b = await announcingDevice("b");
    await sync(b);

    await use(b);
    const window = await openWindow("window-b");
    await window.engine.ensureNoteContentLoaded("n1");
    expect(window.engine.getLocalText("n1")).toBe("first words");

    await use(a);
    await updateNoteCore(ctx.orgId, { noteId: "n1", title: "Plan", content: "edited on a" });
    await sync(a);
    summaries.length = 0;
    await sync(b);
    await vi.waitFor(() => expect(window.engine.getLocalText("n1")).toBe("edited on a"), { timeout: 10_000 });
    expect(summaries).toEqual([{ organizationId: ctx.orgId, count: 1, entityTypes: ["note"], noteIds: ["n1"], removedNoteIds: [] }]);

    // The person types on in the open editor: what is saved holds the pulled edit.
    window.engine.updateNoteContent("n1", "edited on a, then on b");
    await window.engine.flushPendingNoteSave("n1");
    expect(b.host.rows("SELECT content FROM notes WHERE id = 'n1'")).toEqual([{ content: "edited on a, then on b" }]);
    await window.engine.dispose();
  });

  it("text typed in the open editor and not saved yet is kept over a pulled edit", async () => {
    const a = await announcingDevice("a2");
    await insertNote(ctx.orgId, makeNote({ id: "n2", content: "start" }));
    await sync(a);
    const b = await announcingDevice("b2");
    await sync(b);
    await use(b);
    const window = await openWindow("window-b2");
    await window.engine.ensureNoteContentLoaded("n2");
    window.engine.updateNoteContent("n2", "typed on b");

    await use(a);
    await updateNoteCore(ctx.orgId, { noteId: "n2", title: "A note", content: "edited on a" });
    await sync(a);
    await sync(b);
    // The window has read the pulled version (its detail), and kept the text typed here.
    await vi.waitFor(
      () => expect(window.queryClient.getQueryData<Note>(queryKeys.Notes.Detail(ctx.orgId, "n2"))?.content).toBe("edited on a"),
      { timeout: 10_000 },
    );
    expect(window.engine.getLocalText("n2")).toBe("typed on b");
    await window.engine.dispose();
  });

  it("a pulled delete takes the note out of the open window's list", async () => {
    const a = await announcingDevice("a3");
    await insertNote(ctx.orgId, makeNote({ id: "n3" }));
    await sync(a);
    const b = await announcingDevice("b3");
    await sync(b);
    await use(b);
    const window = await openWindow("window-b3");
    expect(window.engine.getListed("n3")).toBeDefined();

    await use(a);
    await removeNote(ctx.orgId, "n3");
    await sync(a);
    await sync(b);
    expect(window.engine.getListed("n3")).toBeUndefined();
    expect(summaries.at(-1)).toMatchObject({ noteIds: ["n3"], removedNoteIds: ["n3"] });
    await window.engine.dispose();
  });

  it("a run that pulls many notes sends one message per page, however many notes it names", async () => {
    const a = await announcingDevice("a4");
    // More than one page of the service's pull (200 changes).
    for (let i = 0; i < 250; i += 1) await insertNote(ctx.orgId, makeNote({ id: `many-${i}`, title: `Many ${i}` }));
    await pushQueued(a);
    const sent = new Map<string, number>();
    const b = await announcingDevice("b4", sent);
    await sync(b);
    expect(b.host.rows("SELECT COUNT(*) AS n FROM notes WHERE id LIKE 'many-%'")).toEqual([{ n: 250 }]);
    // (The earlier tests' notes come along in the first page.)
    const named = summaries.flatMap((summary) => summary.noteIds ?? []).filter((id) => id.startsWith("many-"));
    expect({ sent: Object.fromEntries(sent), named: new Set(named).size }).toEqual({
      sent: { [REMOTE_CHANGES_APPLIED_EVENT]: 2 },
      named: 250,
    });
  });
});

describe("every window reads its lists again", () => {
  it("the news of applied changes invalidates the note and folder lists, details and default-note settings", async () => {
    const d = await ctx.device("lists");
    await insertFolder(ctx.orgId, makeFolder({ id: "f1" }));
    resetStores("native-local-sqlite");
    const queryClient = new QueryClient();
    const keys = [
      queryKeys.Notes.All(ctx.orgId),
      queryKeys.Notes.Detail(ctx.orgId, "n1"),
      queryKeys.Folders.All(ctx.orgId),
      queryKeys.Settings.DefaultNote(ctx.orgId),
    ];
    const otherOrganisation = queryKeys.Notes.All("org-other");
    for (const key of [...keys, otherOrganisation]) queryClient.setQueryData(key, []);
    const stop = onRemoteChangesApplied(ctx.orgId, () => void invalidateSyncedQueries(queryClient, ctx.orgId));
    // Through the program's own event bus, as a run in another window sends it.
    await announceRemoteChanges(ctx.orgId, [{ entityType: "folder", entityId: "f1", operationType: "create" }]);
    stop();
    for (const key of keys) expect(queryClient.getQueryState(key)?.isInvalidated, String(key)).toBe(true);
    expect(queryClient.getQueryState(otherOrganisation)?.isInvalidated).toBe(false);
    expect(d.host.rows("SELECT id FROM folders")).toEqual([{ id: "f1" }]);
  });
});
