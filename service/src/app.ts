// The web service as a Fastify application: shared request handling (CORS,
// bodies, errors), then one module per resource. Sync, attachments and the
// vault register theirs next to auth (see registerResources).
import cors from "@fastify/cors";
import formbody from "@fastify/formbody";
import Fastify, { type FastifyInstance } from "fastify";
import { APP_PAGE_ORIGIN } from "../../web/auth/oauth-protocol";
import { DEFAULT_CLIENTS, registerAuthRoutes } from "./auth/routes";
import type { ServiceContext } from "./context";
import { sendError } from "./http/errors";
import type { ServiceStorage } from "./storage/storage";
import { registerTestControl } from "./test-control/plugin";
import { registerSyncRoutes } from "./sync/routes";
import { registerVaultRoutes } from "./vault/routes";

export interface ServiceOptions {
  storage: ServiceStorage;
  testControl?: boolean;
  now?: () => number;
  /** Log requests to stdout (never bodies or headers). */
  logRequests?: boolean;
}

/** Resource modules, each adding its routes; later ones join this list. */
function registerResources(app: FastifyInstance, ctx: ServiceContext): void {
  registerAuthRoutes(app, ctx);
  registerSyncRoutes(app, ctx, { publicOrigin: ctx.publicOrigin });
  registerVaultRoutes(app, ctx);
}

export async function buildService(options: ServiceOptions): Promise<{ app: FastifyInstance; ctx: ServiceContext }> {
  const ctx: ServiceContext = {
    storage: options.storage,
    now: options.now ?? Date.now,
    clients: DEFAULT_CLIENTS,
    codeLifetimeMs: 60_000,
    accessTokenLifetimeS: 3600,
    refreshTokenLifetimeS: 60 * 24 * 3600,
  };
  const app = Fastify({
    logger: options.logRequests ? { level: "info", redact: ["req.headers.authorization"] } : false,
    bodyLimit: 32 * 1024 * 1024,
    forceCloseConnections: true,
  });

  // Pages of other origins get no CORS headers, and their requests are refused
  // outright, so a web page in the user's browser cannot drive the API. The
  // service's own sign-in form posts from the service's origin.
  await app.register(cors, {
    origin: (origin, callback) => callback(null, origin === APP_PAGE_ORIGIN),
    methods: ["GET", "POST", "PUT", "DELETE"],
    allowedHeaders: ["authorization", "content-type"],
    maxAge: 600,
  });
  app.addHook("onRequest", async (request, reply) => {
    const origin = request.headers.origin;
    if (origin === undefined || origin === APP_PAGE_ORIGIN) return;
    const host = request.headers.host;
    if (host && (origin === `http://${host}` || origin === `https://${host}`)) return;
    return sendError(reply, 403, "access_denied", "Requests from this origin are not allowed.");
  });
  await app.register(formbody);

  app.setErrorHandler((error: { statusCode?: number; message?: string }, request, reply) => {
    const status = error.statusCode && error.statusCode >= 400 && error.statusCode < 500 ? error.statusCode : 500;
    if (status >= 500) request.log.error(error);
    return sendError(
      reply,
      status,
      status >= 500 ? "server_error" : "invalid_request",
      status >= 500 ? "The service failed to handle the request." : (error.message ?? "The request is invalid."),
    );
  });
  app.setNotFoundHandler((request, reply) =>
    sendError(reply, 404, "not_found", `No such endpoint: ${request.method} ${request.url.split("?")[0]}`),
  );

  if (options.testControl) registerTestControl(app, ctx);
  registerResources(app, ctx);
  app.get("/health", async () => ({ ok: true, testControl: Boolean(options.testControl) }));
  return { app, ctx };
}
