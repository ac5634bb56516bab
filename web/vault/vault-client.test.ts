// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { NoteLockSettings } from "@/store/records";
import { me, signedIn, startService, type RunningService } from "../../service/test/harness";
import { NoteLockVaultClient, defaultNoteLockSettings, vaultMessages, type VaultClientDeps } from "./vault-client";
import { createVaultDek, createVaultSalt, defaultVaultKdfParams, deriveVaultKek, wrapVaultDek } from "./vault-crypto";
import { VAULT_SETTINGS_REFUSED_TEXT } from "./vault-protocol";
import { FakeVaultService, testVaultKdfParams } from "./testing/fake-vault-host";

const PASSWORD = "correct horse battery staple";
let service: RunningService;
let token: string;
let orgId: string;

beforeAll(async () => {
  service = await startService();
  token = (await signedIn(service.origin, { email: "vault-client@example.org" })).access_token;
  orgId = (await me(service.origin, token)).body.activeOrganizationId as string;
});
afterAll(() => service.stop());

interface Device {
  client: NoteLockVaultClient;
  deps: VaultClientDeps;
  settings: { noteLock: NoteLockSettings };
  unlocked: Map<string, boolean>;
  logs: unknown[][];
  requests: string[];
}

async function device(overrides: Partial<VaultClientDeps> = {}, noteLock: NoteLockSettings = defaultNoteLockSettings()): Promise<Device> {
  const settings = { noteLock: structuredClone(noteLock) };
  const unlocked = new Map<string, boolean>();
  const logs: unknown[][] = [];
  const requests: string[] = [];
  const deps: VaultClientDeps = {
    isOnline: () => true,
    getAccessToken: async () => token,
    renewAccessToken: async () => token,
    fetch: (path, init) => {
      requests.push(`${init.method} ${path}`);
      return fetch(`${service.origin}${path}`, init);
    },
    getLocalSettings: async () => structuredClone(settings),
    saveNoteLock: async (next) => {
      settings.noteLock = structuredClone(next);
      return next;
    },
    native: {
      getStatus: async (org) => ({ unlocked: unlocked.get(org) ?? false }),
      lock: async (org) => (unlocked.set(org, false), { unlocked: false }),
      markUnlocked: async (org) => (unlocked.set(org, true), { unlocked: true }),
      unlockWithDeviceAuth: async () => ({ status: "cancelled" }),
    },
    log: (...args) => void logs.push(args),
    kdfParams: testVaultKdfParams,
    ...overrides,
  };
  const client = new NoteLockVaultClient(` ${orgId} `, deps);
  await client.hydrate();
  return { client, deps, settings, unlocked, logs, requests };
}

let firstDevice: Device;

// Real Argon2id (at the least cost, but one case): room for a busy machine.
describe("setting up and unlocking", { timeout: 30_000 }, () => {
  it("sets up the vault on the service, caches it and unlocks this organisation only", async () => {
    firstDevice = await device();
    expect(firstDevice.client.current).toMatchObject({ isHydratingNoteLocking: false, isVaultConfigured: false, vaultUnlocked: false });
    await expect(firstDevice.client.configureVault("   ")).rejects.toThrow(vaultMessages.passwordRequired);
    expect(await firstDevice.client.configureVault(PASSWORD)).toEqual({ unlocked: true });
    expect(firstDevice.client.current).toMatchObject({
      isVaultConfigured: true,
      vaultUnlocked: true,
      isVaultBusy: false,
      noteLockError: null,
    });
    expect([...firstDevice.unlocked]).toEqual([[orgId, true]]);
    // No fast password verifier is kept on the device.
    expect(firstDevice.settings.noteLock).toMatchObject({ configured: true, passphraseHash: "", passphraseSalt: "" });
    expect(firstDevice.settings.noteLock.perOrganizationVaultConfigCache[orgId]).toMatchObject({ kdfAlgorithm: "argon2id" });
    expect(JSON.stringify(firstDevice.logs)).not.toContain(PASSWORD);
  });

  it("a second device finds the existing vault when setting up, then unlocks with the same password", async () => {
    const second = await device();
    await expect(second.client.configureVault(PASSWORD)).rejects.toThrow(vaultMessages.alreadyExistsUnlock);
    expect(second.client.current.isVaultConfigured).toBe(true);
    expect(await second.client.unlockVault(PASSWORD)).toEqual({ unlocked: true });
  });

  it("a wrong password says so and leaves the vault locked", async () => {
    const other = await device();
    await expect(other.client.unlockVault("wrong password")).rejects.toThrow(vaultMessages.incorrectPassword);
    expect(other.client.current).toMatchObject({ vaultUnlocked: false, noteLockError: vaultMessages.incorrectPassword });
    expect(JSON.stringify(other.logs)).not.toContain("wrong password");
  });

  it("offline: unlocks from the cache without a request, and without a cache says the vault is not configured here", async () => {
    const cached = await device({ isOnline: () => false }, firstDevice.settings.noteLock);
    expect(await cached.client.unlockVault(PASSWORD)).toEqual({ unlocked: true });
    const bare = await device({ isOnline: () => false });
    await expect(bare.client.unlockVault(PASSWORD)).rejects.toThrow(vaultMessages.notConfiguredForOrganization);
    expect([...cached.requests, ...bare.requests]).toEqual([]);
    await expect(bare.client.configureVault(PASSWORD)).rejects.toThrow(vaultMessages.syncRequired);
  });

  it("an outdated cached configuration is replaced by the service's before an online unlock", async () => {
    // This device still holds a vault made with an old password; the service has the current one.
    const current = firstDevice.settings.noteLock.perOrganizationVaultConfigCache[orgId] as Record<string, unknown>;
    const salt = createVaultSalt();
    const kek = await deriveVaultKek({ passphrase: "the old password", salt, kdfParams: current.kdfParams as never });
    const old = await wrapVaultDek({ kek, dek: createVaultDek() });
    const stale = structuredClone(firstDevice.settings.noteLock);
    stale.perOrganizationVaultConfigCache[orgId] = { ...current, salt, wrappedDek: old.wrappedDek, wrappedDekIv: old.iv };
    const outdated = await device({}, stale);
    expect(await outdated.client.unlockVault(PASSWORD)).toEqual({ unlocked: true });
    expect(outdated.settings.noteLock.perOrganizationVaultConfigCache[orgId]).toEqual(current);
    expect(outdated.requests).toEqual([`GET /api/native/vault/config?orgId=${encodeURIComponent(orgId)}`]);
  });

  it("a failing service falls back to the cache with a warning", async () => {
    const failing = await device(
      { fetch: async () => new Response(JSON.stringify({ error: "server_error" }), { status: 500 }) },
      firstDevice.settings.noteLock,
    );
    expect(await failing.client.unlockVault(PASSWORD)).toEqual({ unlocked: true });
    expect(failing.logs.some((entry) => entry[2] === "unlock_fallback_local_cache")).toBe(true);
  });

  it.each([
    ["a 404", async () => new Response(JSON.stringify({ error: "not_found" }), { status: 404 }), vaultMessages.notConfigured],
    [
      "an unreachable service",
      async (): Promise<Response> => Promise.reject(new TypeError("fetch failed")),
      vaultMessages.remoteUnavailable,
    ],
  ])("without a cache, %s gives its text", async (_, fetchStub, text) => {
    const bare = await device({ fetch: fetchStub });
    await expect(bare.client.unlockVault(PASSWORD)).rejects.toThrow(text);
  });

  it("a configuration from the service with costs past the limits is refused in words, even with a cache", async () => {
    const good = firstDevice.settings.noteLock.perOrganizationVaultConfigCache[orgId] as Record<string, unknown>;
    const hostile = {
      ...good,
      organizationId: orgId,
      rotatedAt: null,
      kdfParams: { memoryKiB: 1024 * 1024, iterations: 10, parallelism: 16 },
    };
    const served = async () => new Response(JSON.stringify(hostile), { status: 200 });
    for (const noteLock of [defaultNoteLockSettings(), firstDevice.settings.noteLock]) {
      const target = await device({ fetch: served }, noteLock);
      await expect(target.client.unlockVault(PASSWORD)).rejects.toThrow(VAULT_SETTINGS_REFUSED_TEXT);
      expect(target.client.current.noteLockError).toBe(VAULT_SETTINGS_REFUSED_TEXT);
      expect(target.unlocked.get(orgId)).toBeUndefined();
      // Nothing of it reached this device's settings.
      expect(target.settings.noteLock).toEqual(noteLock);
    }
  });

  // Every other case here sets vaults up at the least cost; the program does not.
  it("without a cost of its own, a client sets a vault up with the shipped Argon2id cost", async () => {
    expect(defaultVaultKdfParams()).toEqual({ memoryKiB: 65536, iterations: 3, parallelism: 1 });
    const fakeService = new FakeVaultService();
    const shipped = await device({ fetch: fakeService.fetch, kdfParams: undefined });
    expect(await shipped.client.configureVault(PASSWORD)).toEqual({ unlocked: true });
    expect(fakeService.configs.get(orgId)).toMatchObject({ kdfAlgorithm: "argon2id", kdfParams: defaultVaultKdfParams() });
  });

  it("renews a refused access token once", async () => {
    const renew = vi.fn(async () => token);
    const stale = await device({ getAccessToken: async () => "expired-token", renewAccessToken: renew }, firstDevice.settings.noteLock);
    expect(await stale.client.unlockVault(PASSWORD)).toEqual({ unlocked: true });
    expect(renew).toHaveBeenCalledTimes(1);
  });
});

describe("lock and device unlock", { timeout: 30_000 }, () => {
  it("locks, and a lock that fails shows the vault locked", async () => {
    const d = await device({}, firstDevice.settings.noteLock);
    await d.client.unlockVault(PASSWORD);
    expect(await d.client.lockVault()).toEqual({ unlocked: false });
    d.deps.native.lock = async () => Promise.reject("native refusal");
    await expect(d.client.lockVault()).rejects.toThrow(vaultMessages.lockFailed);
    expect(d.client.current.vaultUnlocked).toBe(false);
  });

  it("only follows status events of its own organisation", async () => {
    const d = await device();
    d.client.applyStatusEvent({ organizationId: "org-else", unlocked: true });
    expect(d.client.current.vaultUnlocked).toBe(false);
    d.client.applyStatusEvent({ organizationId: orgId, unlocked: true });
    expect(d.client.current.vaultUnlocked).toBe(true);
  });

  it.each([
    [{ status: "unlocked" }, { status: "unlocked" }, null],
    [{ status: "cancelled" }, { status: "cancelled" }, null],
    [{ status: "unsupported" }, { status: "unsupported" }, vaultMessages.deviceUnsupported],
    [{ status: "failed", message: "Not authorised." }, { status: "failed", message: "Not authorised." }, "Not authorised."],
    [{ status: "failed" }, { status: "failed", message: vaultMessages.deviceFailed }, vaultMessages.deviceFailed],
  ])("device unlock answer %j", async (answer, outcome, error) => {
    const d = await device({}, firstDevice.settings.noteLock);
    d.deps.native.unlockWithDeviceAuth = async () => answer;
    expect(await d.client.unlockVaultWithDeviceAuth()).toEqual(outcome);
    expect(d.client.current.noteLockError).toBe(error);
  });

  it("device unlock without a cached vault asks for a password set-up and prompts nothing", async () => {
    const prompt = vi.fn();
    const d = await device();
    d.deps.native.unlockWithDeviceAuth = prompt;
    expect(await d.client.unlockVaultWithDeviceAuth()).toEqual({ status: "requires_password_setup" });
    expect(prompt).not.toHaveBeenCalled();
  });
});
