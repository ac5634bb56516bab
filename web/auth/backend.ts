// The one way to the notes web service: its origin, its path table, and
// `backendFetch`, a fetch with a time-out and a circuit breaker that holds
// requests back for a growing time after network failures. Each window has its
// own breaker; nothing of it is stored.
import { parseEnvFlag } from "@/shell/environment";

/** The maker's service, used whenever the build names no usable origin. */
export const DEFAULT_SERVICE_ORIGIN = "https://api.pennova.app";

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]", "::1"]);

export interface ServiceOriginOptions {
  /** Test and run builds may talk plain http to a service on this machine. */
  allowLoopback?: boolean;
}

/**
 * The service origin for a build setting. Release builds never use a loopback
 * origin (a development setting left in the build) and never send tokens over
 * plain http; builds that allow loopback take an http or https loopback origin
 * as given.
 */
export function resolveApiBaseUrl(setting: string | null | undefined, options: ServiceOriginOptions = {}): string {
  const trimmed = (setting ?? "").trim();
  if (trimmed === "") return DEFAULT_SERVICE_ORIGIN;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    // Kept as it stands: requests built on it fail.
    return trimmed;
  }
  if (LOOPBACK_HOSTS.has(url.hostname)) {
    const usable = options.allowLoopback === true && (url.protocol === "http:" || url.protocol === "https:");
    return usable ? trimmed : DEFAULT_SERVICE_ORIGIN;
  }
  return url.protocol === "https:" ? trimmed : DEFAULT_SERVICE_ORIGIN;
}

export const apiBaseUrl: string = resolveApiBaseUrl(import.meta.env.VITE_PENNOVA_SERVICE_ORIGIN, {
  allowLoopback: parseEnvFlag(import.meta.env.VITE_PENNOVA_SERVICE_ALLOW_LOOPBACK) ?? false,
});

export const apiPaths = {
  authOAuthAuthorize: "/auth/oauth/authorize",
  apiOAuthToken: "/api/oauth/token",
  apiOAuthMe: "/api/oauth/me",
  apiOAuthRevoke: "/api/oauth/revoke",
  apiNativeSync: "/api/native/sync",
  apiNativeSyncReconcile: "/api/native/sync/reconcile",
  apiNativeAttachmentResolve: "/api/native/attachments/resolve",
  apiNativeVaultConfig: "/api/native/vault/config",
} as const;

export type ApiPathKey = keyof typeof apiPaths;

/** The full address of a path of the table. */
export function apiUrl(key: ApiPathKey, base: string = apiBaseUrl): string {
  return new URL(apiPaths[key], base).toString();
}

export class BackendUnavailableError extends Error {
  readonly retryAfterMs: number;

  constructor(retryAfterMs?: number, options: { cause?: unknown } = {}) {
    const wait = typeof retryAfterMs === "number" && Number.isFinite(retryAfterMs) && retryAfterMs > 0
      ? Math.round(retryAfterMs)
      : 0;
    super(
      wait === 0
        ? "Backend is temporarily unreachable."
        : `Backend is temporarily unreachable. Retry in ${Math.ceil(wait / 1000)}s.`,
      options.cause === undefined ? undefined : { cause: options.cause },
    );
    this.name = "BackendUnavailableError";
    this.retryAfterMs = wait;
  }
}

/** A request that got no complete answer within the time-out. */
export class RequestTimeoutError extends Error {
  constructor(ms: number) {
    super(`Request timed out after ${Math.round(ms / 1000)}s.`);
    this.name = "RequestTimeoutError";
  }
}

export const BACKOFF_STEPS_MS = [5000, 15000, 30000, 60000, 120000] as const;
export const REQUEST_TIMEOUT_MS = 30000;

const breaker = { failures: 0, blockedUntil: 0 };

export function isBackendBlocked(): boolean {
  return Date.now() < breaker.blockedUntil;
}

/** Forgets the window's failures (tests). */
export function resetBackendBreaker(): void {
  breaker.failures = 0;
  breaker.blockedUntil = 0;
}

const NETWORK_FAILURE_WORDS = ["failed to fetch", "networkerror", "network request failed", "load failed", "could not connect"];

function isNetworkFailure(error: unknown): boolean {
  if (!(error instanceof Error)) return false;
  if (error instanceof BackendUnavailableError || error instanceof RequestTimeoutError) return true;
  const message = error.message.toLowerCase();
  return NETWORK_FAILURE_WORDS.some((word) => message.includes(word));
}

// Statuses whose replies have no body, which `Response` refuses to be given one.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

/**
 * The web view's fetch behind the breaker. The whole exchange, the body
 * included, must end within the time-out; the body is read here, so callers
 * never wait on a reply that stopped half-way.
 */
export async function backendFetch(url: string | URL, init: RequestInit = {}): Promise<Response> {
  if (isBackendBlocked()) throw new BackendUnavailableError(Math.max(0, breaker.blockedUntil - Date.now()));

  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Settles only by the time-out: the exchange below races it, so a fetch that
  // ignores the abort still cannot hold the caller.
  const deadline = new Promise<never>((_resolve, reject) => {
    timer = setTimeout(() => {
      const timeout = new RequestTimeoutError(REQUEST_TIMEOUT_MS);
      controller.abort(timeout);
      reject(timeout);
    }, REQUEST_TIMEOUT_MS);
  });
  const callerSignal = init.signal ?? undefined;
  const passAbort = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) passAbort();
  else callerSignal?.addEventListener("abort", passAbort, { once: true });

  const exchange = async () => {
    const response = await fetch(url, { ...init, signal: controller.signal });
    const body = NULL_BODY_STATUSES.has(response.status) ? null : await response.arrayBuffer();
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
  try {
    const response = await Promise.race([exchange(), deadline]);
    resetBackendBreaker();
    return response;
  } catch (failure) {
    if (!isNetworkFailure(failure)) throw failure;
    breaker.failures += 1;
    const step = BACKOFF_STEPS_MS[Math.min(breaker.failures, BACKOFF_STEPS_MS.length) - 1];
    breaker.blockedUntil = Date.now() + step;
    throw new BackendUnavailableError(Math.max(0, breaker.blockedUntil - Date.now()), { cause: failure });
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener("abort", passAbort);
  }
}

/** The error body every endpoint sends. */
export interface ServiceErrorBody {
  error?: unknown;
  error_description?: unknown;
}

/** The body's `error_description` when it is a non-empty text. */
export function errorDescription(body: unknown): string | null {
  if (body === null || typeof body !== "object") return null;
  const description = (body as ServiceErrorBody).error_description;
  return typeof description === "string" && description.trim() !== "" ? description : null;
}

/** The body's OAuth error code, when it has one. */
export function errorCode(body: unknown): string | null {
  if (body === null || typeof body !== "object") return null;
  const code = (body as ServiceErrorBody).error;
  return typeof code === "string" ? code : null;
}

export interface Organization {
  id: string;
  name: string | null;
  slug: string | null;
  status: string | null;
}

export interface Membership {
  organization: Organization;
  role: string;
}

export interface AuthUser {
  id: string;
  email: string;
  firstName: string | null;
  lastName: string | null;
  name: string | null;
  image: string | null;
}

export interface OAuthProfile {
  activeOrganizationId: string | null;
  memberships: Membership[];
  user: AuthUser;
}

/** The signed-in user as the service reports it. */
export async function fetchOAuthProfile(accessToken: string): Promise<OAuthProfile> {
  const response = await backendFetch(apiUrl("apiOAuthMe"), {
    method: "GET",
    headers: { authorization: `Bearer ${accessToken}` },
  });
  const body = (await response.json()) as Record<string, unknown> | null;
  if (!response.ok) throw new Error(errorDescription(body) ?? "Unable to load signed-in user.");
  const reply = body ?? {};
  return {
    activeOrganizationId: (reply.activeOrganizationId as string | null | undefined) ?? null,
    memberships: Array.isArray(reply.memberships) ? (reply.memberships as Membership[]) : [],
    user: reply.user as AuthUser,
  };
}
