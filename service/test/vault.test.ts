// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { organizationVaultConfigSchema } from "../../web/vault/vault-protocol";
import { me, postJson, signedIn, startService, type RunningService } from "./harness";

let service: RunningService;
let origin: string;
beforeAll(async () => {
  service = await startService();
  origin = service.origin;
});
afterAll(() => service.stop());

const config = {
  kdfAlgorithm: "argon2id",
  kdfParams: { memoryKiB: 65536, iterations: 3, parallelism: 1 },
  salt: "AAECAwQFBgcICQoLDA0ODw==",
  wrappedDek: "55tqygyeGY0xOzEmZ2utP7F8O5a5d0MwlpqGWMktt+IhU4SGXxk13t8z3HnB2svB",
  wrappedDekIv: "oKGio6Slpqeoqaqr",
  dekVersion: 1,
  vaultVersion: 1,
};

async function member(email: string) {
  const tokens = await signedIn(origin, { email, name: "Vault User" });
  const profile = await me(origin, tokens.access_token);
  return { token: tokens.access_token, orgId: profile.body.activeOrganizationId as string };
}

async function getConfig(token: string | null, orgId: string | null) {
  const query = orgId === null ? "" : `?orgId=${encodeURIComponent(orgId)}`;
  const response = await fetch(`${origin}/api/native/vault/config${query}`, {
    headers: token ? { authorization: `Bearer ${token}` } : {},
  });
  return { status: response.status, body: (await response.json()) as unknown };
}

const create = (token: string, orgId: string, body: unknown) =>
  postJson(origin, `/api/native/vault/config?orgId=${encodeURIComponent(orgId)}`, body, { authorization: `Bearer ${token}` });

describe("vault configuration", () => {
  it("is null until created, then answers the stored configuration; a second creation is refused with 409", async () => {
    const { token, orgId } = await member("vault-owner@example.org");
    expect(await getConfig(token, orgId)).toEqual({ status: 200, body: null });

    const created = await create(token, orgId, { ...config, extra: "dropped" });
    expect(created.status).toBe(201);
    expect(organizationVaultConfigSchema.parse(created.body)).toEqual({ ...config, organizationId: orgId, rotatedAt: null });
    expect(created.body).not.toHaveProperty("extra");

    const read = await getConfig(token, orgId);
    expect(read).toEqual({ status: 200, body: { ...config, organizationId: orgId, rotatedAt: null } });

    const again = await create(token, orgId, { ...config, salt: "ZZZZZZZZZZZZZZZZZZZZZZ==" });
    expect(again.status).toBe(409);
    expect(again.body.error_description).toBe("This organization already has a vault.");
    expect((await getConfig(token, orgId)).body).toMatchObject({ salt: config.salt });
  });

  it("is only for members of the organisation", async () => {
    const owner = await member("vault-private@example.org");
    const other = await member("vault-stranger@example.org");
    expect((await getConfig(other.token, owner.orgId)).status).toBe(403);
    expect((await create(other.token, owner.orgId, config)).status).toBe(403);
    expect((await getConfig(owner.token, owner.orgId)).body).toBeNull();
  });

  it.each([
    ["no access token", null, "org", 401],
    ["an unknown access token", "not-a-token", "org", 401],
  ])("refuses %s", async (_, token, orgId, status) => {
    expect((await getConfig(token, orgId)).status).toBe(status);
  });

  it("needs an organisation and a valid configuration", async () => {
    const { token, orgId } = await member("vault-checks@example.org");
    expect((await getConfig(token, null)).status).toBe(400);
    const badAlgorithm = await create(token, orgId, { ...config, kdfAlgorithm: "scrypt" });
    expect(badAlgorithm.status).toBe(400);
    const hugeMemory = await create(token, orgId, { ...config, kdfParams: { ...config.kdfParams, memoryKiB: 8 * 1024 * 1024 } });
    expect(hugeMemory.status).toBe(400);
    for (const kdfParams of [
      { memoryKiB: 256 * 1024 + 1, iterations: 3, parallelism: 1 },
      { memoryKiB: 65536, iterations: 9, parallelism: 1 },
      { memoryKiB: 65536, iterations: 3, parallelism: 5 },
    ]) {
      const refused = await create(token, orgId, { ...config, kdfParams });
      expect(refused.status).toBe(400);
      expect(JSON.stringify(refused.body)).toContain("This vault's settings are outside what this device accepts.");
    }
    expect((await getConfig(token, orgId)).body).toBeNull();
    const atLimits = await create(token, orgId, { ...config, kdfParams: { memoryKiB: 256 * 1024, iterations: 8, parallelism: 4 } });
    expect(atLimits.status).toBe(201);
  });
});
