// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { NoteNotice } from "@/store/conflict-copies";
import { insertNote, removeNote, updateNoteCore } from "@/store/notes-repository";
import { makeNote } from "@/store/testing/fixtures";
import { setUpdatedAtClockForTests } from "@/store/time";
import { syncDevice, switchTo, type Device, type SyncTestService } from "./testing/devices";
import { startSyncTestService } from "./testing/devices";

// Two devices of one user against the real web service on loopback: the version
// that loses under last-writer-wins is kept as a conflict copy and the user is told,
// and a device's clock never makes its edits lose.
let ctx: SyncTestService;
let orgId: string;
const SYNC_PATH = "/api/native/sync";
const DAY_MS = 86_400_000;

beforeAll(async () => {
  ctx = await startSyncTestService({ testControl: true, email: "conflicts@example.org" });
  orgId = ctx.orgId;
});
afterAll(() => ctx.stop());
afterEach(async () => {
  vi.useRealTimers();
  setUpdatedAtClockForTests(null);
  ctx.closeDevices();
  await fetch(`${ctx.service.origin}/__test/faults`, { method: "DELETE" });
});

/** The service refuses this device's next push, as when the device is offline. */
async function offline() {
  const response = await fetch(`${ctx.service.origin}/__test/faults`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ faults: [{ path: SYNC_PATH, method: "POST", times: 1, status: 503 }] }),
  });
  expect(response.ok).toBe(true);
}

async function device(name: string): Promise<Device & { notices: NoteNotice[] }> {
  const notices: NoteNotice[] = [];
  const made = await ctx.device(name, { notify: async (given) => void notices.push(...given) });
  return Object.assign(made, { notices });
}

async function edit(d: Device, noteId: string, content: string) {
  await switchTo(d);
  // Each device keeps its own clock: what one stamped is not known to the other's.
  setUpdatedAtClockForTests(null);
  const stored = d.host.rows(`SELECT title FROM notes WHERE id = '${noteId}'`)[0] as { title: string };
  await updateNoteCore(orgId, { noteId, title: stored.title, content });
}

/** The note and the conflict copies taken from it (the devices of this file share one account). */
const notes = (d: Device, noteId: string) =>
  d.host.rows(
    `SELECT id, title, content, deleted_at FROM notes
      WHERE id = ? OR json_extract(metadata_json, '$.conflict_copy_of') = ? ORDER BY created_at, id`,
    noteId,
    noteId,
  ) as {
    id: string;
    title: string;
    content: string;
    deleted_at: string | null;
  }[];
const queued = (d: Device) => d.host.rows("SELECT entity_id, operation_type FROM sync_operations");

/** A note both devices hold, synced. */
async function shared(id: string, a: Device, b: Device) {
  await switchTo(a);
  await insertNote(orgId, makeNote({ id, title: "Plans", content: "first draft", updated_at: new Date().toISOString() }));
  await syncDevice(a);
  await syncDevice(b);
  expect(notes(b, id).map((note) => note.content)).toEqual(["first draft"]);
}

describe("an edit that loses is kept as a conflict copy", () => {
  it("an offline edit refused as stale becomes a copy with its words on both devices, and the device is told", async () => {
    const a = await device("stale-a");
    const b = await device("stale-b");
    await shared("stale-note", a, b);

    await offline();
    await edit(a, "stale-note", "words from A");
    await expect(syncDevice(a)).rejects.toThrow();
    await edit(b, "stale-note", "words from B");
    await syncDevice(b);

    await syncDevice(a);
    const copies = notes(a, "stale-note").filter((note) => note.id !== "stale-note");
    expect(copies).toEqual([
      {
        id: expect.any(String),
        title: expect.stringMatching(/^Plans \(conflict copy, Linux App, \d{4}-\d\d-\d\d \d\d:\d\d\)$/),
        content: "words from A",
        deleted_at: null,
      },
    ]);
    expect(notes(a, "stale-note").find((note) => note.id === "stale-note")?.content).toBe("words from B");
    expect(a.notices).toEqual([{ kind: "conflict-copy", organizationId: orgId, noteId: copies[0]!.id, title: copies[0]!.title }]);

    // The copy goes out like any note, and reaches the other device once.
    await syncDevice(a);
    await syncDevice(b);
    await syncDevice(a);
    expect(queued(a)).toEqual([]);
    expect(notes(b, "stale-note").filter((note) => note.content === "words from A")).toEqual([
      expect.objectContaining({ id: copies[0]!.id }),
    ]);
    expect(notes(a, "stale-note").filter((note) => note.content === "words from A")).toHaveLength(1);
  });

  it("a refused edit with a later edit queued beside it leaves the later one to carry its words", async () => {
    const a = await device("beside-a");
    const b = await device("beside-b");
    await shared("beside-note", a, b);
    await offline();
    await edit(a, "beside-note", "A offline");
    await expect(syncDevice(a)).rejects.toThrow();
    await edit(b, "beside-note", "B in between");
    await syncDevice(b);
    await edit(a, "beside-note", "A offline, and more");
    await syncDevice(a);
    await syncDevice(a);
    await syncDevice(b);
    // The later edit is newer than B's: it wins the note, and nothing is copied.
    expect(notes(a, "beside-note")).toEqual([expect.objectContaining({ id: "beside-note", content: "A offline, and more" })]);
    expect(notes(b, "beside-note")).toEqual([expect.objectContaining({ id: "beside-note", content: "A offline, and more" })]);
    expect(a.notices).toEqual([]);
  });
});

describe("a device's clock never makes its edits lose", () => {
  it("after an edit made with the clock a day ahead, later edits still reach the other device", async () => {
    const a = await device("ahead-a");
    const b = await device("ahead-b");
    await shared("ahead-note", a, b);
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() + DAY_MS);
    await edit(a, "ahead-note", "written a day ahead");
    vi.useRealTimers();
    await syncDevice(a);

    await edit(a, "ahead-note", "written with the clock put right");
    await syncDevice(a);
    await syncDevice(b);
    await edit(b, "ahead-note", "and then on B");
    await syncDevice(b);
    await syncDevice(a);
    expect(queued(a)).toEqual([]);
    expect(notes(a, "ahead-note")).toEqual([expect.objectContaining({ content: "and then on B" })]);
    expect(notes(b, "ahead-note")).toEqual([expect.objectContaining({ content: "and then on B" })]);
  });

  it("an edit made with the clock a day behind reaches the other device", async () => {
    const a = await device("behind-a");
    const b = await device("behind-b");
    await shared("behind-note", a, b);
    await edit(b, "behind-note", "B's edit");
    await syncDevice(b);
    await syncDevice(a);

    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() - DAY_MS);
    await edit(a, "behind-note", "A's edit, clock a day behind");
    vi.useRealTimers();
    await syncDevice(a);
    await syncDevice(b);
    expect(queued(a)).toEqual([]);
    expect(notes(b, "behind-note")).toEqual([expect.objectContaining({ content: "A's edit, clock a day behind" })]);
    expect(a.notices).toEqual([]);
  });
});

describe("deleted on one device, edited on another", () => {
  it("the edit wins, and the device whose delete was undone is told", async () => {
    const a = await device("restore-a");
    const b = await device("restore-b");
    await shared("restore-note", a, b);
    await switchTo(a);
    await removeNote(orgId, "restore-note");
    await syncDevice(a);
    await edit(b, "restore-note", "B kept working on it");
    await syncDevice(b);

    await syncDevice(a);
    expect(notes(a, "restore-note")).toEqual([
      expect.objectContaining({ id: "restore-note", content: "B kept working on it", deleted_at: null }),
    ]);
    expect(a.notices).toEqual([{ kind: "restored", organizationId: orgId, noteId: "restore-note", title: "Plans" }]);
    expect(b.notices).toEqual([]);
  });
});
