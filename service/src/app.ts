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
import { requestLoggerOptions } from "./http/log-redaction";
import type { ServiceStorage } from "./storage/storage";
import { registerTestControl, type TestControlHooks } from "./test-control/plugin";
import { registerSyncRoutes } from "./sync/routes";
import { registerVaultRoutes } from "./vault/routes";

/** Largest request body outside the sync routes. */
export const DEFAULT_BODY_LIMIT = 1024 * 1024;

export interface ServiceOptions {
  storage: ServiceStorage;
  testControl?: boolean;
  now?: () => number;
  /** Log requests to stdout (never bodies, credential headers or secret query values). */
  logRequests?: boolean;
  /** Where the request log goes instead of stdout. */
  logStream?: NodeJS.WritableStream;
  /**
   * The address the service is configured to listen on. Requests must name it
   * (or `localhost` on the same port) as their Host; absent: the address the
   * server is bound to once it listens.
   */
  listen?: { host: string; port: number };
}

/** Resource modules, each adding its routes; later ones join this list. Test hooks reach them only with the test control on. */
function registerResources(app: FastifyInstance, ctx: ServiceContext, testHooks: TestControlHooks | undefined): void {
  registerAuthRoutes(app, ctx, { onIssued: testHooks?.onIssued });
  registerSyncRoutes(app, ctx, { publicOrigin: ctx.publicOrigin, faults: testHooks?.syncFaults });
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
    logger: options.logRequests ? requestLoggerOptions(options.logStream) : false,
    // Sign-in forms, tokens and vault settings are small; the sync routes set their own larger limit.
    bodyLimit: DEFAULT_BODY_LIMIT,
    forceCloseConnections: true,
  });

  // A browser page may reach a loopback port under any name it resolves there
  // (DNS rebinding), and then its Origin matches the Host it sent. So the
  // service decides from its own listen address, never from Host: a Host that
  // is not that address is refused, and so is any Origin but the app's own
  // pages and the service's own sign-in form.
  const listenAddress = () => options.listen ?? boundAddress(app);
  app.addHook("onRequest", async (request, reply) => {
    const address = listenAddress();
    if (!address || !acceptedHosts(address).has((request.headers.host ?? "").toLowerCase()))
      return sendError(reply, 421, "invalid_request", "This service does not answer to that host name.");
    if (!originAllowed(request.headers.origin, address))
      return sendError(reply, 403, "access_denied", "Requests from this origin are not allowed.");
  });
  // Pages of other origins get no CORS headers (and were refused above), so a
  // web page in the user's browser cannot drive the API.
  await app.register(cors, {
    origin: (origin, callback) => callback(null, origin === APP_PAGE_ORIGIN),
    methods: ["GET", "POST", "PUT", "DELETE"],
    allowedHeaders: ["authorization", "content-type"],
    maxAge: 600,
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

  const testHooks = options.testControl ? registerTestControl(app, ctx) : undefined;
  registerResources(app, ctx, testHooks);
  app.get("/health", async () => ({ ok: true, testControl: Boolean(options.testControl) }));
  return { app, ctx };
}

export interface ListenAddress {
  host: string;
  port: number;
}

function boundAddress(app: FastifyInstance): ListenAddress | null {
  const bound = app.server.address();
  if (!bound || typeof bound === "string") return null;
  return { host: bound.address, port: bound.port };
}

/** The Host values that name the listen address: its own, and `localhost` for a loopback one. */
export function acceptedHosts(address: ListenAddress): Set<string> {
  const host = address.host.replace(/^\[|\]$/g, "").toLowerCase();
  const names = new Set([host.includes(":") ? `[${host}]` : host]);
  if (host === "127.0.0.1" || host === "::1" || host === "localhost") names.add("localhost");
  if (host === "localhost") names.add("127.0.0.1");
  return new Set([...names].map((name) => `${name}:${address.port}`));
}

/** No Origin (not a browser page), the app's own pages, or the service's own pages at its listen address. */
export function originAllowed(origin: string | undefined, address: ListenAddress): boolean {
  if (origin === undefined || origin === APP_PAGE_ORIGIN) return true;
  return [...acceptedHosts(address)].some((host) => origin === `http://${host}`);
}
