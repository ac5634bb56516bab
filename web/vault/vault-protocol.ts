// The vault configuration as the web service stores it and every device
// caches it: the Argon2id parameters, the salt and the wrapped data key.
// Shared by the app and the web service, so both read it the same way.
import { z } from "zod";

// Upper bounds on what a configuration may ask of this machine. A service or
// a sync peer sets these; past them a derivation would take the window's
// memory or minutes of work. A vault made by this app asks for 64 MiB, 3
// passes and 1 lane.
export const VAULT_KDF_LIMITS = { maxMemoryKiB: 256 * 1024, maxIterations: 8, maxParallelism: 4 } as const;

/** What the user is told when a configuration asks for more than the limits. */
export const VAULT_SETTINGS_REFUSED_TEXT = "This vault's settings are outside what this device accepts.";

export const vaultKdfParamsSchema = z.object({
  memoryKiB: z.number().int().min(1024, VAULT_SETTINGS_REFUSED_TEXT).max(VAULT_KDF_LIMITS.maxMemoryKiB, VAULT_SETTINGS_REFUSED_TEXT),
  iterations: z.number().int().min(1, VAULT_SETTINGS_REFUSED_TEXT).max(VAULT_KDF_LIMITS.maxIterations, VAULT_SETTINGS_REFUSED_TEXT),
  parallelism: z.number().int().min(1, VAULT_SETTINGS_REFUSED_TEXT).max(VAULT_KDF_LIMITS.maxParallelism, VAULT_SETTINGS_REFUSED_TEXT),
});
export type VaultKdfParams = z.infer<typeof vaultKdfParamsSchema>;

export const vaultConfigSchema = z.object({
  kdfAlgorithm: z.literal("argon2id"),
  kdfParams: vaultKdfParamsSchema,
  salt: z.string().min(1),
  wrappedDek: z.string().min(1),
  wrappedDekIv: z.string().min(1),
  dekVersion: z.number().int().min(1),
  vaultVersion: z.number().int().min(1),
});
export type VaultConfig = z.infer<typeof vaultConfigSchema>;

export const organizationVaultConfigSchema = vaultConfigSchema.extend({
  organizationId: z.string().min(1),
  rotatedAt: z.string().nullable(),
});
export type OrganizationVaultConfig = z.infer<typeof organizationVaultConfigSchema>;

/** A configuration whose key-derivation costs this device does not accept. */
export class VaultSettingsRefused extends Error {
  constructor() {
    super(VAULT_SETTINGS_REFUSED_TEXT);
    this.name = "VaultSettingsRefused";
  }
}

/** Throws VaultSettingsRefused unless the parameters are within the limits (checked again before every derivation). */
export function assertVaultKdfParamsAccepted(params: unknown): asserts params is VaultKdfParams {
  if (!vaultKdfParamsSchema.safeParse(params).success) throw new VaultSettingsRefused();
}

/**
 * Reads a configuration (from the service, the cache or a sync peer) with the
 * given schema; costs outside the limits throw VaultSettingsRefused, any other
 * fault the schema's own error.
 */
export function parseVaultConfig<T>(schema: z.ZodType<T>, value: unknown): T {
  const parsed = schema.safeParse(value);
  if (parsed.success) return parsed.data;
  if (parsed.error.issues.some((issue) => issue.path[0] === "kdfParams")) throw new VaultSettingsRefused();
  throw parsed.error;
}
