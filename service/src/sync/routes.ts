// The sync endpoints: push-and-pull, reconcile, attachment content (uploaded
// and fetched as plain bytes, a chunk at a time), and the attachment resolver
// with its signed byte download. Every request names an organisation the
// signed-in user must be a member of.
//
// One request never holds the event loop for long: a push is applied in small
// slices, each its own transaction, and every slice or pull page waits its turn
// in one work queue shared by all requests (see work-queue.ts), so other
// requests are served between them; attachment bytes stream through in chunks
// instead of travelling in the JSON.
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { Readable } from "node:stream";
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import { z } from "zod";
import { attachmentTransferSchema, boundedBatches, cursorSchema, syncReconcileRequestSchema } from "../../../web/sync/protocol";
import type { ServiceContext, SyncFaults } from "../context";
import { describeIssues, sendError } from "../http/errors";
import { applyPush, pullChanges, reconcile, type PushOutcome } from "./rules";
import { ATTACHMENT_CHUNK_BYTES } from "../storage/sqlite-sync-rows";
import { SyncWorkQueue } from "./work-queue";

export const SYNC_PATHS = {
  sync: "/api/native/sync",
  reconcile: "/api/native/sync/reconcile",
  resolve: "/api/native/attachments/resolve",
  bytes: "/api/native/attachments/bytes",
  content: "/api/native/attachments/content",
} as const;

/** Largest push or reconcile body. Attachment bytes go through the content endpoint; one large note still fits. */
export const SYNC_BODY_LIMIT = 16 * 1024 * 1024;
/** Largest attachment the service keeps unless configured otherwise. */
export const DEFAULT_MAX_ATTACHMENT_BYTES = 100 * 1024 * 1024;
/**
 * A push is applied in transactions of at most this many operations (a few
 * milliseconds of work each) ...
 */
export const PUSH_SLICE_OPERATIONS = 50;
/** ... and about this much encoded JSON (one larger operation makes a slice alone). */
export const PUSH_SLICE_BYTES = 1024 * 1024;

/** Splits a push's operations into slices of bounded count and encoded size, in order. */
export function pushSlices(operations: unknown[]): unknown[][] {
  return boundedBatches(operations, { maxBytes: PUSH_SLICE_BYTES, maxCount: PUSH_SLICE_OPERATIONS });
}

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
  attachmentTransfer: attachmentTransferSchema.optional(),
});

const contentQuerySchema = z.object({ orgId: z.string().min(1), attachmentId: z.string().min(1) });

export interface SyncRouteOptions {
  /** Origin put into download addresses; by default the origin the request came in on. */
  publicOrigin?: string;
  pageSize?: number;
  /** Test control only: how the sync endpoints misbehave on purpose. */
  faults?: SyncFaults;
}

export function registerSyncRoutes(app: FastifyInstance, ctx: ServiceContext, options: SyncRouteOptions = {}): void {
  const pageSize = options.pageSize ?? PULL_PAGE_SIZE;
  const downloadKey = randomBytes(32);
  const work = new SyncWorkQueue();
  const faults = options.faults;

  async function isMember(request: FastifyRequest, organizationId: string): Promise<boolean> {
    const memberships = await ctx.storage.membershipsOf(request.authUser!.id);
    return memberships.some((m) => m.organization.id === organizationId);
  }
  const denied = (reply: FastifyReply) => sendError(reply, 403, "access_denied", "You do not have access to this organization.");

  app.post(SYNC_PATHS.sync, { preHandler: app.authenticate, bodyLimit: SYNC_BODY_LIMIT }, async (request, reply) => {
    const parsed = pushRequestSchema.safeParse(request.body);
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    const body = parsed.data;
    if (!(await isMember(request, body.organizationId))) return denied(reply);
    const pushed: PushOutcome = { acceptedOperationIds: [], rejectedOperations: [] };
    // Each operation is applied whole or not at all, as before; slices only bound
    // how long one transaction holds the event loop.
    for (const slice of pushSlices(body.operations)) {
      const part = await work.run("write", () =>
        ctx.storage.syncTransaction((rows) => applyPush(rows, { ...body, operations: slice }, faults?.rejections)),
      );
      pushed.acceptedOperationIds.push(...part.acceptedOperationIds);
      pushed.rejectedOperations.push(...part.rejectedOperations);
    }
    if (pushed.acceptedOperationIds.length > 0) await ctx.storage.whenDurable();
    const page = await work.run("read", () => ctx.storage.syncTransaction((rows) => pullChanges(rows, body, pageSize)));
    const result = faults?.endlessHasMore ? { ...pushed, ...page, nextCursor: body.cursor, hasMore: true } : { ...pushed, ...page };
    return reply.header("cache-control", "no-store").send(result);
  });

  app.post(SYNC_PATHS.reconcile, { preHandler: app.authenticate, bodyLimit: SYNC_BODY_LIMIT }, async (request, reply) => {
    const parsed = syncReconcileRequestSchema.safeParse(request.body);
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    if (!(await isMember(request, parsed.data.organizationId))) return denied(reply);
    const checkedAt = new Date(ctx.now()).toISOString();
    const result = await work.run("read", () => ctx.storage.syncTransaction((rows) => reconcile(rows, parsed.data, checkedAt)));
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
      hasBytes: rows.attachmentSize(orgId, attachmentId) !== null,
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
    return sendContent(reply, orgId, attachmentId);
  });

  function sendContent(reply: FastifyReply, organizationId: string, attachmentId: string) {
    const contents = ctx.storage.attachmentContents;
    const size = contents.size(organizationId, attachmentId);
    if (size === null) return sendError(reply, 404, "not_found", "Attachment not found.");
    return reply
      .header("content-type", "application/octet-stream")
      .header("content-length", String(size))
      .header("content-disposition", "attachment")
      .header("x-content-type-options", "nosniff")
      .header("cache-control", "private, no-store")
      .send(Readable.from(contents.chunks(organizationId, attachmentId)));
  }

  // Attachment content as plain bytes, authorised like the resolver: the app
  // uploads an attachment's bytes here before pushing its record, and fetches
  // them here after pulling one.
  app.register(async (scope) => {
    // The body reaches the handler as a stream; the handler counts and stores it.
    scope.addContentTypeParser("application/octet-stream", (_request, payload, done) => done(null, payload));

    scope.get(SYNC_PATHS.content, { preHandler: app.authenticate }, async (request, reply) => {
      const query = contentQuerySchema.safeParse(request.query);
      if (!query.success) return sendError(reply, 400, "invalid_request", describeIssues(query.error));
      const { orgId, attachmentId } = query.data;
      if (!(await isMember(request, orgId))) return denied(reply);
      const entity = ctx.storage.syncTransaction((rows) => rows.getEntity(orgId, "note_attachment", attachmentId));
      if (!entity || entity.deleted) return sendError(reply, 404, "not_found", "Attachment not found.");
      return sendContent(reply, orgId, attachmentId);
    });

    scope.put(SYNC_PATHS.content, { preHandler: app.authenticate }, async (request, reply) => {
      const query = contentQuerySchema.safeParse(request.query);
      if (!query.success) return sendError(reply, 400, "invalid_request", describeIssues(query.error));
      const { orgId, attachmentId } = query.data;
      if (!(await isMember(request, orgId))) return denied(reply);
      if (request.headers["content-type"] !== "application/octet-stream" || !(request.body instanceof Readable)) {
        return sendError(reply, 415, "invalid_request", "Attachment content is sent as application/octet-stream.");
      }
      const limit = ctx.maxAttachmentBytes ?? DEFAULT_MAX_ATTACHMENT_BYTES;
      const tooLarge = () =>
        reply
          .code(413)
          .header("connection", "close")
          .send({
            error: "attachment_too_large",
            error_description: `The attachment is larger than the service accepts (${limit} bytes).`,
            max_bytes: limit,
          });
      const declared = Number(request.headers["content-length"]);
      if (Number.isFinite(declared) && declared > limit) {
        request.body.resume();
        return tooLarge();
      }
      const stored = await storeContent(request.body, orgId, attachmentId, limit);
      if (stored === "too_large") return tooLarge();
      return reply.header("cache-control", "no-store").send({ attachmentId, size: stored });
    });
  });

  /** Writes a stream's bytes in chunks; they become the attachment's bytes once all have arrived. */
  async function storeContent(
    stream: Readable,
    organizationId: string,
    attachmentId: string,
    limit: number,
  ): Promise<number | "too_large"> {
    const contents = ctx.storage.attachmentContents;
    const uploadId = contents.beginUpload();
    let pending: Buffer[] = [];
    let pendingSize = 0;
    let seq = 0;
    let size = 0;
    const flush = () => {
      const chunk = Buffer.concat(pending, pendingSize);
      for (let at = 0; at < chunk.length; at += ATTACHMENT_CHUNK_BYTES) {
        contents.appendChunk(uploadId, seq++, chunk.subarray(at, at + ATTACHMENT_CHUNK_BYTES));
      }
      pending = [];
      pendingSize = 0;
    };
    try {
      for await (const piece of stream) {
        const buffer = piece as Buffer;
        size += buffer.length;
        if (size > limit) {
          // The rest is let through unread; the answer closes the connection.
          contents.abortUpload(uploadId);
          stream.resume();
          return "too_large";
        }
        pending.push(buffer);
        pendingSize += buffer.length;
        if (pendingSize >= ATTACHMENT_CHUNK_BYTES) flush();
      }
      if (pendingSize > 0 || seq === 0) flush();
      contents.commitUpload(organizationId, attachmentId, uploadId, size);
      await ctx.storage.whenDurable();
      return size;
    } catch (error) {
      contents.abortUpload(uploadId);
      throw error;
    }
  }
}
