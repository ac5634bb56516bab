// An organisation's vault configuration: the Argon2id parameters, the salt and
// the wrapped data key, which every device of the organisation needs to unlock
// with the vault password. The service never sees the password or any key.
// Only members of the organisation may read or create it, and it is created
// once: a second creation answers 409 so that no device can replace the key
// that the other devices' notes were locked with.
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import { z } from "zod";
import { vaultConfigSchema, type OrganizationVaultConfig } from "../../../web/vault/vault-protocol";
import type { ServiceContext } from "../context";
import { describeIssues, sendError } from "../http/errors";
import type { VaultConfigRecord } from "../storage/storage";

export const VAULT_CONFIG_PATH = "/api/native/vault/config";

const querySchema = z.object({ orgId: z.string().trim().min(1) });

function toWire(record: VaultConfigRecord): OrganizationVaultConfig {
  return {
    ...vaultConfigSchema.parse(record.config),
    organizationId: record.organizationId,
    rotatedAt: record.rotatedAt === null ? null : new Date(record.rotatedAt).toISOString(),
  };
}

export function registerVaultRoutes(app: FastifyInstance, ctx: ServiceContext): void {
  /** The organisation named by `orgId`, when the signed-in user is a member; otherwise the reply is sent. */
  async function memberOrganization(request: FastifyRequest, reply: FastifyReply): Promise<string | null> {
    const query = querySchema.safeParse(request.query);
    if (!query.success) {
      sendError(reply, 400, "invalid_request", "The orgId query parameter is required.");
      return null;
    }
    const memberships = await ctx.storage.membershipsOf(request.authUser!.id);
    if (!memberships.some((m) => m.organization.id === query.data.orgId)) {
      sendError(reply, 403, "access_denied", "You do not have access to this organization.");
      return null;
    }
    return query.data.orgId;
  }

  app.get(VAULT_CONFIG_PATH, { preHandler: app.authenticate }, async (request, reply) => {
    const organizationId = await memberOrganization(request, reply);
    if (organizationId === null) return reply;
    const record = await ctx.storage.getVaultConfig(organizationId);
    return reply.header("cache-control", "no-store").send(record ? toWire(record) : null);
  });

  app.post(VAULT_CONFIG_PATH, { preHandler: app.authenticate }, async (request, reply) => {
    const organizationId = await memberOrganization(request, reply);
    if (organizationId === null) return reply;
    const body = vaultConfigSchema.safeParse(request.body);
    if (!body.success) return sendError(reply, 400, "invalid_request", describeIssues(body.error));
    const { created, record } = await ctx.storage.createVaultConfig({
      organizationId,
      config: body.data,
      createdAt: ctx.now(),
      rotatedAt: null,
    });
    if (!created) {
      return reply
        .code(409)
        .header("cache-control", "no-store")
        .send({ error: "vault_exists", error_description: "This organization already has a vault." });
    }
    return reply.code(201).header("cache-control", "no-store").send(toWire(record));
  });
}
