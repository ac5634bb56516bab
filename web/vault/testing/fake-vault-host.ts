// A stand-in for the web service's vault endpoint and the host's vault flag,
// shared by the vault's interface tests. The service keeps one configuration
// per organisation and refuses a second with 409, as the real one does.
import type { NoteLockSettings } from "@/store/records";
import { defaultNoteLockSettings, type VaultClientDeps } from "../vault-client";
import type { VaultHostDeps, VaultStatusEvent } from "../vault-host";
import type { VaultKdfParams } from "../vault-protocol";

/**
 * The least Argon2id cost a vault may be stored with: the interface and client
 * tests set vaults up with it (the crypto tests keep the shipped cost).
 */
export const testVaultKdfParams: VaultKdfParams = { memoryKiB: 1024, iterations: 1, parallelism: 1 };

export class FakeVaultService {
  readonly configs = new Map<string, unknown>();
  readonly requests: { method: string; orgId: string; body?: string }[] = [];

  fetch = async (path: string, init: RequestInit): Promise<Response> => {
    const url = new URL(path, "http://127.0.0.1");
    const orgId = url.searchParams.get("orgId") ?? "";
    const method = init.method ?? "GET";
    this.requests.push({ method, orgId, body: typeof init.body === "string" ? init.body : undefined });
    const reply = (status: number, body: unknown) =>
      new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
    if (method === "GET") return reply(200, this.configs.get(orgId) ?? null);
    if (this.configs.has(orgId)) return reply(409, { error: "conflict", error_description: "The vault already exists." });
    const config = { ...(JSON.parse(String(init.body)) as object), organizationId: orgId, rotatedAt: null };
    this.configs.set(orgId, config);
    return reply(201, config);
  };
}

/** One device: its settings record, the host's flags and the windows' listeners. */
export class FakeVaultDevice {
  noteLock: NoteLockSettings = defaultNoteLockSettings();
  readonly flags = new Map<string, boolean>();
  readonly listeners = new Set<(event: VaultStatusEvent) => void>();
  readonly logs: unknown[][] = [];
  online = true;
  deviceCapable = false;
  deviceAnswer: { status: string; message?: string } = { status: "cancelled" };

  constructor(readonly service: FakeVaultService) {}

  emit(event: VaultStatusEvent): void {
    for (const listener of [...this.listeners]) listener(event);
  }

  private change(orgId: string, unlocked: boolean) {
    this.flags.set(orgId, unlocked);
    this.emit({ orgId, unlocked });
    return { unlocked };
  }

  readonly native: VaultClientDeps["native"] = {
    getStatus: async (orgId) => ({ unlocked: this.flags.get(orgId) ?? false }),
    lock: async (orgId) => this.change(orgId, false),
    markUnlocked: async (orgId) => this.change(orgId, true),
    unlockWithDeviceAuth: async (orgId) => {
      if (this.deviceAnswer.status === "unlocked") this.change(orgId, true);
      return this.deviceAnswer;
    },
  };

  readonly deps: VaultHostDeps = {
    isOnline: () => this.online,
    getAccessToken: async () => "access-token",
    renewAccessToken: async () => "access-token",
    fetch: (path, init) => this.service.fetch(path, init),
    getLocalSettings: async () => ({ noteLock: structuredClone(this.noteLock) }),
    saveNoteLock: async (next) => {
      this.noteLock = structuredClone(next);
      return structuredClone(next);
    },
    native: this.native,
    log: (...entry) => void this.logs.push(entry),
    kdfParams: testVaultKdfParams,
    onStatusChanged: (handler) => {
      this.listeners.add(handler);
      return () => this.listeners.delete(handler);
    },
    deviceUnlockAvailable: async () => this.deviceCapable,
  };
}
