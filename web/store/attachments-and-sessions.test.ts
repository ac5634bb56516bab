// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  getNoteAttachmentById,
  insertNoteAttachment,
  listNoteAttachments,
  removeNoteAttachment,
  softDeleteNoteAttachments,
  updateNoteAttachmentName,
} from "./attachments-repository";
import { deleteAuthSessionRow, loadAuthSessionRow, saveAuthSessionRow, type AuthSessionRowInput } from "./auth-session-row";
import { insertFolder, insertNote } from "./notes-repository";
import type { WindowSession } from "./records";
import { makeAttachment, makeFolder, makeNote, T0, T1, T2 } from "./testing/fixtures";
import { useSqliteHost, type SqliteHost } from "./testing/sqlite-host";
import {
  getWindowSessionById,
  insertWindowSession,
  listWindowSessions,
  removeWindowSession,
  updateWindowSession,
} from "./window-sessions-repository";

const ORG = "org-1";
let host: SqliteHost;
const queued = () =>
  host.rows("SELECT entity_id, operation_type, payload_json, updated_at FROM sync_operations ORDER BY created_at, rowid");

beforeEach(async () => {
  host = await useSqliteHost();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(T1));
  await insertNote(ORG, makeNote());
  host.clearQueue();
});
afterEach(() => {
  vi.useRealTimers();
  host.close();
});

describe("attachment records", () => {
  it("insert validates, drops extra fields and queues a create without deleted_at", async () => {
    const stored = await insertNoteAttachment(ORG, { ...makeAttachment(), organizationId: "x" } as never);
    expect(stored).not.toHaveProperty("organizationId");
    expect(queued()).toHaveLength(1);
    expect(JSON.parse(queued()[0].payload_json as string)).not.toHaveProperty("deleted_at");
    await expect(insertNoteAttachment(ORG, makeAttachment({ id: "bad", size_bytes: -1 }))).rejects.toThrow();
    await expect(insertNoteAttachment(ORG, makeAttachment({ id: "orphan", note_id: "no-note" }))).rejects.toThrow(/FOREIGN KEY/);
  });

  it("lists the oldest first and leaves out deleted ones", async () => {
    await insertNoteAttachment(ORG, makeAttachment({ id: "late", created_at: T2 }));
    await insertNoteAttachment(ORG, makeAttachment({ id: "early", created_at: T0 }));
    await insertNoteAttachment(ORG, makeAttachment({ id: "gone", created_at: T1 }));
    await removeNoteAttachment(ORG, "gone");
    expect((await listNoteAttachments(ORG, "note-1")).map((attachment) => attachment.id)).toEqual(["early", "late"]);
    expect(await getNoteAttachmentById(ORG, "gone")).toBeNull();
    expect(await getNoteAttachmentById("org-2", "early")).toBeNull();
  });

  it("rename changes only the name and queues an update without deleted_at, whether or not one was queued", async () => {
    await insertNoteAttachment(ORG, makeAttachment());
    for (const name of ["first.txt", "second.txt"]) {
      host.clearQueue();
      vi.setSystemTime(new Date(T2));
      const renamed = await updateNoteAttachmentName(ORG, { attachmentId: "attachment-1", fileName: name });
      expect(renamed).toMatchObject({ file_name: name, relative_path: "attachments/attachment-1.pdf", updated_at: T2 });
      const [operation] = queued();
      expect(operation.operation_type).toBe("update");
      expect(JSON.parse(operation.payload_json as string)).not.toHaveProperty("deleted_at");
    }
  });

  it("renaming a deleted attachment fails and queues nothing", async () => {
    await insertNoteAttachment(ORG, makeAttachment());
    await removeNoteAttachment(ORG, "attachment-1");
    host.clearQueue();
    await expect(updateNoteAttachmentName(ORG, { attachmentId: "attachment-1", fileName: "x" })).rejects.toThrow(
      "Attachment attachment-1 was not found.",
    );
    expect(queued()).toEqual([]);
  });

  it.each([
    { ids: ["live", "dead"], deletes: ["live", "dead"] },
    { ids: ["dead", "live", "unknown"], deletes: ["dead", "live", "unknown"] },
    { ids: [], deletes: [] },
  ])("soft delete of $ids changes only the live row and queues a delete per id with one time stamp", async ({ ids, deletes }) => {
    await insertNoteAttachment(ORG, makeAttachment({ id: "live" }));
    await insertNoteAttachment(ORG, makeAttachment({ id: "dead" }));
    await removeNoteAttachment(ORG, "dead");
    host.clearQueue();
    vi.setSystemTime(new Date(T2));
    await softDeleteNoteAttachments(ORG, ids);
    expect(host.rows("SELECT id, deleted_at FROM note_attachments ORDER BY id")).toEqual([
      { id: "dead", deleted_at: T1 },
      { id: "live", deleted_at: ids.length ? T2 : null },
    ]);
    const rows = queued();
    expect(rows.map((row) => [row.entity_id, row.operation_type, row.updated_at])).toEqual(deletes.map((id) => [id, "delete", T2]));
    expect(rows.map((row) => JSON.parse(row.payload_json as string))).toEqual(
      deletes.map((id) => ({ id, deleted_at: T2, updated_at: T2 })),
    );
  });
});

describe("window sessions", () => {
  const focused = (overrides: Partial<WindowSession> = {}): WindowSession =>
    ({
      id: "w1",
      organization_id: ORG,
      kind: "focused",
      tabs: ["note-1"],
      active_note_id: "note-1",
      metadata: {},
      x_position: 10,
      y_position: null,
      width: 800,
      height: null,
      always_on_top: true,
      created_at: T0,
      updated_at: T1,
      ...overrides,
    }) as WindowSession;

  it("a focused session reads back without sidebar fields; its row holds 0 and null there", async () => {
    const stored = await insertWindowSession(ORG, focused());
    expect(stored).toEqual(focused());
    expect(
      host.rows(
        "SELECT left_sidebar_collapsed, right_sidebar_collapsed, left_sidebar_width, right_sidebar_width, folder_id FROM window_sessions",
      ),
    ).toEqual([
      { left_sidebar_collapsed: 0, right_sidebar_collapsed: 0, left_sidebar_width: null, right_sidebar_width: null, folder_id: null },
    ]);
    expect(queued()).toEqual([]);
  });

  it("update writes on an equal or newer time and keeps a newer stored session", async () => {
    await insertWindowSession(ORG, focused());
    expect(await updateWindowSession(ORG, focused({ tabs: [], updated_at: T0 }))).toMatchObject({ tabs: ["note-1"], updated_at: T1 });
    expect(await updateWindowSession(ORG, focused({ tabs: [], updated_at: T1 }))).toMatchObject({ tabs: [], updated_at: T1 });
    expect(await updateWindowSession(ORG, focused({ always_on_top: false, updated_at: T2 }))).toMatchObject({
      always_on_top: false,
      updated_at: T2,
    });
    await expect(updateWindowSession(ORG, focused({ id: "nobody" }))).rejects.toThrow(
      "Window session nobody could not be loaded after update.",
    );
  });

  it("lists the organisation's sessions newest first and removes outright", async () => {
    await insertFolder(ORG, makeFolder());
    await insertWindowSession(ORG, focused({ id: "a", updated_at: T0 }));
    await insertWindowSession(ORG, {
      ...focused({ id: "b", updated_at: T2 }),
      kind: "folder",
      folder_id: "folder-1",
      left_sidebar_collapsed: true,
      right_sidebar_collapsed: false,
      left_sidebar_width: 240,
      right_sidebar_width: null,
    } as WindowSession);
    await insertWindowSession("org-2", focused({ id: "c", organization_id: "org-2" }));
    const sessions = await listWindowSessions(ORG);
    expect(sessions.map((session) => session.id)).toEqual(["b", "a"]);
    expect(sessions[0]).toMatchObject({ kind: "folder", folder_id: "folder-1", left_sidebar_width: 240 });
    await removeWindowSession(ORG, "a");
    await removeWindowSession(ORG, "c");
    expect(await getWindowSessionById(ORG, "a")).toBeNull();
    expect(await getWindowSessionById("org-2", "c")).not.toBeNull();
  });

  it("refuses a folder window whose folder does not exist", async () => {
    await expect(
      insertWindowSession(ORG, { ...focused(), kind: "folder", folder_id: "missing" } as unknown as WindowSession),
    ).rejects.toThrow(/FOREIGN KEY/);
  });
});

describe("session row", () => {
  const row = (overrides: Partial<AuthSessionRowInput> = {}): AuthSessionRowInput => ({
    expires_at: T2,
    scope: "openid",
    active_organization_id: "org-1",
    memberships_json: "[]",
    user_id: "user-1",
    user_email: "ada@example.com",
    user_first_name: "Ada",
    user_last_name: null,
    user_name: null,
    user_image: null,
    ...overrides,
  });

  it("saving twice keeps the first created_at and moves updated_at", async () => {
    const first = await saveAuthSessionRow(row());
    expect(first).toMatchObject({ id: "native_oauth", created_at: T1, updated_at: T1 });
    vi.setSystemTime(new Date(T2));
    const second = await saveAuthSessionRow(row({ scope: null }));
    expect(second).toMatchObject({ created_at: T1, updated_at: T2, scope: null });
    await deleteAuthSessionRow();
    expect(await loadAuthSessionRow()).toBeNull();
  });

  it.each([
    ["ada@localhost", true],
    ["o'neil+tag@sub.example.org", true],
    ["x@y", true],
    ["no-at-sign", false],
    ["@example.com", false],
    ["ada@", false],
    ["a@b@c", false],
  ])("an e-mail address %s is accepted: %s", async (user_email, accepted) => {
    host.sqlite
      .prepare(
        `INSERT INTO auth_sessions (id, expires_at, user_id, user_email, created_at, updated_at, memberships_json)
         VALUES ('native_oauth', ?, 'u', ?, ?, ?, '[]')`,
      )
      .run(T2, user_email, T0, T0);
    if (accepted) expect((await loadAuthSessionRow())?.user_email).toBe(user_email);
    else await expect(loadAuthSessionRow()).rejects.toThrow();
  });

  it("refuses an invalid row before writing", async () => {
    await expect(saveAuthSessionRow(row({ user_email: "broken" }))).rejects.toThrow();
    expect(host.rows("SELECT * FROM auth_sessions")).toEqual([]);
  });
});
