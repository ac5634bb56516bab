// Test control, registered only with --test-control: seeding and resetting
// accounts, the log of received requests, injected faults, and the secrets
// issued last. Everything here lives in memory except the seeded rows.
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import { z } from "zod";
import { hashSecret } from "../auth/secrets";
import type { IssuedSecrets, ServiceContext, SyncFaults } from "../context";
import { describeIssues, sendError } from "../http/errors";
import type { SyncOperation } from "../../../web/sync/protocol";

export const TEST_PREFIX = "/__test";

const faultSchema = z
  .object({
    /** Request path without the query, e.g. "/api/oauth/token". */
    path: z.string().startsWith("/"),
    method: z.string().toUpperCase().optional(),
    /** Only requests whose JSON body names this device (the sync endpoints), so one device of several meets the fault. */
    deviceId: z.string().min(1).optional(),
    /** Answer with this status (and an error body unless `body` is given). */
    status: z.number().int().min(100).max(599).optional(),
    error: z.string().optional(),
    description: z.string().optional(),
    /** Raw body text sent as it stands (e.g. something that is not JSON). */
    body: z.string().optional(),
    contentType: z.string().optional(),
    /** Wait this long first; alone, the request then goes on normally. */
    delayMs: z.number().int().min(0).max(600_000).optional(),
    /** Never answer (the connection stays open until the client gives up). */
    hang: z.boolean().optional(),
    /** Drop the connection without an answer. */
    reset: z.boolean().optional(),
    /** How many matching requests this fault applies to; absent: all of them. */
    times: z.number().int().min(1).optional(),
  })
  .refine((f) => f.status !== undefined || f.hang || f.reset || f.delayMs !== undefined, {
    message: "a fault needs status, hang, reset or delayMs",
  });
type Fault = z.infer<typeof faultSchema>;

const seedSchema = z.object({
  organizations: z
    .array(
      z.object({
        id: z.string().min(1),
        name: z.string().nullable().default(null),
        slug: z.string().nullable().default(null),
        status: z.string().nullable().default("active"),
      }),
    )
    .default([]),
  users: z
    .array(
      z.object({
        id: z.string().min(1),
        email: z.string().min(3),
        firstName: z.string().nullable().default(null),
        lastName: z.string().nullable().default(null),
        name: z.string().nullable().default(null),
        image: z.string().nullable().default(null),
        activeOrganizationId: z.string().nullable().default(null),
      }),
    )
    .default([]),
  memberships: z
    .array(z.object({ userId: z.string().min(1), organizationId: z.string().min(1), role: z.string().default("member") }))
    .default([]),
});

const tokenChangeSchema = z.object({
  action: z.enum(["expire", "revoke"]),
  kind: z.enum(["access", "refresh"]).optional(),
  /** One token (as issued); absent: every token of the kind. */
  token: z.string().optional(),
});

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, unknown>;
  headers: Record<string, string | string[] | undefined>;
  body: unknown;
  at: number;
}

interface ActiveFault extends Fault {
  remaining: number;
}

/** What the test control hands the resource modules; the production context never carries these. */
export interface TestControlHooks {
  /** Told of every code and token pair issued. */
  onIssued: (secrets: IssuedSecrets) => void;
  /** How the sync endpoints misbehave on purpose (changed in place). */
  syncFaults: SyncFaults;
}

export function registerTestControl(app: FastifyInstance, ctx: ServiceContext): TestControlHooks {
  let requests: LoggedRequest[] = [];
  let faults: ActiveFault[] = [];
  let issued: IssuedSecrets = {};
  const syncFaults: SyncFaults = { rejections: new Map(), endlessHasMore: false };
  const clearSyncFaults = () => {
    syncFaults.rejections.clear();
    syncFaults.endlessHasMore = false;
  };
  const onIssued = (secrets: IssuedSecrets) => {
    issued = { ...issued, ...secrets };
  };

  const isControl = (request: FastifyRequest) => request.url.startsWith(TEST_PREFIX);
  // The sync routes receive their JSON as text (their engine parses it); the record shows it parsed.
  const jsonBody = (request: FastifyRequest): unknown => {
    const body = request.body;
    if (typeof body !== "string" || !/^application\/json\b/i.test(request.headers["content-type"] ?? "")) return body ?? null;
    try {
      return JSON.parse(body) as unknown;
    } catch {
      return body;
    }
  };

  app.addHook("preHandler", async (request, reply) => {
    if (isControl(request)) return;
    const path = request.url.split("?")[0]!;
    const body = jsonBody(request);
    requests.push({
      method: request.method,
      path,
      query: { ...(request.query as Record<string, unknown>) },
      headers: { ...request.headers },
      body,
      at: ctx.now(),
    });
    const deviceId = (body as { deviceId?: unknown } | null)?.deviceId;
    const fault = faults.find(
      (f) => f.path === path && (!f.method || f.method === request.method) && (!f.deviceId || f.deviceId === deviceId) && f.remaining > 0,
    );
    if (!fault) return;
    fault.remaining -= 1;
    await applyFault(fault, request, reply);
  });

  async function applyFault(fault: Fault, request: FastifyRequest, reply: FastifyReply) {
    if (fault.delayMs) await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
    if (fault.reset) {
      reply.hijack();
      request.raw.socket.destroy();
      return reply;
    }
    if (fault.hang) {
      reply.hijack();
      return reply;
    }
    if (fault.status === undefined) return;
    if (fault.body !== undefined)
      return reply
        .code(fault.status)
        .header("content-type", fault.contentType ?? "text/plain; charset=utf-8")
        .send(fault.body);
    const body: Record<string, string> = { error: fault.error ?? (fault.status >= 500 ? "server_error" : "invalid_request") };
    if (fault.description !== undefined) body.error_description = fault.description;
    return reply.code(fault.status).send(body);
  }

  app.post(`${TEST_PREFIX}/reset`, async () => {
    await ctx.storage.reset();
    clearSyncFaults();
    requests = [];
    faults = [];
    issued = {};
    return { ok: true };
  });

  app.post(`${TEST_PREFIX}/seed`, async (request, reply) => {
    const parsed = seedSchema.safeParse(request.body ?? {});
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    const now = ctx.now();
    for (const org of parsed.data.organizations) await ctx.storage.putOrganization({ ...org, createdAt: now });
    for (const user of parsed.data.users) await ctx.storage.putUser({ ...user, email: user.email.toLowerCase(), createdAt: now });
    for (const membership of parsed.data.memberships) await ctx.storage.putMembership(membership);
    return { ok: true };
  });

  app.get(`${TEST_PREFIX}/requests`, async () => ({ requests }));
  app.delete(`${TEST_PREFIX}/requests`, async () => {
    requests = [];
    return { ok: true };
  });

  app.post(`${TEST_PREFIX}/faults`, async (request, reply) => {
    const parsed = z.object({ faults: z.array(faultSchema) }).safeParse(request.body);
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    faults.push(...parsed.data.faults.map((f) => ({ ...f, remaining: f.times ?? Number.POSITIVE_INFINITY })));
    return { ok: true };
  });
  app.delete(`${TEST_PREFIX}/faults`, async () => {
    faults = [];
    return { ok: true };
  });

  app.post(`${TEST_PREFIX}/tokens`, async (request, reply) => {
    const parsed = tokenChangeSchema.safeParse(request.body);
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    const { action, kind, token } = parsed.data;
    const now = ctx.now();
    const changed = await ctx.storage.updateTokens(
      { kind, tokenHash: token ? hashSecret(token) : undefined },
      action === "expire" ? { expiresAt: now - 1000 } : { revokedAt: now },
    );
    return { changed };
  });

  app.get(`${TEST_PREFIX}/issued`, async () => issued);

  // Sync: refuse chosen operations, never end a pull, or write raw operations
  // straight into an organisation's change log (children before parents,
  // another organisation's operations, hostile attachment paths) unchecked.
  const syncFaultsSchema = z.object({
    rejections: z.record(z.string(), z.string().min(1)).optional(),
    endlessHasMore: z.boolean().optional(),
  });
  app.post(`${TEST_PREFIX}/sync/faults`, async (request, reply) => {
    const parsed = syncFaultsSchema.safeParse(request.body);
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    for (const [id, code] of Object.entries(parsed.data.rejections ?? {})) syncFaults.rejections.set(id, code);
    if (parsed.data.endlessHasMore !== undefined) syncFaults.endlessHasMore = parsed.data.endlessHasMore;
    return { ok: true };
  });
  app.delete(`${TEST_PREFIX}/sync/faults`, async () => {
    clearSyncFaults();
    return { ok: true };
  });
  const rawLogSchema = z.object({
    organizationId: z.string().min(1),
    deviceId: z.string().min(1).default("test-control"),
    operations: z.array(z.looseObject({ id: z.string(), organizationId: z.string() })),
  });
  app.post(`${TEST_PREFIX}/sync/log`, async (request, reply) => {
    const parsed = rawLogSchema.safeParse(request.body);
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    const { organizationId, deviceId, operations } = parsed.data;
    const cursors = ctx.storage.syncTransaction((rows) =>
      operations.map((operation) => rows.appendLog(organizationId, deviceId, operation as unknown as SyncOperation)),
    );
    return { cursors };
  });
  return { onIssued, syncFaults };
}
