// The sync endpoints: push-and-pull, reconcile, attachment content (uploaded
// and fetched as plain bytes, a chunk at a time), and the attachment resolver
// with its signed byte download. Every request names an organisation the
// signed-in user must be a member of.
//
// One request never holds the event loop for long: the sync work of a push or
// reconcile (reading its JSON, applying it in small slices, each its own
// transaction, and encoding the answer) runs in the storage's sync engine, on a
// worker thread (see sync-engine.ts); attachment bytes stream through in chunks
// instead of travelling in the JSON.
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { Readable } from "node:stream";
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import { z } from "zod";
import type { ServiceContext, SyncFaults } from "../context";
import { describeIssues, sendError } from "../http/errors";
import { ATTACHMENT_CHUNK_BYTES } from "../storage/sqlite-sync-rows";
import type { SyncJob } from "./jobs";
import { SyncWorkerStoppedError } from "./sync-engine";

export { PUSH_SLICE_BYTES, PUSH_SLICE_OPERATIONS, pushSlices } from "./jobs";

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
/** Attachment chunks an upload has on their way to storage while it reads the next. */
const UPLOAD_CHUNKS_IN_FLIGHT = 4;
/** Changes per pull page. */
export const PULL_PAGE_SIZE = 200;
/** How long a download address handed out by the resolver stays valid. */
const DOWNLOAD_LIFETIME_MS = 5 * 60_000;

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
  const faults = options.faults;

  async function isMember(request: FastifyRequest, organizationId: string): Promise<boolean> {
    const memberships = await ctx.storage.membershipsOf(request.authUser!.id);
    return memberships.some((m) => m.organization.id === organizationId);
  }
  const denied = (reply: FastifyReply) => sendError(reply, 403, "access_denied", "You do not have access to this organization.");

  // The sync routes take their JSON as text: the sync engine parses and checks it off the event loop.
  app.register(async (scope) => {
    scope.addContentTypeParser("application/json", { parseAs: "string" }, (_request, body, done) => done(null, body));

    scope.post(SYNC_PATHS.sync, { preHandler: app.authenticate, bodyLimit: SYNC_BODY_LIMIT }, async (request, reply) => {
      const faultsNow = faults && { rejections: [...faults.rejections], endlessHasMore: faults.endlessHasMore };
      return answer(reply, { kind: "push", body: request.body as string, memberOf: await memberOf(request), pageSize, faults: faultsNow });
    });

    scope.post(SYNC_PATHS.reconcile, { preHandler: app.authenticate, bodyLimit: SYNC_BODY_LIMIT }, async (request, reply) => {
      const checkedAt = new Date(ctx.now()).toISOString();
      return answer(reply, { kind: "reconcile", body: request.body as string, memberOf: await memberOf(request), checkedAt });
    });
  });

  async function memberOf(request: FastifyRequest): Promise<string[]> {
    return (await ctx.storage.membershipsOf(request.authUser!.id)).map((m) => m.organization.id);
  }

  async function answer(reply: FastifyReply, job: SyncJob) {
    let answered;
    try {
      answered = await ctx.storage.sync.run(job);
    } catch (error) {
      if (!(error instanceof SyncWorkerStoppedError)) throw error;
      reply.log.error(error);
      return workerStopped(reply);
    }
    // What was stored (and what a pull page read) is on disk before anyone is told.
    if (answered.wrote) await ctx.storage.whenDurable();
    return reply.code(answered.status).header("cache-control", "no-store").type("application/json; charset=utf-8").send(answered.json);
  }

  // Every operation is applied whole or not at all, so the client sends the
  // same request again: what was stored is acknowledged, the rest applied.
  const workerStopped = (reply: FastifyReply) =>
    sendError(
      reply.header("retry-after", "1"),
      503,
      "temporarily_unavailable",
      "The service's sync worker stopped while handling the request. Try again.",
    );

  const sign = (organizationId: string, attachmentId: string, expires: number) =>
    createHmac("sha256", downloadKey).update(`${organizationId}\n${attachmentId}\n${expires}`).digest("base64url");

  app.get(SYNC_PATHS.resolve, { preHandler: app.authenticate }, async (request, reply) => {
    const query = z
      .object({ orgId: z.string().min(1), attachmentId: z.string().min(1), includeSrc: z.string().optional() })
      .safeParse(request.query);
    if (!query.success) return sendError(reply, 400, "invalid_request", describeIssues(query.error));
    const { orgId, attachmentId, includeSrc } = query.data;
    if (!(await isMember(request, orgId))) return denied(reply);
    const found = ctx.storage.syncRead((rows) => ({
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
      const entity = ctx.storage.syncRead((rows) => rows.getEntity(orgId, "note_attachment", attachmentId));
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
      let stored;
      try {
        stored = await storeContent(request.body, orgId, attachmentId, limit);
      } catch (error) {
        if (!(error instanceof SyncWorkerStoppedError)) throw error;
        reply.log.error(error);
        request.body.resume();
        return workerStopped(reply.header("connection", "close"));
      }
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
    const uploads = ctx.storage.sync.uploads;
    const uploadId = ctx.storage.attachmentContents.beginUpload();
    let pending: Buffer[] = [];
    let pendingSize = 0;
    let seq = 0;
    let size = 0;
    // A few chunks are written while the next ones arrive; they are written in
    // the order sent. A failed write fails the upload when it is next waited for.
    const writing: Promise<void>[] = [];
    const flush = async () => {
      const chunk = Buffer.concat(pending, pendingSize);
      pending = [];
      pendingSize = 0;
      for (let at = 0; at < chunk.length || seq === 0; at += ATTACHMENT_CHUNK_BYTES) {
        const write = uploads.append(uploadId, seq++, chunk.subarray(at, at + ATTACHMENT_CHUNK_BYTES));
        write.catch(() => undefined);
        writing.push(write);
        if (writing.length > UPLOAD_CHUNKS_IN_FLIGHT) await writing.shift();
      }
    };
    try {
      for await (const piece of stream) {
        const buffer = piece as Buffer;
        size += buffer.length;
        if (size > limit) {
          // The rest is let through unread; the answer closes the connection.
          stream.resume();
          await Promise.allSettled(writing);
          await uploads.abort(uploadId);
          return "too_large";
        }
        pending.push(buffer);
        pendingSize += buffer.length;
        if (pendingSize >= ATTACHMENT_CHUNK_BYTES) await flush();
      }
      if (pendingSize > 0 || seq === 0) await flush();
      await Promise.all(writing);
      await uploads.commit(organizationId, attachmentId, uploadId, size);
      await ctx.storage.whenDurable();
      return size;
    } catch (error) {
      await Promise.allSettled(writing);
      // Chunks of an upload that never completed are dropped (here, or when the service next starts).
      await uploads.abort(uploadId).catch(() => undefined);
      throw error;
    }
  }
}
