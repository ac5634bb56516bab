// The window's vault client: whether the organisation has a vault, the window's
// copy of the native unlocked flag, and the four vault operations (set up,
// unlock with the password, lock, unlock as the device's owner). The vault's
// configuration lives on the web service and in this device's settings; the
// password, the key it derives and the data key exist only while one operation
// runs and are never logged, sent or stored.
//
// What the vault is: a privacy lock over this device's windows. Locked notes are
// hidden and refused for editing while the vault is locked; their stored text is
// not encrypted by it.
import type { NoteLockSettings } from "@/store/records";
import { createVaultDek, createVaultSalt, defaultVaultKdfParams, deriveVaultKek, unwrapVaultDek, wrapVaultDek } from "./vault-crypto";
import {
  organizationVaultConfigSchema,
  parseVaultConfig,
  vaultConfigSchema,
  VaultSettingsRefused,
  type OrganizationVaultConfig,
  type VaultConfig,
  type VaultKdfParams,
} from "./vault-protocol";

export const vaultMessages = {
  alreadyExistsUnlock: "Vault already exists, please unlock with existing password.",
  notConfigured: "Vault is not configured.",
  notConfiguredForOrganization: "Vault is not configured for this organization.",
  syncRequired: "You must be online to set a workspace vault password.",
  remoteUnavailable:
    "Unable to load your organization vault config and no local cache is available yet. Connect to the internet and try again.",
  syncSessionExpired: "Your session expired. Sign in again to sync your organization vault.",
  syncAccessDenied: "You do not have access to this organization vault.",
  syncEndpointUnavailable: "Organization vault endpoint is unavailable. Please try again shortly.",
  unlockSessionExpired: "Your session expired. Sign in again to unlock this organization vault.",
  unlockAccessDenied: "You do not have access to this organization vault.",
  passwordRequired: "Password is required.",
  loadFailed: "Failed to load note lock settings.",
  configureFailed: "Failed to configure note locking.",
  unlockFailed: "Failed to unlock vault.",
  lockFailed: "Failed to lock vault.",
  deviceUnsupported: "Device unlock is not available in this runtime.",
  deviceFailed: "Device authentication failed.",
  incorrectPassword: "Incorrect vault password.",
} as const;

export const VAULT_CONFIG_PATH = "/api/native/vault/config";

export class VaultApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code: string | undefined,
    readonly operation: "get" | "create",
  ) {
    super(message);
    this.name = "VaultApiError";
  }
}

export interface VaultStatus {
  unlocked: boolean;
}

export type DeviceUnlockOutcome =
  { status: "unlocked" | "cancelled" | "unsupported" | "requires_password_setup" } | { status: "failed"; message: string };

export interface VaultClientDeps {
  isOnline(): boolean;
  getAccessToken(): Promise<string>;
  /** Renews the session after a refused access token; answers the new token. */
  renewAccessToken(): Promise<string>;
  /** A plain request to the web service (path and query resolved against its origin). */
  fetch(path: string, init: RequestInit): Promise<Response>;
  getLocalSettings(): Promise<{ noteLock: NoteLockSettings }>;
  saveNoteLock(noteLock: NoteLockSettings): Promise<NoteLockSettings>;
  native: {
    getStatus(organizationId: string): Promise<VaultStatus>;
    lock(organizationId: string): Promise<VaultStatus>;
    markUnlocked(organizationId: string): Promise<VaultStatus>;
    unlockWithDeviceAuth(organizationId: string): Promise<{ status: string; message?: string }>;
  };
  log?: (level: "info" | "warn" | "error", scope: string, event: string, data: Record<string, unknown>) => void;
  /**
   * The Argon2id cost of a vault set up here; the shipped default when absent.
   * Tests of the interface and the client pass a tiny cost (unlocking always
   * uses the cost stored with the vault).
   */
  kdfParams?: VaultKdfParams;
}

export interface VaultClientState {
  noteLockSettings: NoteLockSettings;
  isVaultConfigured: boolean;
  vaultUnlocked: boolean;
  isHydratingNoteLocking: boolean;
  isVaultBusy: boolean;
  noteLockError: string | null;
}

export const defaultNoteLockSettings = (): NoteLockSettings => ({
  configured: false,
  passphraseHash: "",
  passphraseSalt: "",
  disclaimerAcknowledged: false,
  version: 1,
  perOrganizationVaultConfigCache: {},
});

/** A client's state before its first load: not configured, locked, loading. */
export const initialVaultClientState = (): VaultClientState => ({
  noteLockSettings: defaultNoteLockSettings(),
  isVaultConfigured: false,
  vaultUnlocked: false,
  isHydratingNoteLocking: true,
  isVaultBusy: false,
  noteLockError: null,
});

const defaultLog: NonNullable<VaultClientDeps["log"]> = (level, scope, event, data) => console[level](`[${scope}] ${event}`, data);

function vaultFields(config: VaultConfig): VaultConfig {
  return parseVaultConfig(vaultConfigSchema, config);
}

const messageOf = (reason: unknown, fallback: string) =>
  reason instanceof Error && reason.message.trim() !== "" ? reason.message : fallback;

export class NoteLockVaultClient {
  readonly organizationId: string;
  private state: VaultClientState;
  private readonly listeners = new Set<(state: VaultClientState) => void>();
  private disposed = false;
  private readonly log: NonNullable<VaultClientDeps["log"]>;

  constructor(
    organizationId: string,
    private readonly deps: VaultClientDeps,
  ) {
    this.organizationId = organizationId.trim();
    this.log = deps.log ?? defaultLog;
    this.state = initialVaultClientState();
  }

  get current(): VaultClientState {
    return this.state;
  }

  subscribe(listener: (state: VaultClientState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<VaultClientState>): void {
    if (this.disposed) return;
    const next = { ...this.state, ...patch };
    next.isVaultConfigured = this.cachedConfig(next.noteLockSettings) !== null;
    this.state = next;
    for (const listener of this.listeners) listener(next);
  }

  private cachedConfig(settings: NoteLockSettings = this.state.noteLockSettings): VaultConfig | null {
    const cached = vaultConfigSchema.safeParse(settings.perOrganizationVaultConfigCache[this.organizationId]);
    return cached.success ? cached.data : null;
  }

  async hydrate(): Promise<void> {
    this.set({ isHydratingNoteLocking: true });
    try {
      const [settings, status] = await Promise.all([this.deps.getLocalSettings(), this.deps.native.getStatus(this.organizationId)]);
      this.set({ noteLockSettings: settings.noteLock, vaultUnlocked: status.unlocked, noteLockError: null });
    } catch (error) {
      this.set({ noteLockError: messageOf(error, vaultMessages.loadFailed) });
    } finally {
      this.set({ isHydratingNoteLocking: false });
    }
  }

  /**
   * Reads whether the organisation has a vault again: this device's settings and, when
   * online and nothing is known here, the web service (another device may have set the
   * vault up since this client loaded). A failure leaves what was known.
   */
  async refreshConfiguration(): Promise<boolean> {
    try {
      this.set({ noteLockSettings: (await this.deps.getLocalSettings()).noteLock });
      if (!this.state.isVaultConfigured && this.deps.isOnline()) {
        const remote = await this.fetchOrganizationVaultConfig();
        if (remote) await this.cache(remote);
      }
    } catch (error) {
      this.log("warn", "vault-sync", "refresh_failed", { organizationId: this.organizationId, error: messageOf(error, "refresh_failed") });
    }
    return this.state.isVaultConfigured;
  }

  /** The native flag changed (from any window); only this organisation's change applies. */
  applyStatusEvent(payload: { organizationId?: string; unlocked?: boolean }): void {
    if (payload.organizationId !== undefined && payload.organizationId !== this.organizationId) return;
    if (typeof payload.unlocked === "boolean") this.set({ vaultUnlocked: payload.unlocked });
  }

  dispose(): void {
    this.disposed = true;
    this.listeners.clear();
  }

  // ---- the web service ------------------------------------------------------

  async vaultApiRequest(method: "GET" | "POST", body?: VaultConfig): Promise<Response> {
    const path = `${VAULT_CONFIG_PATH}?${new URLSearchParams({ orgId: this.organizationId })}`;
    const send = (token: string) =>
      this.deps.fetch(path, {
        method,
        headers: { authorization: `Bearer ${token}`, ...(body ? { "content-type": "application/json" } : {}) },
        ...(body ? { body: JSON.stringify(body) } : {}),
      });
    const response = await send(await this.deps.getAccessToken());
    if (response.status !== 401) return response;
    this.log("warn", "vault-remote", "remote_request_retry_after_401", {
      operation: method,
      organizationId: this.organizationId,
      route: VAULT_CONFIG_PATH,
    });
    return send(await this.deps.renewAccessToken());
  }

  private async readReply(response: Response, operation: "get" | "create", fallback: string): Promise<unknown> {
    const body = (await response.json()) as unknown;
    if (!response.ok) {
      const record = (body ?? {}) as { error?: unknown; error_description?: unknown };
      const description =
        typeof record.error_description === "string" && record.error_description.trim() !== "" ? record.error_description : fallback;
      throw new VaultApiError(description, response.status, typeof record.error === "string" ? record.error : undefined, operation);
    }
    return body;
  }

  async fetchOrganizationVaultConfig(): Promise<OrganizationVaultConfig | null> {
    this.log("info", "vault-remote", "remote_get_start", { organizationId: this.organizationId });
    const body = await this.readReply(await this.vaultApiRequest("GET"), "get", "Unable to fetch vault configuration.");
    this.log("info", "vault-remote", "remote_get_success", { organizationId: this.organizationId, hasConfig: body !== null });
    return body === null ? null : parseVaultConfig(organizationVaultConfigSchema, body);
  }

  async createOrganizationVaultConfig(payload: VaultConfig): Promise<OrganizationVaultConfig> {
    const checked = vaultFields(payload);
    this.log("info", "vault-remote", "remote_create_start", { organizationId: this.organizationId });
    const body = await this.readReply(await this.vaultApiRequest("POST", checked), "create", "Unable to create vault configuration.");
    this.log("info", "vault-remote", "remote_create_success", { organizationId: this.organizationId });
    return parseVaultConfig(organizationVaultConfigSchema, body);
  }

  /** Keeps a configuration that came from the service in this device's settings. */
  private async cache(config: OrganizationVaultConfig): Promise<void> {
    const fresh = (await this.deps.getLocalSettings()).noteLock;
    const noteLock: NoteLockSettings = {
      ...fresh,
      configured: true,
      disclaimerAcknowledged: true,
      version: fresh.version || 1,
      perOrganizationVaultConfigCache: { ...fresh.perOrganizationVaultConfigCache, [config.organizationId]: vaultFields(config) },
    };
    this.set({ noteLockSettings: await this.deps.saveNoteLock(noteLock) });
  }

  private syncFailureText(error: unknown): string {
    if (error instanceof VaultSettingsRefused) return error.message;
    if (!this.deps.isOnline()) return vaultMessages.syncRequired;
    if (error instanceof VaultApiError) {
      if (error.status === 401) return vaultMessages.syncSessionExpired;
      if (error.status === 403) return vaultMessages.syncAccessDenied;
      if (error.status === 404) return vaultMessages.syncEndpointUnavailable;
    }
    return vaultMessages.syncRequired;
  }

  private unlockFailureText(error: unknown): string {
    if (error instanceof VaultSettingsRefused) return error.message;
    if (!this.deps.isOnline()) return vaultMessages.remoteUnavailable;
    if (error instanceof VaultApiError) {
      if (error.status === 401) return vaultMessages.unlockSessionExpired;
      if (error.status === 403) return vaultMessages.unlockAccessDenied;
      if (error.status === 404) return vaultMessages.notConfigured;
    }
    return vaultMessages.remoteUnavailable;
  }

  // ---- operations -------------------------------------------------------------

  /**
   * Sets up the organisation's vault. The caller has had the password typed twice.
   * No fast verifier of the password is kept on the device: only the wrapped key
   * (stretched with Argon2id) can prove a password.
   */
  async configureVault(password: string): Promise<VaultStatus> {
    const trimmed = password.trim();
    if (trimmed === "") throw new Error(vaultMessages.passwordRequired);
    this.set({ isVaultBusy: true });
    const organizationId = this.organizationId;
    try {
      // The service is the only store of a new vault: nothing to do offline.
      if (!this.deps.isOnline()) throw new Error(vaultMessages.syncRequired);
      const kdfParams = this.deps.kdfParams ?? defaultVaultKdfParams();
      const salt = createVaultSalt();
      const kek = await deriveVaultKek({ passphrase: trimmed, salt, kdfParams });
      const { wrappedDek, iv } = await wrapVaultDek({ kek, dek: createVaultDek() });
      this.log("info", "vault-sync", "configure_start", { organizationId, source: "remote" });

      let existing: OrganizationVaultConfig | null;
      try {
        existing = await this.fetchOrganizationVaultConfig();
      } catch (error) {
        if (error instanceof VaultApiError)
          this.log("warn", "vault-sync", "configure_preflight_failed", {
            organizationId,
            status: error.status,
            code: error.code,
            operation: error.operation,
          });
        throw new Error(this.syncFailureText(error), { cause: error });
      }
      if (existing) {
        await this.cache(existing);
        this.log("warn", "vault-sync", "configure_conflict_preflight_existing_remote", { organizationId });
        throw new Error(vaultMessages.alreadyExistsUnlock);
      }

      let created: OrganizationVaultConfig;
      try {
        created = await this.createOrganizationVaultConfig({
          kdfAlgorithm: "argon2id",
          kdfParams,
          salt,
          wrappedDek,
          wrappedDekIv: iv,
          dekVersion: 1,
          vaultVersion: 1,
        });
        this.log("info", "vault-sync", "configure_remote_create_success", { organizationId });
      } catch (error) {
        if (error instanceof VaultApiError && error.status === 409) {
          this.log("warn", "vault-sync", "configure_conflict_create_409", { organizationId });
          let other: OrganizationVaultConfig | null;
          try {
            other = await this.fetchOrganizationVaultConfig();
          } catch (fetchError) {
            throw new Error(this.syncFailureText(fetchError), { cause: fetchError });
          }
          if (other) {
            await this.cache(other);
            this.log("info", "vault-sync", "configure_conflict_cached_existing_remote", { organizationId });
          }
          throw new Error(vaultMessages.alreadyExistsUnlock, { cause: error });
        }
        if (error instanceof VaultApiError)
          this.log("warn", "vault-sync", "configure_remote_create_failed", {
            organizationId,
            status: error.status,
            code: error.code,
            operation: error.operation,
          });
        throw new Error(this.syncFailureText(error), { cause: error });
      }

      await this.cache(created);
      const status = await this.deps.native.markUnlocked(organizationId);
      this.set({ vaultUnlocked: status.unlocked, noteLockError: null });
      this.log("info", "vault-sync", "configure_success", { organizationId });
      return status;
    } catch (error) {
      const text = messageOf(error, vaultMessages.configureFailed);
      this.log("error", "vault-sync", "configure_failed", { organizationId, error: text });
      this.set({ noteLockError: text });
      throw new Error(text, { cause: error });
    } finally {
      this.set({ isVaultBusy: false });
    }
  }

  async unlockVault(password: string): Promise<VaultStatus> {
    const trimmed = password.trim();
    if (trimmed === "") throw new Error(vaultMessages.passwordRequired);
    this.set({ isVaultBusy: true });
    const organizationId = this.organizationId;
    try {
      let config = this.cachedConfig();
      if (this.deps.isOnline()) {
        try {
          const remote = await this.fetchOrganizationVaultConfig();
          if (remote) {
            this.log("info", "vault-sync", "unlock_remote_config_loaded", { organizationId });
            config = vaultFields(remote);
            await this.cache(remote);
          } else {
            this.log("warn", "vault-sync", "unlock_remote_config_missing", { organizationId });
          }
        } catch (error) {
          // A configuration this device refuses is said so, never replaced by an older cached one.
          if (error instanceof VaultSettingsRefused) throw error;
          if (!config) throw new Error(this.unlockFailureText(error), { cause: error });
          this.log("warn", "vault-sync", "unlock_fallback_local_cache", {
            organizationId,
            source: "cache",
            reason: messageOf(error, "remote_fetch_failed"),
          });
        }
      }
      if (!config) throw new Error(vaultMessages.notConfiguredForOrganization);
      const kek = await deriveVaultKek({ passphrase: trimmed, salt: config.salt, kdfParams: config.kdfParams });
      try {
        await unwrapVaultDek({ kek, wrappedDek: config.wrappedDek, iv: config.wrappedDekIv });
      } catch (error) {
        throw new Error(vaultMessages.incorrectPassword, { cause: error });
      }
      const status = await this.deps.native.markUnlocked(organizationId);
      this.set({ vaultUnlocked: status.unlocked, noteLockError: null });
      this.log("info", "vault-sync", "unlock_success", { organizationId, source: "organization_config" });
      return status;
    } catch (error) {
      const text = messageOf(error, vaultMessages.unlockFailed);
      this.log("error", "vault-sync", "unlock_failed", { organizationId, error: text });
      this.set({ noteLockError: text });
      throw new Error(text, { cause: error });
    } finally {
      this.set({ isVaultBusy: false });
    }
  }

  async lockVault(): Promise<VaultStatus> {
    this.set({ isVaultBusy: true });
    try {
      const status = await this.deps.native.lock(this.organizationId);
      this.set({ vaultUnlocked: status.unlocked, noteLockError: null });
      return status;
    } catch (error) {
      const text = messageOf(error, vaultMessages.lockFailed);
      // The native flag is unknown now: show the vault locked rather than open.
      this.set({ noteLockError: text, vaultUnlocked: false });
      throw new Error(text, { cause: error });
    } finally {
      this.set({ isVaultBusy: false });
    }
  }

  async unlockVaultWithDeviceAuth(): Promise<DeviceUnlockOutcome> {
    if (!this.cachedConfig()) return { status: "requires_password_setup" };
    this.set({ isVaultBusy: true });
    try {
      let answer: { status: string; message?: string };
      try {
        answer = await this.deps.native.unlockWithDeviceAuth(this.organizationId);
      } catch (error) {
        answer = { status: "failed", message: messageOf(error, vaultMessages.deviceFailed) };
      }
      switch (answer.status) {
        case "unlocked":
          this.set({ vaultUnlocked: true, noteLockError: null });
          return { status: "unlocked" };
        case "cancelled":
          this.set({ noteLockError: null });
          return { status: "cancelled" };
        case "unsupported":
          this.set({ noteLockError: vaultMessages.deviceUnsupported });
          return { status: "unsupported" };
        default: {
          const message = answer.message?.trim() || vaultMessages.deviceFailed;
          this.set({ noteLockError: message });
          return { status: "failed", message };
        }
      }
    } finally {
      this.set({ isVaultBusy: false });
    }
  }
}
