// The records the store hands out and takes in, with their validators.
// Records keep the snake_case names of their table columns, except the
// settings records, which are camelCase and stored one key per settings row.
import { z } from "zod";

export const MAX_ID_LENGTH = 255;
export const MAX_TITLE_LENGTH = 255;
export const UNTITLED = "Untitled";

/**
 * A text of `min` to `max` characters, counted as UTF-16 code units the way the records'
 * bounds are stated (zod's own `.max()` counts code points, so an emoji would count 1
 * instead of 2).
 */
export function boundedText(min: number, max: number) {
  return z
    .string()
    .refine((text) => text.length >= min, { message: `Too short: at least ${min} characters.` })
    .refine((text) => text.length <= max, { message: `Too long: at most ${max} characters.` });
}

export const idSchema = boundedText(1, MAX_ID_LENGTH);
export const timestampSchema = z.string();
export const metadataSchema = z.record(z.string(), z.unknown());
export const titleSchema = boundedText(1, MAX_TITLE_LENGTH);

export const pageWidths = ["narrow", "wide", "full"] as const;
export type PageWidth = (typeof pageWidths)[number];

export const noteSettingsSchema = z.object({
  pageWidth: z.enum(pageWidths).default("wide"),
  showOutline: z.boolean().default(false),
  showLastEdited: z.boolean().default(false),
  showToc: z.boolean().nullable().optional(),
});
export type NoteSettings = z.infer<typeof noteSettingsSchema>;

export const defaultNoteSettingsSchema = z.object({
  pageWidth: z.enum(pageWidths).default("wide"),
  showOutline: z.boolean().default(false),
  showLastEdited: z.boolean().default(false),
  showToc: z.boolean().default(false),
});
export type DefaultNoteSettings = z.infer<typeof defaultNoteSettingsSchema>;

const noteSummaryShape = {
  id: idSchema,
  title: titleSchema,
  content_ciphertext: z.string().nullable().optional(),
  content_iv: z.string().nullable().optional(),
  content_auth_tag: z.string().nullable().optional(),
  content_encryption_version: z.number().int().nullable().optional(),
  hidden: z.boolean(),
  locked: z.boolean(),
  archived: z.boolean(),
  pinned: z.boolean(),
  folder_id: idSchema.nullable(),
  settings: noteSettingsSchema,
  metadata: metadataSchema,
  created_at: timestampSchema,
  updated_at: timestampSchema,
};

export const noteSummarySchema = z.object(noteSummaryShape);
export type NoteSummary = z.infer<typeof noteSummarySchema>;

export const noteSchema = z.object({ ...noteSummaryShape, content: z.string() });
export type Note = z.infer<typeof noteSchema>;

export const folderSchema = z.object({
  id: idSchema,
  title: titleSchema,
  parent_folder_id: idSchema.nullable(),
  metadata: metadataSchema,
  created_at: timestampSchema,
  updated_at: timestampSchema,
});
export type Folder = z.infer<typeof folderSchema>;

export const noteAttachmentSchema = z.object({
  id: idSchema,
  note_id: idSchema,
  file_name: boundedText(1, 1024),
  mime_type: boundedText(1, 255),
  size_bytes: z.number().int().min(0),
  relative_path: boundedText(1, 2048),
  checksum_sha256: z.string().nullable(),
  deleted_at: timestampSchema.nullable().optional(),
  created_at: timestampSchema,
  updated_at: timestampSchema,
});
export type NoteAttachment = z.infer<typeof noteAttachmentSchema>;

export const windowSessionKinds = ["main", "folder", "focused"] as const;
export type WindowSessionKind = (typeof windowSessionKinds)[number];

const optionalInteger = z.number().int().nullable().default(null);
const windowSessionBase = {
  id: idSchema,
  organization_id: idSchema,
  tabs: z.array(idSchema).default([]),
  active_note_id: idSchema.nullable().default(null),
  metadata: metadataSchema.default({}),
  x_position: optionalInteger,
  y_position: optionalInteger,
  width: optionalInteger,
  height: optionalInteger,
  created_at: timestampSchema,
  updated_at: timestampSchema,
};
const sidebarFields = {
  left_sidebar_collapsed: z.boolean().default(false),
  right_sidebar_collapsed: z.boolean().default(false),
  left_sidebar_width: optionalInteger,
  right_sidebar_width: optionalInteger,
};

export const mainWindowSessionSchema = z.object({ ...windowSessionBase, ...sidebarFields, kind: z.literal("main") });
export const folderWindowSessionSchema = z.object({
  ...windowSessionBase,
  ...sidebarFields,
  kind: z.literal("folder"),
  folder_id: idSchema,
});
export const focusedWindowSessionSchema = z.object({
  ...windowSessionBase,
  kind: z.literal("focused"),
  always_on_top: z.boolean().default(false),
});
export const windowSessionSchema = z.discriminatedUnion("kind", [
  mainWindowSessionSchema,
  folderWindowSessionSchema,
  focusedWindowSessionSchema,
]);
export type WindowSession = z.infer<typeof windowSessionSchema>;

// The vault's stored configuration is owned by the vault; the store keeps it as given.
export const vaultConfigSchema = z.record(z.string(), z.unknown());
export type VaultConfig = z.infer<typeof vaultConfigSchema>;

/** Each note-lock field as stored, without its default. */
export const noteLockFieldsSchema = z.object({
  configured: z.boolean(),
  passphraseHash: z.string(),
  passphraseSalt: z.string(),
  disclaimerAcknowledged: z.boolean(),
  version: z.number().int().min(1),
  perOrganizationVaultConfigCache: z.record(z.string(), vaultConfigSchema),
});

const noteLockFields = noteLockFieldsSchema.shape;
export const noteLockSettingsSchema = z.object({
  configured: noteLockFields.configured.default(false),
  passphraseHash: noteLockFields.passphraseHash.default(""),
  passphraseSalt: noteLockFields.passphraseSalt.default(""),
  disclaimerAcknowledged: noteLockFields.disclaimerAcknowledged.default(false),
  version: noteLockFields.version.default(1),
  perOrganizationVaultConfigCache: noteLockFields.perOrganizationVaultConfigCache.default({}),
});
export type NoteLockSettings = z.infer<typeof noteLockSettingsSchema>;

export const themes = ["system", "light", "dark"] as const;
export type Theme = (typeof themes)[number];

export const localSettingsSchema = z.object({
  theme: z.enum(themes),
  autoUpdateEnabled: z.boolean().default(true),
  noteLock: noteLockSettingsSchema.default(() => noteLockSettingsSchema.parse({})),
});
export type LocalSettings = z.infer<typeof localSettingsSchema>;
export type LocalSettingsPatch = {
  theme?: Theme;
  autoUpdateEnabled?: boolean;
  noteLock?: Partial<NoteLockSettings>;
};
export const localSettingsPatchSchema = z.object({
  theme: z.enum(themes).optional(),
  autoUpdateEnabled: z.boolean().optional(),
  noteLock: noteLockFieldsSchema.partial().optional(),
});

export const accountSettingsSchema = z.object({
  country: z.string(),
  language: z.string(),
  currency: z.string(),
});
export type AccountSettings = z.infer<typeof accountSettingsSchema>;

export const initialLocalSettings: LocalSettings = localSettingsSchema.parse({
  theme: "system",
  autoUpdateEnabled: true,
  noteLock: { configured: false, passphraseHash: "", passphraseSalt: "", disclaimerAcknowledged: false, version: 1 },
});
export const initialAccountSettings: AccountSettings = { country: "", language: "en", currency: "USD" };
export const initialDefaultNoteSettings: DefaultNoteSettings = {
  pageWidth: "wide",
  showOutline: false,
  showLastEdited: false,
  showToc: false,
};

/**
 * Cuts a text to at most `max` UTF-16 code units without splitting a surrogate pair
 * (a pair that would be cut in half is left out whole).
 */
export function truncateOnCodePoint(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

/** A title brought within the record's bounds: blank becomes "Untitled", long ones are cut. */
export function repairTitle(title: unknown): string {
  if (typeof title !== "string" || title.length === 0) return UNTITLED;
  return truncateOnCodePoint(title, MAX_TITLE_LENGTH);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** Structural equality of JSON-like values. */
export function deepEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (a === null || b === null || typeof a !== typeof b) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, index) => deepEqual(item, b[index]));
  }
  if (isPlainObject(a) && isPlainObject(b)) {
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length) return false;
    return keys.every((key) => Object.prototype.hasOwnProperty.call(b, key) && deepEqual(a[key], b[key]));
  }
  return false;
}

type SummaryLike = Pick<NoteSummary, "id" | "title" | "hidden" | "locked" | "archived" | "pinned">;

export function noteSummaryEquals(a: SummaryLike, b: SummaryLike): boolean {
  return (
    a.id === b.id &&
    a.title === b.title &&
    a.hidden === b.hidden &&
    a.locked === b.locked &&
    a.archived === b.archived &&
    a.pinned === b.pinned
  );
}

type NoteLike = SummaryLike & Partial<Pick<NoteSummary, "folder_id" | "created_at" | "metadata" | "settings">>;

export function noteEquals(a: NoteLike, b: NoteLike): boolean {
  return (
    noteSummaryEquals(a, b) &&
    (a.folder_id ?? null) === (b.folder_id ?? null) &&
    (a.created_at ?? null) === (b.created_at ?? null) &&
    deepEqual(a.metadata ?? null, b.metadata ?? null) &&
    deepEqual(a.settings ?? null, b.settings ?? null)
  );
}

const pageWidthClasses: Record<PageWidth, string> = {
  narrow: "max-w-[42rem]",
  wide: "max-w-[48rem]",
  full: "max-w-none",
};

/** The class giving the note page its maximum width; anything unknown is "wide". */
export function pageWidthClass(pageWidth?: string | null): string {
  const key = pageWidth ?? "";
  return Object.hasOwn(pageWidthClasses, key) ? pageWidthClasses[key as PageWidth] : pageWidthClasses.wide;
}
