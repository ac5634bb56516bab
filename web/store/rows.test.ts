// @vitest-environment node
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { z } from "zod";
import { idSchema, metadataSchema, noteSettingsSchema, noteSummarySchema, repairTitle } from "./records";
import { parseJsonColumn, readNoteSummaryRow, toBoolean } from "./rows";

// The summary reader written with the validators alone: the reader's hand-made
// checks must give the same record, or fail where these fail.
function validatorsOnly(row: Record<string, unknown>) {
  z.object({
    organization_id: idSchema.optional(),
    deleted_at: z.string().nullable().default(null),
    last_synced_at: z.string().nullable().default(null),
    sync_revision: z.number().int().min(0).default(0),
  }).parse({
    organization_id: row.organization_id ?? undefined,
    deleted_at: row.deleted_at ?? null,
    last_synced_at: row.last_synced_at ?? null,
    sync_revision: row.sync_revision ?? 0,
  });
  const nullable = (value: unknown) => (value === null || value === undefined ? null : value);
  return noteSummarySchema.parse({
    id: row.id,
    title: repairTitle(row.title),
    content_ciphertext: nullable(row.content_ciphertext),
    content_iv: nullable(row.content_iv),
    content_auth_tag: nullable(row.content_auth_tag),
    content_encryption_version:
      row.content_encryption_version === null || row.content_encryption_version === undefined
        ? null
        : Number(row.content_encryption_version),
    hidden: toBoolean(row.hidden),
    locked: toBoolean(row.locked),
    archived: toBoolean(row.archived),
    pinned: toBoolean(row.pinned),
    folder_id: nullable(row.folder_id),
    settings: noteSettingsSchema.parse(parseJsonColumn(row.settings_json, {})),
    metadata: metadataSchema.parse(parseJsonColumn(row.metadata_json, {})),
    created_at: row.created_at,
    updated_at: row.updated_at,
  });
}

const outcome = (read: () => unknown) => {
  try {
    const value = read();
    return { value, keys: Object.keys(value as object) };
  } catch (error) {
    return { error: error instanceof Error ? error.constructor.name : String(error) };
  }
};

const typicalRow = {
  id: "note-1",
  organization_id: "org-1",
  title: "Plans",
  hidden: 0,
  locked: 0,
  archived: 1,
  pinned: 0,
  folder_id: null,
  settings_json: '{"pageWidth":"wide","showOutline":false,"showLastEdited":false}',
  metadata_json: "{}",
  created_at: "2026-01-01T00:00:00.000Z",
  updated_at: "2026-01-02T00:00:00.000Z",
};

describe("readNoteSummaryRow", () => {
  it.each([
    ["a typical row", {}],
    ["settings with an unknown key, a missing one and a table of contents", { settings_json: '{"pageWidth":"full","x":1,"showToc":null}' }],
    ["settings that do not parse", { settings_json: "{oops" }],
    ["settings of the wrong kind", { settings_json: '{"pageWidth":"huge"}' }],
    ["metadata with values", { metadata_json: '{"icon":"🌱","tags":["a"]}' }],
    ["metadata that is a list", { metadata_json: "[1]" }],
    ["an empty and a long title", { title: "" }],
    ["a title over the bound", { title: "t".repeat(300) }],
    ["an empty id", { id: "" }],
    ["an id over the bound", { id: "i".repeat(256) }],
    ["an empty folder id", { folder_id: "" }],
    ["an encryption version as text", { content_encryption_version: "2", content_iv: "iv" }],
    ["an encryption version that is no integer", { content_encryption_version: 1.5 }],
    ["a negative sync revision", { sync_revision: -1 }],
    ["a deletion stamp that is a number", { deleted_at: 5 }],
    ["an empty organisation", { organization_id: "" }],
    ["a missing update stamp", { updated_at: undefined }],
  ])("%s reads as the validators read it", (_name, change) => {
    const row = { ...typicalRow, ...change };
    expect(outcome(() => readNoteSummaryRow(row))).toEqual(outcome(() => validatorsOnly(row)));
  });

  it("hands every row its own settings record", () => {
    const first = readNoteSummaryRow(typicalRow);
    first.settings.pageWidth = "narrow";
    expect(readNoteSummaryRow(typicalRow).settings.pageWidth).toBe("wide");
  });

  it("reads a row with any of its fields changed as the validators do", () => {
    const text = fc.oneof(fc.constant(""), fc.string({ maxLength: 4 }), fc.string({ minLength: 250, maxLength: 260 }));
    const value = fc.oneof(text, fc.constant(null), fc.constant(undefined), fc.integer({ min: -2, max: 2 }), fc.double(), fc.boolean());
    const json = fc.oneof(
      fc.constantFrom("{}", "[]", "{", "null", '{"pageWidth":"narrow","showOutline":true}', '{"showToc":false,"a":1}'),
      fc.jsonValue().map((v) => JSON.stringify(v)),
      value,
    );
    const changes = fc.record(
      {
        id: value,
        organization_id: value,
        title: value,
        content_ciphertext: value,
        content_iv: value,
        content_auth_tag: value,
        content_encryption_version: value,
        hidden: value,
        locked: value,
        archived: value,
        pinned: value,
        folder_id: value,
        settings_json: json,
        metadata_json: json,
        created_at: value,
        updated_at: value,
        deleted_at: value,
        last_synced_at: value,
        sync_revision: value,
      },
      { requiredKeys: [] },
    );
    fc.assert(
      fc.property(changes, (change) => {
        const row = { ...typicalRow, ...change };
        expect(outcome(() => readNoteSummaryRow(row))).toEqual(outcome(() => validatorsOnly(row)));
      }),
      { numRuns: 2000 },
    );
  });
});
