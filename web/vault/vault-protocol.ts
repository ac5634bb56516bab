// The vault configuration as the web service stores it and every device
// caches it: the Argon2id parameters, the salt and the wrapped data key.
// Shared by the app and the web service, so both read it the same way.
import { z } from "zod";

// Upper bounds on what a configuration may ask of this machine. A derivation
// past them would take the window's memory or minutes of work; a vault made
// by this app never comes near them (64 MiB, 3 passes, 1 lane).
export const VAULT_KDF_LIMITS = { maxMemoryKiB: 1024 * 1024, maxIterations: 10, maxParallelism: 16 } as const;

export const vaultKdfParamsSchema = z.object({
  memoryKiB: z.number().int().min(1024).max(VAULT_KDF_LIMITS.maxMemoryKiB),
  iterations: z.number().int().min(1).max(VAULT_KDF_LIMITS.maxIterations),
  parallelism: z.number().int().min(1).max(VAULT_KDF_LIMITS.maxParallelism),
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
