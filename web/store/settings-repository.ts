// Settings rows (table settings): one row per (type, key, organisation) holding JSON
// text. Three records are assembled from them; a key whose value is missing or does
// not fit its field reads as that field's default, so one bad row spoils nothing else.
import { z } from "zod";
import { enqueueSyncOperation } from "./sync-queue";
import { listenEvent } from "@/lib/event";
import { getDatabase, onSettingsWritten, SETTINGS_WRITTEN_EVENT } from "./database";
import {
  accountSettingsSchema,
  defaultNoteSettingsSchema,
  initialAccountSettings,
  initialDefaultNoteSettings,
  initialLocalSettings,
  localSettingsPatchSchema,
  localSettingsSchema,
  noteLockSettingsSchema,
  pageWidths,
  themes,
  noteLockFieldsSchema,
  type AccountSettings,
  type DefaultNoteSettings,
  type LocalSettings,
  type LocalSettingsPatch,
  type NoteLockSettings,
} from "./records";
import { DEVICE_ORGANIZATION_ID, nowIso, resolveOrganizationId } from "./time";

export const settingsTypes = {
  local: "local_settings",
  account: "account_settings",
  defaultNote: "default_note_settings",
} as const;
export type SettingsType = (typeof settingsTypes)[keyof typeof settingsTypes];

export const settingsKeys = {
  local: {
    theme: "theme",
    autoUpdateEnabled: "auto_update_enabled",
    noteLockConfigured: "note_lock_configured",
    noteLockPassphraseHash: "note_lock_passphrase_hash",
    noteLockPassphraseSalt: "note_lock_passphrase_salt",
    noteLockDisclaimerAcknowledged: "note_lock_disclaimer_acknowledged",
    noteLockVersion: "note_lock_version",
    noteLockPerOrgVaultConfigCache: "note_lock_per_org_vault_config_cache",
  },
  account: {
    country: "country",
    language: "language",
    currency: "currency",
    vaultConfigCache: "vault_config_cache",
  },
  defaultNote: {
    pageWidth: "page_width",
    showOutline: "show_outline",
    showLastEdited: "show_last_edited",
    showToc: "show_toc",
  },
} as const;

export type SettingsGroup = Record<string, unknown>;

// Field of NoteLockSettings -> its settings key.
const noteLockKeys: Record<keyof NoteLockSettings, string> = {
  configured: settingsKeys.local.noteLockConfigured,
  passphraseHash: settingsKeys.local.noteLockPassphraseHash,
  passphraseSalt: settingsKeys.local.noteLockPassphraseSalt,
  disclaimerAcknowledged: settingsKeys.local.noteLockDisclaimerAcknowledged,
  version: settingsKeys.local.noteLockVersion,
  perOrganizationVaultConfigCache: settingsKeys.local.noteLockPerOrgVaultConfigCache,
};

const noteLockFieldSchemas: Record<keyof NoteLockSettings, z.ZodType> = noteLockFieldsSchema.shape;

const defaultNoteKeys: Record<keyof DefaultNoteSettings, string> = settingsKeys.defaultNote;
const defaultNoteFieldSchemas: Record<keyof DefaultNoteSettings, z.ZodType> = {
  pageWidth: z.enum(pageWidths),
  showOutline: z.boolean(),
  showLastEdited: z.boolean(),
  showToc: z.boolean(),
};

const accountFieldKeys = ["country", "language", "currency"] as const;

function fieldOrDefault<T>(group: SettingsGroup, key: string, schema: z.ZodType, fallback: T): T {
  const parsed = schema.safeParse(group[key]);
  return parsed.success ? (parsed.data as T) : fallback;
}

/** Every key of a type and organisation with its parsed value (null when it does not parse). */
export async function readSettingsGroup(type: SettingsType, organizationId = DEVICE_ORGANIZATION_ID): Promise<SettingsGroup> {
  const db = await getDatabase();
  const rows = await db.select<{ key: string; value: unknown }>(
    `SELECT key, value FROM settings WHERE type = $1 AND organization_id = $2 ORDER BY key ASC`,
    [type, organizationId],
  );
  const group: SettingsGroup = {};
  for (const row of rows) {
    try {
      group[row.key] = typeof row.value === "string" ? JSON.parse(row.value) : null;
    } catch {
      group[row.key] = null;
    }
  }
  return group;
}

/** Upserts every pair with one time stamp; only value and updated_at change on an existing row. */
export async function writeSettingsGroup(
  type: SettingsType,
  values: SettingsGroup,
  organizationId = DEVICE_ORGANIZATION_ID,
  now: string = nowIso(),
): Promise<void> {
  const db = await getDatabase();
  for (const [key, value] of Object.entries(values)) {
    await db.execute(
      `INSERT INTO settings (type, key, organization_id, value, updated_at) VALUES ($1, $2, $3, $4, $5)
       ON CONFLICT (type, key, organization_id) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at`,
      [type, key, organizationId, JSON.stringify(value ?? null), now],
    );
  }
}

export async function getLocalSettingsRecord(): Promise<LocalSettings> {
  const group = await readSettingsGroup(settingsTypes.local);
  const initialLock = initialLocalSettings.noteLock;
  const noteLock = Object.fromEntries(
    (Object.keys(noteLockKeys) as (keyof NoteLockSettings)[]).map((field) => [
      field,
      fieldOrDefault(group, noteLockKeys[field], noteLockFieldSchemas[field], initialLock[field]),
    ]),
  );
  return localSettingsSchema.parse({
    theme: fieldOrDefault(group, settingsKeys.local.theme, z.enum(themes), initialLocalSettings.theme),
    autoUpdateEnabled: fieldOrDefault(group, settingsKeys.local.autoUpdateEnabled, z.boolean(), true),
    noteLock: noteLockSettingsSchema.parse(noteLock),
  });
}

function localSettingsValues(patch: LocalSettingsPatch): SettingsGroup {
  const values: SettingsGroup = {};
  if (patch.theme !== undefined) values[settingsKeys.local.theme] = patch.theme;
  if (patch.autoUpdateEnabled !== undefined) values[settingsKeys.local.autoUpdateEnabled] = patch.autoUpdateEnabled;
  for (const field of Object.keys(noteLockKeys) as (keyof NoteLockSettings)[]) {
    const value = patch.noteLock?.[field];
    if (value !== undefined) values[noteLockKeys[field]] = value;
  }
  return values;
}

export async function setLocalSettingsRecord(settings: LocalSettings): Promise<LocalSettings> {
  await writeSettingsGroup(settingsTypes.local, localSettingsValues(localSettingsSchema.parse(settings)));
  return settings;
}

/** Writes only the keys the patch gives (a note-lock field counts as its own key) and answers the stored record. */
export async function patchLocalSettingsRecord(patch: LocalSettingsPatch): Promise<LocalSettings> {
  await writeSettingsGroup(settingsTypes.local, localSettingsValues(localSettingsPatchSchema.parse(patch)));
  return getLocalSettingsRecord();
}

export async function getAccountSettingsRecord(): Promise<AccountSettings> {
  const group = await readSettingsGroup(settingsTypes.account);
  return accountSettingsSchema.parse(
    Object.fromEntries(
      accountFieldKeys.map((field) => [
        field,
        fieldOrDefault(group, settingsKeys.account[field], z.string(), initialAccountSettings[field]),
      ]),
    ),
  );
}

export async function setAccountSettingsRecord(settings: AccountSettings): Promise<AccountSettings> {
  const record = accountSettingsSchema.parse(settings);
  await writeSettingsGroup(
    settingsTypes.account,
    Object.fromEntries(accountFieldKeys.map((field) => [settingsKeys.account[field], record[field]])),
  );
  return settings;
}

const defaultNoteFields = ["pageWidth", "showOutline", "showLastEdited", "showToc"] as const;

// Every new note copies its organisation's default note settings, so they are read once
// per organisation and kept until a statement writes the settings table: in this window
// (a save, a sync run's apply) or in another one, which tells every window.
const defaultNoteCache = new Map<string, Promise<DefaultNoteSettings>>();
let hearingOtherWindows: Promise<boolean> | null = null;

function forgetDefaultNoteSettings(): void {
  defaultNoteCache.clear();
}
onSettingsWritten(forgetDefaultNoteSettings);

// Whether the writes of other windows reach this one; nothing is kept until they do.
function otherWindowsHeard(): Promise<boolean> {
  hearingOtherWindows ??= listenEvent(SETTINGS_WRITTEN_EVENT, forgetDefaultNoteSettings).then(
    () => true,
    () => {
      hearingOtherWindows = null;
      return false;
    },
  );
  return hearingOtherWindows;
}

export async function getDefaultNoteSettingsRecord(organizationId: string): Promise<DefaultNoteSettings> {
  const organization = resolveOrganizationId(organizationId);
  let kept = defaultNoteCache.get(organization);
  if (!kept && (await otherWindowsHeard())) {
    kept = defaultNoteCache.get(organization);
    if (!kept) {
      const reading = readDefaultNoteSettings(organization);
      kept = reading;
      defaultNoteCache.set(organization, reading);
      // A failed read is not kept: the next call reads again.
      reading.catch(() => {
        if (defaultNoteCache.get(organization) === reading) defaultNoteCache.delete(organization);
      });
    }
  }
  // A copy: callers may change what they get.
  return { ...(await (kept ?? readDefaultNoteSettings(organization))) };
}

async function readDefaultNoteSettings(organization: string): Promise<DefaultNoteSettings> {
  const group = await readSettingsGroup(settingsTypes.defaultNote, organization);
  return defaultNoteSettingsSchema.parse(
    Object.fromEntries(
      defaultNoteFields.map((field) => [
        field,
        fieldOrDefault(group, defaultNoteKeys[field], defaultNoteFieldSchemas[field], initialDefaultNoteSettings[field]),
      ]),
    ),
  );
}

/** Writes the organisation's default note settings and queues one setting update per key. */
export async function setDefaultNoteSettingsRecord(organizationId: string, settings: DefaultNoteSettings): Promise<DefaultNoteSettings> {
  const organization = resolveOrganizationId(organizationId);
  const record = defaultNoteSettingsSchema.parse(settings);
  const now = nowIso();
  await writeSettingsGroup(
    settingsTypes.defaultNote,
    Object.fromEntries(defaultNoteFields.map((field) => [defaultNoteKeys[field], record[field]])),
    organization,
    now,
  );
  for (const field of defaultNoteFields) {
    const key = defaultNoteKeys[field];
    await enqueueSyncOperation({
      organizationId: organization,
      entityType: "setting",
      entityId: `${settingsTypes.defaultNote}:${key}`,
      operationType: "update",
      updatedAt: now,
      payload: { type: settingsTypes.defaultNote, key, organization_id: organization, value: record[field], updated_at: now },
    });
  }
  return settings;
}
