// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { insertNoteAttachment } from "@/store/attachments-repository";
import { insertFolder, insertNote, removeNote } from "@/store/notes-repository";
import { setDefaultNoteSettingsRecord } from "@/store/settings-repository";
import { makeAttachment, makeFolder, makeNote, T0, T1, T2 } from "@/store/testing/fixtures";
import { useSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import { buildLocalSnapshots, enqueueMissingOnCloud, noteRowToSyncOperation, runInitialBackfill } from "./backfill";
import type { SyncSnapshots } from "./protocol";
import {
  getOrCreateDeviceId,
  getReconcileStatus,
  getSyncCursor,
  isSyncEnabled,
  markReconcileFailed,
  markReconcileStarted,
  markReconcileSucceeded,
  setSyncCursor,
  setSyncEnabled,
  upsertSyncDevice,
} from "./sync-state";

const ORG = "org-1";
let host: SqliteHost;
const queued = () =>
  host.rows("SELECT entity_type, entity_id, operation_type, payload_json FROM sync_operations ORDER BY created_at, rowid");

function emptySnapshots(): SyncSnapshots {
  const empty = () => ({ ids: [], deletedIds: [] });
  return { note: empty(), folder: empty(), note_attachment: empty(), setting: empty(), organization_vault_config: empty() };
}

beforeEach(async () => {
  host = await useSqliteHost();
});
afterEach(() => host.close());

describe("initial backfill", () => {
  beforeEach(async () => {
    await insertFolder(ORG, makeFolder());
    await insertNote(ORG, makeNote({ id: "queued" }));
    await insertNote(ORG, makeNote({ id: "synced" }));
    await insertNote(ORG, makeNote({ id: "deleted" }));
    await insertNoteAttachment(ORG, makeAttachment({ note_id: "queued" }));
    await removeNote(ORG, "deleted");
    await setDefaultNoteSettingsRecord(ORG, { pageWidth: "narrow", showOutline: false, showLastEdited: false, showToc: false });
    await insertNote("org-2", makeNote({ id: "elsewhere" }));
    host.sqlite.prepare("UPDATE notes SET last_synced_at = ? WHERE id = 'synced'").run(T1);
    host.sqlite.exec("DELETE FROM sync_operations WHERE entity_id != 'queued'");
  });

  it("queues never-synced records not yet queued, deleted ones as deletes, once per organisation", async () => {
    expect(await runInitialBackfill(ORG)).toEqual({ notes: 1, folders: 1, attachments: 1, settings: 4 });
    const operations = queued().map((row) => `${row.entity_type}:${row.entity_id}:${row.operation_type}`);
    expect(operations).toEqual([
      "note:queued:create",
      "note:deleted:delete",
      "folder:folder-1:create",
      "note_attachment:attachment-1:create",
      "setting:default_note_settings:page_width:update",
      "setting:default_note_settings:show_outline:update",
      "setting:default_note_settings:show_last_edited:update",
      "setting:default_note_settings:show_toc:update",
    ]);
    const deleted = JSON.parse(queued()[1].payload_json as string);
    expect(deleted).toMatchObject({ id: "deleted", title: "A note", sync_revision: 0 });
    expect(deleted.deleted_at).toEqual(expect.any(String));
    host.clearQueue();
    expect(await runInitialBackfill(ORG)).toEqual({ notes: 0, folders: 0, attachments: 0, settings: 0 });
    expect(queued()).toEqual([]);
  });
});

describe("stored rows as operations", () => {
  it("fills missing values and reads JSON columns with a fallback", () => {
    const operation = noteRowToSyncOperation({
      id: "n",
      organization_id: ORG,
      title: null,
      content: null,
      hidden: 1,
      locked: true,
      archived: 0,
      pinned: 2,
      folder_id: 5,
      settings_json: "{bad",
      metadata_json: '{"a":1}',
      content_encryption_version: 2,
      created_at: T0,
      updated_at: T1,
      deleted_at: null,
      sync_revision: 3,
    });
    expect(operation).toMatchObject({
      entityType: "note",
      operationType: "create",
      createdAt: T0,
      updatedAt: T1,
      payload: {
        title: "Untitled",
        content: "",
        hidden: true,
        locked: true,
        pinned: false,
        folder_id: null,
        settings: {},
        metadata: { a: 1 },
        content_encryption_version: 2,
        sync_revision: 3,
      },
    });
    expect(operation.payload).not.toHaveProperty("deleted_at");
  });
});

describe("snapshots and re-queueing", () => {
  beforeEach(async () => {
    await insertNote(ORG, makeNote({ id: "b-live" }));
    await insertNote(ORG, makeNote({ id: "a-live" }));
    await insertNote(ORG, makeNote({ id: "dead" }));
    await removeNote(ORG, "dead");
    await insertNote("org-2", makeNote({ id: "other" }));
    await setDefaultNoteSettingsRecord(ORG, { pageWidth: "wide", showOutline: false, showLastEdited: false, showToc: false });
    host.sqlite
      .prepare(
        "INSERT INTO settings (type, key, organization_id, value, updated_at) VALUES ('account_settings', 'vault_config_cache', ?, ?, ?)",
      )
      .run(ORG, JSON.stringify({ organizationId: ORG, salt: "s", updated_at: T2, deleted_at: T2 }), T1);
    host.clearQueue();
  });

  it("lists live and deleted ids, sorted and unique, settings as type:key and never deleted", async () => {
    const snapshots = await buildLocalSnapshots(ORG);
    expect(snapshots.note).toEqual({ ids: ["a-live", "b-live"], deletedIds: ["dead"] });
    expect(snapshots.setting.ids).toContain("default_note_settings:page_width");
    expect(snapshots.setting.deletedIds).toEqual([]);
    expect(snapshots.organization_vault_config).toEqual({ ids: [], deletedIds: [ORG] });
    expect(snapshots.folder).toEqual({ ids: [], deletedIds: [] });
  });

  it("queues what the service lacks: listed rows, deleted ids only when deleted here, settings by key", async () => {
    const missing = emptySnapshots();
    missing.note = { ids: ["a-live", "dead", "unknown"], deletedIds: ["b-live", "dead"] };
    missing.setting = { ids: ["default_note_settings:show_toc", "nokey", ":x", "default_note_settings:"], deletedIds: [] };
    missing.organization_vault_config = { ids: [], deletedIds: [ORG] };
    const count = await enqueueMissingOnCloud(ORG, missing);
    const operations = queued().map((row) => `${row.entity_type}:${row.entity_id}:${row.operation_type}`);
    expect(operations.sort()).toEqual(
      [
        "note:a-live:create",
        "note:dead:delete",
        "organization_vault_config:org-1:delete",
        "setting:default_note_settings:show_toc:update",
      ].sort(),
    );
    expect(count).toBe(5);
    const vault = JSON.parse(queued().find((row) => row.entity_type === "organization_vault_config")!.payload_json as string);
    expect(vault).toMatchObject({ organizationId: ORG, salt: "s", updated_at: T2, sync_revision: 0 });
  });
});

describe("sync state", () => {
  it.each([
    ["cursor", '"7"', 0],
    ["cursor", "-1", 0],
    ["cursor", "12", 12],
  ])("a stored %s of %s reads as %s", async (key, value, expected) => {
    host.sqlite.prepare("INSERT INTO sync_state (organization_id, key, value, updated_at) VALUES (?, ?, ?, ?)").run(ORG, key, value, T0);
    expect(await getSyncCursor(ORG)).toBe(expected);
  });

  it("stores the cursor and the enabled flag, refusing a bad cursor", async () => {
    expect(await isSyncEnabled(ORG)).toBe(false);
    await setSyncEnabled(ORG, true);
    await setSyncCursor(ORG, 42);
    expect([await isSyncEnabled(ORG), await getSyncCursor(ORG)]).toEqual([true, 42]);
    await expect(setSyncCursor(ORG, 1.5)).rejects.toThrow();
    host.sqlite.prepare("UPDATE sync_state SET value = '1' WHERE key = 'enabled'").run();
    expect(await isSyncEnabled(ORG)).toBe(false);
  });

  it("keeps one device id and records the device", async () => {
    const id = await getOrCreateDeviceId();
    expect(await getOrCreateDeviceId()).toBe(id);
    expect(host.rows("SELECT organization_id, value FROM sync_state WHERE key = 'device_id'")).toEqual([
      { organization_id: "", value: JSON.stringify(id) },
    ]);
    await upsertSyncDevice({ id, name: "Mac App", platform: "macos" });
    await upsertSyncDevice({ id, name: "Laptop", platform: "linux" });
    expect(host.rows("SELECT name, platform FROM sync_devices")).toEqual([{ name: "Laptop", platform: "linux" }]);
  });

  it("tracks reconcile runs under the legacy id when none is given", async () => {
    expect(await getReconcileStatus("")).toEqual({ lastRunAt: null, lastSuccessAt: null, lastError: null });
    await markReconcileStarted("", T0);
    await markReconcileFailed("", { runAt: T1, error: "e".repeat(1200) });
    let status = await getReconcileStatus("__legacy__");
    expect(status.lastRunAt).toBe(T1);
    expect(status.lastError).toHaveLength(1000);
    await markReconcileSucceeded("", { runAt: T2 });
    status = await getReconcileStatus("");
    expect(status).toEqual({ lastRunAt: T2, lastSuccessAt: T2, lastError: null });
  });
});
