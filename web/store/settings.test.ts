// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialLocalSettings, type LocalSettings } from "./records";
import {
  getAccountSettingsRecord,
  getDefaultNoteSettingsRecord,
  getLocalSettingsRecord,
  patchLocalSettingsRecord,
  readSettingsGroup,
  setAccountSettingsRecord,
  setDefaultNoteSettingsRecord,
  setLocalSettingsRecord,
} from "./settings-repository";
import { T1, T2 } from "./testing/fixtures";
import { useSqliteHost, type SqliteHost } from "./testing/sqlite-host";

let host: SqliteHost;
const setValue = (type: string, key: string, value: string, organizationId = "") =>
  host.sqlite
    .prepare(
      `INSERT INTO settings (type, key, organization_id, value, updated_at) VALUES (?, ?, ?, ?, ?)
       ON CONFLICT (type, key, organization_id) DO UPDATE SET value = excluded.value`,
    )
    .run(type, key, organizationId, value, T1);

beforeEach(async () => {
  host = await useSqliteHost();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(T1));
});
afterEach(() => {
  vi.useRealTimers();
  host.close();
});

const defaultLocal: LocalSettings = {
  theme: "system",
  autoUpdateEnabled: true,
  noteLock: {
    configured: false,
    passphraseHash: "",
    passphraseSalt: "",
    disclaimerAcknowledged: false,
    version: 1,
    perOrganizationVaultConfigCache: {},
  },
};

const keptLock = { ...defaultLocal.noteLock, passphraseHash: "kept" };

describe("local settings", () => {
  it("a fresh database yields the defaults, auto update on without a row", async () => {
    expect(host.rows("SELECT * FROM settings WHERE key = 'auto_update_enabled'")).toEqual([]);
    expect(await getLocalSettingsRecord()).toEqual(defaultLocal);
    expect(initialLocalSettings).toEqual(defaultLocal);
  });

  it.each([
    ["theme", "not json", { theme: "system" }],
    ["theme", '"purple"', { theme: "system" }],
    ["theme", '"dark"', { theme: "dark" }],
    ["auto_update_enabled", '"yes"', { autoUpdateEnabled: true }],
    ["auto_update_enabled", "false", { autoUpdateEnabled: false }],
    ["note_lock_version", "0", { noteLock: { ...keptLock, version: 1 } }],
    ["note_lock_per_org_vault_config_cache", "[]", { noteLock: { ...keptLock, perOrganizationVaultConfigCache: {} } }],
    ["note_lock_configured", "true", { noteLock: { ...keptLock, configured: true } }],
  ])("a stored %s of %s reads key by key", async (key, value, expected) => {
    setValue("local_settings", "note_lock_passphrase_hash", '"kept"');
    setValue("local_settings", key, value);
    const settings = await getLocalSettingsRecord();
    expect(settings).toMatchObject(expected);
    expect(settings.noteLock.passphraseHash).toBe("kept");
  });

  it("saving writes the eight keys and queues nothing", async () => {
    const settings: LocalSettings = { ...defaultLocal, theme: "dark", autoUpdateEnabled: false };
    expect(await setLocalSettingsRecord(settings)).toEqual(settings);
    expect(host.rows("SELECT key FROM settings WHERE type = 'local_settings' AND updated_at = ?", T1)).toHaveLength(8);
    expect(host.rows("SELECT * FROM sync_operations")).toEqual([]);
    expect(await getLocalSettingsRecord()).toEqual(settings);
  });

  it("a patch writes only its keys, so writers of different keys keep each other's values", async () => {
    vi.setSystemTime(new Date(T2));
    const staleCopy = await getLocalSettingsRecord();
    await patchLocalSettingsRecord({ noteLock: { configured: true, passphraseHash: "h" } });
    const after = await patchLocalSettingsRecord({ theme: staleCopy.theme === "dark" ? "light" : "dark" });
    expect(after).toMatchObject({ theme: "dark", noteLock: { configured: true, passphraseHash: "h", passphraseSalt: "" } });
    expect(host.rows("SELECT key FROM settings WHERE type = 'local_settings' AND updated_at = ? ORDER BY key", T2)).toEqual([
      { key: "note_lock_configured" },
      { key: "note_lock_passphrase_hash" },
      { key: "theme" },
    ]);
    await expect(patchLocalSettingsRecord({ theme: "purple" as never })).rejects.toThrow();
  });
});

describe("account settings", () => {
  it("reads the seeded defaults, saves and reads back, leaving the vault cache alone", async () => {
    setValue("account_settings", "vault_config_cache", '{"a":1}', "org-1");
    expect(await getAccountSettingsRecord()).toEqual({ country: "", language: "en", currency: "USD" });
    await setAccountSettingsRecord({ country: "NO", language: "nb", currency: "NOK" });
    expect(await getAccountSettingsRecord()).toEqual({ country: "NO", language: "nb", currency: "NOK" });
    expect(host.rows("SELECT value FROM settings WHERE key = 'vault_config_cache'")).toEqual([{ value: '{"a":1}' }]);
  });
});

describe("default note settings", () => {
  it("an organisation without rows gets the defaults; the legacy seeds belong to __legacy__", async () => {
    expect(await getDefaultNoteSettingsRecord("org-1")).toEqual({
      pageWidth: "wide",
      showOutline: false,
      showLastEdited: false,
      showToc: false,
    });
    setValue("default_note_settings", "page_width", '"narrow"', "__legacy__");
    expect((await getDefaultNoteSettingsRecord("")).pageWidth).toBe("narrow");
  });

  it("an invalid value of one key reads as that key's default and keeps the others", async () => {
    setValue("default_note_settings", "page_width", '"gigantic"', "org-1");
    setValue("default_note_settings", "show_outline", "true", "org-1");
    setValue("default_note_settings", "show_toc", "garbage", "org-1");
    expect(await getDefaultNoteSettingsRecord("org-1")).toEqual({
      pageWidth: "wide",
      showOutline: true,
      showLastEdited: false,
      showToc: false,
    });
  });

  it("saving queues four setting updates in key order with one time stamp", async () => {
    const settings = { pageWidth: "full" as const, showOutline: true, showLastEdited: false, showToc: true };
    expect(await setDefaultNoteSettingsRecord("org-1", settings)).toEqual(settings);
    const operations = host.rows(
      "SELECT entity_type, entity_id, operation_type, payload_json, updated_at FROM sync_operations ORDER BY created_at, rowid",
    );
    expect(operations.map((operation) => operation.entity_id)).toEqual([
      "default_note_settings:page_width",
      "default_note_settings:show_outline",
      "default_note_settings:show_last_edited",
      "default_note_settings:show_toc",
    ]);
    expect(JSON.parse(operations[0].payload_json as string)).toEqual({
      type: "default_note_settings",
      key: "page_width",
      organization_id: "org-1",
      value: "full",
      updated_at: T1,
    });
    expect(new Set(operations.map((operation) => `${operation.entity_type}/${operation.operation_type}/${operation.updated_at}`))).toEqual(
      new Set([`setting/update/${T1}`]),
    );
    expect(await getDefaultNoteSettingsRecord("org-1")).toEqual(settings);
    expect(host.rows("SELECT DISTINCT updated_at FROM settings WHERE organization_id = 'org-1'")).toEqual([{ updated_at: T1 }]);
  });

  it("readSettingsGroup parses values and gives null for text that does not parse", async () => {
    setValue("default_note_settings", "page_width", "{broken", "org-1");
    setValue("default_note_settings", "show_toc", "true", "org-1");
    expect(await readSettingsGroup("default_note_settings", "org-1")).toEqual({ page_width: null, show_toc: true });
  });
});
