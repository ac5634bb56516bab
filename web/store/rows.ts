// Row readers: raw database rows into validated records. Booleans are true only for
// 1, JSON columns fall back when they do not parse, and titles that break the record
// bounds (empty, or too long, as a synced row can be) are repaired rather than refused.
import { z } from "zod";
import type { SqlRow } from "./database";
import {
  folderSchema,
  idSchema,
  MAX_ID_LENGTH,
  MAX_TITLE_LENGTH,
  metadataSchema,
  noteAttachmentSchema,
  noteSchema,
  noteSettingsSchema,
  noteSummarySchema,
  repairTitle,
  windowSessionSchema,
  type Folder,
  type Note,
  type NoteAttachment,
  type NoteSettings,
  type NoteSummary,
  type WindowSession,
} from "./records";

const rowMetaSchema = z.object({
  organization_id: idSchema.optional(),
  deleted_at: z.string().nullable().default(null),
  last_synced_at: z.string().nullable().default(null),
  sync_revision: z.number().int().min(0).default(0),
});

export function toBoolean(value: unknown): boolean {
  return value === 1 || value === true;
}

export function toFlag(value: unknown): 0 | 1 {
  return value ? 1 : 0;
}

export function parseJsonColumn(value: unknown, fallback: unknown): unknown {
  if (typeof value !== "string") return fallback;
  try {
    return JSON.parse(value);
  } catch {
    return fallback;
  }
}

function nullableText(value: unknown): unknown {
  return value === null || value === undefined ? null : value;
}

const isIdText = (value: unknown): value is string => typeof value === "string" && value.length >= 1 && value.length <= MAX_ID_LENGTH;
const isNullableText = (value: unknown) => value === null || typeof value === "string";

// Rows are read by the thousand (a list, a search), and inside the host's page the
// validators run without compiled checks: the common, plainly valid cases are
// recognised by hand first and give the very values the validators would; anything
// else goes through the validators, which decide and word the failure as before.

function checkRowMeta(row: SqlRow): void {
  const revision = row.sync_revision ?? 0;
  if (
    (row.organization_id === null || row.organization_id === undefined || isIdText(row.organization_id)) &&
    isNullableText(row.deleted_at ?? null) &&
    isNullableText(row.last_synced_at ?? null) &&
    typeof revision === "number" &&
    Number.isSafeInteger(revision) &&
    revision >= 0
  ) {
    return;
  }
  rowMetaSchema.parse({
    organization_id: row.organization_id ?? undefined,
    deleted_at: row.deleted_at ?? null,
    last_synced_at: row.last_synced_at ?? null,
    sync_revision: row.sync_revision ?? 0,
  });
}

// Most notes carry one of a few settings texts: each is read once and handed out as
// a copy (the values are flat), so no caller shares another's record.
const settingsByText = new Map<string, NoteSettings>();
const SETTINGS_TEXTS_KEPT = 64;

function readSettingsColumn(value: unknown): NoteSettings {
  if (typeof value !== "string") return noteSettingsSchema.parse(parseJsonColumn(value, {}));
  let settings = settingsByText.get(value);
  if (!settings) {
    settings = noteSettingsSchema.parse(parseJsonColumn(value, {}));
    if (settingsByText.size >= SETTINGS_TEXTS_KEPT) settingsByText.clear();
    settingsByText.set(value, settings);
  }
  return { ...settings };
}

function noteFields(row: SqlRow) {
  checkRowMeta(row);
  return {
    id: row.id,
    title: repairTitle(row.title),
    content_ciphertext: nullableText(row.content_ciphertext),
    content_iv: nullableText(row.content_iv),
    content_auth_tag: nullableText(row.content_auth_tag),
    content_encryption_version:
      row.content_encryption_version === null || row.content_encryption_version === undefined
        ? null
        : Number(row.content_encryption_version),
    hidden: toBoolean(row.hidden),
    locked: toBoolean(row.locked),
    archived: toBoolean(row.archived),
    pinned: toBoolean(row.pinned),
    folder_id: nullableText(row.folder_id),
    settings: readSettingsColumn(row.settings_json),
    metadata: row.metadata_json === "{}" ? {} : metadataSchema.parse(parseJsonColumn(row.metadata_json, {})),
    created_at: row.created_at,
    updated_at: row.updated_at,
  };
}

export function readNoteRow(row: SqlRow): Note {
  return noteSchema.parse({ ...noteFields(row), content: row.content });
}

export function readNoteSummaryRow(row: SqlRow): NoteSummary {
  const fields = noteFields(row);
  const version = fields.content_encryption_version;
  // settings and metadata were read by their validators above
  if (
    isIdText(fields.id) &&
    fields.title.length >= 1 &&
    fields.title.length <= MAX_TITLE_LENGTH &&
    isNullableText(fields.content_ciphertext) &&
    isNullableText(fields.content_iv) &&
    isNullableText(fields.content_auth_tag) &&
    (version === null || Number.isSafeInteger(version)) &&
    (fields.folder_id === null || isIdText(fields.folder_id)) &&
    typeof fields.created_at === "string" &&
    typeof fields.updated_at === "string"
  ) {
    return fields as NoteSummary;
  }
  return noteSummarySchema.parse(fields);
}

export function readFolderRow(row: SqlRow): Folder {
  checkRowMeta(row);
  return folderSchema.parse({
    id: row.id,
    title: repairTitle(row.title),
    parent_folder_id: typeof row.parent_folder_id === "string" ? row.parent_folder_id : null,
    metadata: parseJsonColumn(row.metadata_json, {}),
    created_at: row.created_at,
    updated_at: row.updated_at,
  });
}

export function readNoteAttachmentRow(row: SqlRow): NoteAttachment {
  checkRowMeta(row);
  return noteAttachmentSchema.parse({
    id: row.id,
    note_id: row.note_id,
    file_name: row.file_name,
    mime_type: row.mime_type,
    size_bytes: Number(row.size_bytes),
    relative_path: row.relative_path,
    checksum_sha256: nullableText(row.checksum_sha256),
    deleted_at: nullableText(row.deleted_at),
    created_at: row.created_at,
    updated_at: row.updated_at,
  });
}

export function readWindowSessionRow(row: SqlRow): WindowSession {
  const base = {
    id: row.id,
    organization_id: row.organization_id,
    kind: row.kind,
    tabs: parseJsonColumn(row.tabs_json, []),
    active_note_id: nullableText(row.active_note_id),
    metadata: metadataSchema.parse(parseJsonColumn(row.metadata_json, {})),
    x_position: nullableText(row.x_position),
    y_position: nullableText(row.y_position),
    width: nullableText(row.width),
    height: nullableText(row.height),
    created_at: row.created_at,
    updated_at: row.updated_at,
  };
  if (row.kind === "focused") {
    return windowSessionSchema.parse({ ...base, always_on_top: toBoolean(row.always_on_top) });
  }
  const sidebars = {
    left_sidebar_collapsed: toBoolean(row.left_sidebar_collapsed),
    right_sidebar_collapsed: toBoolean(row.right_sidebar_collapsed),
    left_sidebar_width: nullableText(row.left_sidebar_width),
    right_sidebar_width: nullableText(row.right_sidebar_width),
  };
  if (row.kind === "folder") {
    return windowSessionSchema.parse({ ...base, ...sidebars, folder_id: row.folder_id });
  }
  return windowSessionSchema.parse({ ...base, ...sidebars });
}

/**
 * Reads every row of a list, leaving out (with a console warning) a row that cannot be
 * brought within the record bounds, so one bad row does not hide the others.
 */
export function readRows<T>(rows: SqlRow[], read: (row: SqlRow) => T, what: string): T[] {
  const records: T[] = [];
  for (const row of rows) {
    try {
      records.push(read(row));
    } catch (error) {
      console.warn(`Failed to read ${what} row`, { id: row.id, error });
    }
  }
  return records;
}
