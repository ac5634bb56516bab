// The sync endpoints: push-and-pull, reconcile, and the attachment resolver
// with its byte download. Every request names an organisation the signed-in
// user must be a member of.
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import { z } from "zod";
import { cursorSchema, syncReconcileRequestSchema } from "../../../web/sync/protocol";
import type { ServiceContext } from "../context";
import { describeIssues, sendError } from "../http/errors";
import { applyPush, pullChanges, reconcile } from "./rules";

export const SYNC_PATHS = {
  sync: "/api/native/sync",
  reconcile: "/api/native/sync/reconcile",
  resolve: "/api/native/attachments/resolve",
  bytes: "/api/native/attachments/bytes",
} as const;

/** Changes per pull page. */
export const PULL_PAGE_SIZE = 200;
/** How long a download address handed out by the resolver stays valid. */
const DOWNLOAD_LIFETIME_MS = 5 * 60_000;

// The envelope is read here, the operations one by one in the rules, so that
// one bad operation is rejected alone instead of failing the whole push.
const pushRequestSchema = z.object({
  organizationId: z.string().min(1),
  deviceId: z.string().min(1),
  cursor: cursorSchema.default(0),
  operations: z.array(z.unknown()).max(1000).default([]),
});

export interface SyncRouteOptions {
  /** Origin put into download addresses; by default the origin the request came in on. */
  publicOrigin?: string;
  pageSize?: number;
}

export function registerSyncRoutes(app: FastifyInstance, ctx: ServiceContext, options: SyncRouteOptions = {}): void {
  const pageSize = options.pageSize ?? PULL_PAGE_SIZE;
  const downloadKey = randomBytes(32);

  async function isMember(request: FastifyRequest, organizationId: string): Promise<boolean> {
    const memberships = await ctx.storage.membershipsOf(request.authUser!.id);
    return memberships.some((m) => m.organization.id === organizationId);
  }
  const denied = (reply: FastifyReply) => sendError(reply, 403, "access_denied", "You do not have access to this organization.");

  app.post(SYNC_PATHS.sync, { preHandler: app.authenticate }, async (request, reply) => {
    const parsed = pushRequestSchema.safeParse(request.body);
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    const body = parsed.data;
    if (!(await isMember(request, body.organizationId))) return denied(reply);
    const faults = ctx.syncFaults;
    const result = ctx.storage.syncTransaction((rows) => {
      const pushed = applyPush(rows, body, faults?.rejections);
      const page = pullChanges(rows, body, pageSize);
      return faults?.endlessHasMore ? { ...pushed, ...page, nextCursor: body.cursor, hasMore: true } : { ...pushed, ...page };
    });
    return reply.header("cache-control", "no-store").send(result);
  });

  app.post(SYNC_PATHS.reconcile, { preHandler: app.authenticate }, async (request, reply) => {
    const parsed = syncReconcileRequestSchema.safeParse(request.body);
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    if (!(await isMember(request, parsed.data.organizationId))) return denied(reply);
    const checkedAt = new Date(ctx.now()).toISOString();
    const result = ctx.storage.syncTransaction((rows) => reconcile(rows, parsed.data, checkedAt));
    return reply.header("cache-control", "no-store").send(result);
  });

  const sign = (organizationId: string, attachmentId: string, expires: number) =>
    createHmac("sha256", downloadKey).update(`${organizationId}\n${attachmentId}\n${expires}`).digest("base64url");

  app.get(SYNC_PATHS.resolve, { preHandler: app.authenticate }, async (request, reply) => {
    const query = z
      .object({ orgId: z.string().min(1), attachmentId: z.string().min(1), includeSrc: z.string().optional() })
      .safeParse(request.query);
    if (!query.success) return sendError(reply, 400, "invalid_request", describeIssues(query.error));
    const { orgId, attachmentId, includeSrc } = query.data;
    if (!(await isMember(request, orgId))) return denied(reply);
    const found = ctx.storage.syncTransaction((rows) => ({
      entity: rows.getEntity(orgId, "note_attachment", attachmentId),
      hasBytes: rows.getAttachmentBytes(orgId, attachmentId) !== null,
    }));
    if (!found.entity || found.entity.deleted) return sendError(reply, 404, "not_found", "Attachment not found.");
    if (!found.hasBytes || includeSrc !== "true") return reply.header("cache-control", "no-store").send({});
    const expires = ctx.now() + DOWNLOAD_LIFETIME_MS;
    const origin = options.publicOrigin ?? `${request.protocol}://${request.host}`;
    const params = new URLSearchParams({ orgId, attachmentId, expires: String(expires), signature: sign(orgId, attachmentId, expires) });
    return reply.header("cache-control", "no-store").send({ src: `${origin}${SYNC_PATHS.bytes}?${params}` });
  });

  // The download address is its own credential (signed, short-lived), so the
  // app can fetch it like any file address.
  app.get(SYNC_PATHS.bytes, async (request, reply) => {
    const query = z
      .object({ orgId: z.string().min(1), attachmentId: z.string().min(1), expires: z.coerce.number().int(), signature: z.string().min(1) })
      .safeParse(request.query);
    if (!query.success) return sendError(reply, 400, "invalid_request", describeIssues(query.error));
    const { orgId, attachmentId, expires, signature } = query.data;
    const expected = Buffer.from(sign(orgId, attachmentId, expires));
    const given = Buffer.from(signature);
    if (given.length !== expected.length || !timingSafeEqual(given, expected) || expires < ctx.now())
      return sendError(reply, 403, "access_denied", "The download address is invalid or has expired.");
    const bytes = ctx.storage.syncTransaction((rows) => rows.getAttachmentBytes(orgId, attachmentId));
    if (!bytes) return sendError(reply, 404, "not_found", "Attachment not found.");
    return reply
      .header("content-type", "application/octet-stream")
      .header("content-disposition", "attachment")
      .header("x-content-type-options", "nosniff")
      .header("cache-control", "private, no-store")
      .send(bytes);
  });
}
