// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  compareSyncVersions,
  syncOperationSchema,
  syncPushRequestSchema,
  syncPushResponseSchema,
  syncReconcileResponseSchema,
  syncTimestampSchema,
  type SyncVersion,
} from "./protocol";

const T = "2026-01-01T10:00:00.000Z";

function operation(overrides: Record<string, unknown>) {
  return {
    id: "op-1",
    organizationId: "org-1",
    entityType: "note",
    entityId: "n1",
    operationType: "update",
    payload: { id: "n1", title: "T", content: "", updated_at: T },
    createdAt: T,
    updatedAt: T,
    ...overrides,
  };
}

describe("compareSyncVersions", () => {
  const cases: [string, SyncVersion, SyncVersion, -1 | 0 | 1][] = [
    [
      "same instant in two zones ties, higher revision wins",
      { updatedAt: "2026-01-01T12:00:00+02:00", revision: 3 },
      { updatedAt: T, revision: 1 },
      1,
    ],
    ["later time wins whatever the revision", { updatedAt: "2026-01-01T10:00:01.000Z" }, { updatedAt: T, revision: 9 }, 1],
    ["unparsable loses to parsable", { updatedAt: "soon", revision: 9 }, { updatedAt: T }, -1],
    ["parsable beats unparsable", { updatedAt: T }, { updatedAt: "never", revision: 9 }, 1],
    ["two unparsable compare by revision", { updatedAt: "x", revision: 2 }, { updatedAt: "y", revision: 1 }, 1],
    ["two unparsable then by tie-breaker", { updatedAt: "x", tieBreaker: "a" }, { updatedAt: "y", tieBreaker: "b" }, -1],
    ["greater tie-breaker wins", { updatedAt: T, tieBreaker: "op-b" }, { updatedAt: T, tieBreaker: "op-a" }, 1],
    ["empty tie-breaker loses to any other", { updatedAt: T }, { updatedAt: T, tieBreaker: "a" }, -1],
    ["equal tie-breakers give 0", { updatedAt: T, tieBreaker: "a" }, { updatedAt: T, tieBreaker: "a" }, 0],
    ["missing revision counts as 0", { updatedAt: T, revision: 0 }, { updatedAt: T }, 0],
  ];
  it.each(cases)("%s", (_name, a, b, expected) => {
    expect(compareSyncVersions(a, b)).toBe(expected);
    expect(compareSyncVersions(b, a)).toBe(-expected || 0);
  });
});

describe("SyncOperation check", () => {
  it.each([
    ["a setting delete", operation({ entityType: "setting", entityId: "s:k", operationType: "delete", payload: {} }), false],
    ["a note delete without deleted_at", operation({ operationType: "delete", payload: { id: "n1", updated_at: T } }), false],
    [
      "a folder delete without deleted_at",
      operation({ entityType: "folder", operationType: "delete", payload: { id: "f1", updated_at: T } }),
      true,
    ],
    ["a time stamp without a zone", operation({ updatedAt: "2026-01-01T10:00:00" }), false],
    ["an empty organisation id", operation({ organizationId: "" }), false],
    ["an unknown entity type", operation({ entityType: "tag" }), false],
    [
      "a setting update",
      operation({
        entityType: "setting",
        entityId: "default_note_settings:page_width",
        payload: { type: "default_note_settings", key: "page_width", organization_id: "org-1", value: "full", updated_at: T },
      }),
      true,
    ],
  ])("%s passes: %s", (_name, input, passes) => {
    expect(syncOperationSchema.safeParse(input).success).toBe(passes);
  });

  // The payloads take their fields from the record schemas: a folder's parent is checked
  // like the record's, a note's flags and folder too.
  it.each([
    [
      "a folder with its parent",
      { entityType: "folder", entityId: "f1", payload: { id: "f1", parent_folder_id: "f0", updated_at: T } },
      true,
    ],
    [
      "a folder at the top level",
      { entityType: "folder", entityId: "f1", payload: { id: "f1", parent_folder_id: null, updated_at: T } },
      true,
    ],
    [
      "a folder whose parent is a number",
      { entityType: "folder", entityId: "f1", payload: { id: "f1", parent_folder_id: 7, updated_at: T } },
      false,
    ],
    [
      "a folder whose parent id is empty",
      { entityType: "folder", entityId: "f1", payload: { id: "f1", parent_folder_id: "", updated_at: T } },
      false,
    ],
    ["a note whose pinned flag is a text", { payload: { id: "n1", title: "T", content: "", pinned: "yes", updated_at: T } }, false],
    ["a note whose folder id is a number", { payload: { id: "n1", title: "T", content: "", folder_id: 3, updated_at: T } }, false],
    [
      "an attachment whose size is negative",
      { entityType: "note_attachment", entityId: "a1", payload: { id: "a1", size_bytes: -1, updated_at: T } },
      false,
    ],
  ])("payload from the record schema: %s passes: %s", (_name, overrides, passes) => {
    expect(syncOperationSchema.safeParse(operation(overrides)).success).toBe(passes);
  });

  it("keeps unknown payload keys and drops unknown envelope keys", () => {
    const parsed = syncOperationSchema.parse({
      ...operation({ payload: { id: "n1", title: "T", content: "", updated_at: T, extra: 1 } }),
      retryCount: 3,
    });
    expect(parsed.payload.extra).toBe(1);
    expect(parsed).not.toHaveProperty("retryCount");
  });

  it("brings network time stamps to UTC with milliseconds so text order is time order", () => {
    const parsed = syncOperationSchema.parse(
      operation({
        updatedAt: "2026-01-01T12:00:00+02:00",
        payload: { id: "n1", title: "T", content: "", updated_at: "2026-01-01T09:30:00.5-01:00" },
      }),
    );
    expect(parsed.updatedAt).toBe("2026-01-01T10:00:00.000Z");
    expect(parsed.payload.updated_at).toBe("2026-01-01T10:30:00.500Z");
    expect(syncTimestampSchema.parse("2026-01-01T10:00:00Z")).toBe(T);
  });
});

describe("push and reconcile messages", () => {
  it("a push reply of {} reads as nothing done", () => {
    expect(syncPushResponseSchema.parse({})).toEqual({
      acceptedOperationIds: [],
      rejectedOperations: [],
      pulledChanges: [],
      nextCursor: 0,
      hasMore: false,
    });
  });

  it("a push request fills its cursor and operations", () => {
    expect(syncPushRequestSchema.parse({ organizationId: "o", deviceId: "d" })).toEqual({
      organizationId: "o",
      deviceId: "d",
      cursor: 0,
      operations: [],
    });
  });

  it("a reconcile reply needs every snapshot key and refuses others", () => {
    const empty = { ids: [], deletedIds: [] };
    const snapshots = { note: empty, folder: empty, note_attachment: empty, setting: empty, organization_vault_config: empty };
    expect(syncReconcileResponseSchema.safeParse({ missingOnCloud: snapshots, checkedAt: T }).success).toBe(true);
    expect(syncReconcileResponseSchema.safeParse({ missingOnCloud: { ...snapshots, tag: empty }, checkedAt: T }).success).toBe(false);
    const { folder: _missing, ...withoutFolder } = snapshots;
    expect(syncReconcileResponseSchema.safeParse({ missingOnCloud: withoutFolder, checkedAt: T }).success).toBe(false);
  });
});
