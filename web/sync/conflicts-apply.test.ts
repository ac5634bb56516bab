// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { claimSyncOperationsForPush } from "@/store/sync-queue";
import { insertNote, updateNoteCore } from "@/store/notes-repository";
import { makeNote } from "@/store/testing/fixtures";
import { useSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import { applyRemoteOperations } from "./apply-remote";
import { keepLosingVersions } from "./conflicts";

// A pulled version that replaces a note with edits this device has not sent yet:
// the replaced text is handed over, kept once as a conflict copy, and the unsent
// edit leaves the queue with it.
const ORG = "org-1";
const T = (second: number) => new Date(Date.UTC(2026, 11, 1, 9, 0, second)).toISOString();
let host: SqliteHost;

beforeEach(async () => {
  host = await useSqliteHost();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(T(10)));
});
afterEach(() => {
  vi.useRealTimers();
  host.close();
});

const pulled = (id: string, operationType: "update" | "delete", payload: Record<string, unknown>) => ({
  id: `remote-${id}-${operationType}`,
  organizationId: ORG,
  entityType: "note",
  entityId: id,
  operationType,
  payload: { id, ...payload },
  createdAt: T(20),
  updatedAt: T(20),
});
const queue = () => host.rows("SELECT entity_id, operation_type FROM sync_operations ORDER BY created_at, rowid");
const copies = (of: string) =>
  host.rows("SELECT title, content, folder_id FROM notes WHERE json_extract(metadata_json, '$.conflict_copy_of') = ?", of);

describe("a pulled version over unsent local edits", () => {
  it.each([
    ["an update", pulled("n1", "update", { title: "Plans", content: "their words", updated_at: T(20) })],
    ["a delete", pulled("n1", "delete", { updated_at: T(20), deleted_at: T(20) })],
  ])("%s hands over the local text, which is kept once as a copy, and the unsent edit is dropped", async (_, change) => {
    await insertNote(ORG, makeNote({ id: "n1", title: "Plans", content: "start", updated_at: T(1) }));
    host.clearQueue();
    await updateNoteCore(ORG, { noteId: "n1", title: "Plans", content: "my unsent words" });

    const applied = await applyRemoteOperations([change], { organizationId: ORG });
    expect(applied.overwritten.map((note) => [note.id, note.content])).toEqual([["n1", "my unsent words"]]);

    const kept = await keepLosingVersions(ORG, "Desk", { overwritten: applied.overwritten });
    expect(copies("n1")).toEqual([
      { title: expect.stringMatching(/^Plans \(conflict copy, Desk, /), content: "my unsent words", folder_id: null },
    ]);
    expect(kept.notices).toEqual([
      { kind: "conflict-copy", organizationId: ORG, noteId: kept.copies[0]!.id, title: kept.copies[0]!.title },
    ]);
    // The losing edit is gone from the queue; the copy's create goes out instead.
    expect(queue()).toEqual([{ entity_id: kept.copies[0]!.id, operation_type: "create" }]);

    // Handed over again (a run repeated after a failure): no second copy.
    await keepLosingVersions(ORG, "Desk", { overwritten: applied.overwritten });
    expect(copies("n1")).toHaveLength(1);
  });

  it("an edit already sent is left to the service's answer, and a note with nothing queued hands nothing over", async () => {
    await insertNote(ORG, makeNote({ id: "sent", content: "start", updated_at: T(1) }));
    await insertNote(ORG, makeNote({ id: "quiet", content: "start", updated_at: T(1) }));
    host.clearQueue();
    await updateNoteCore(ORG, { noteId: "sent", title: "A note", content: "sent words" });
    await claimSyncOperationsForPush(ORG);
    const applied = await applyRemoteOperations(
      [
        pulled("sent", "update", { title: "A note", content: "theirs", updated_at: T(20) }),
        pulled("quiet", "update", { title: "A note", content: "theirs", updated_at: T(20) }),
      ],
      { organizationId: ORG },
    );
    expect(applied.overwritten).toEqual([]);
    expect(applied.applied).toBe(2);
  });

  it("an older pulled version replaces nothing and hands nothing over", async () => {
    await insertNote(ORG, makeNote({ id: "n1", content: "start", updated_at: T(1) }));
    await updateNoteCore(ORG, { noteId: "n1", title: "A note", content: "mine" });
    const applied = await applyRemoteOperations([pulled("n1", "update", { title: "A note", content: "old", updated_at: T(2) })], {
      organizationId: ORG,
    });
    expect(applied).toMatchObject({ applied: 0, overwritten: [] });
  });
});
