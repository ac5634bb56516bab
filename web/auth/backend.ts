// The one way to the notes web service: its origin, its path table, and
// `backendFetch`, a fetch with a time-out and a circuit breaker that holds
// requests back for a growing time after network failures. Each window has its
// own breaker; nothing of it is stored.
import { readServiceOriginSetting, serviceOriginAllowsLoopback } from "@/shell/environment";
import { oauthPaths, readErrorDescription, readOAuthProfile, resolveServiceOrigin, type OAuthProfile } from "./oauth-protocol";

export type { AuthUser, Membership, OAuthProfile, Organization } from "./oauth-protocol";

/** The service origin, fixed for the life of the window. */
export const apiBaseUrl: string = resolveServiceOrigin(readServiceOriginSetting(), {
  allowLoopback: serviceOriginAllowsLoopback,
});

export const apiPaths = {
  ...oauthPaths,
  apiNativeSync: "/api/native/sync",
  apiNativeSyncReconcile: "/api/native/sync/reconcile",
  apiNativeAttachmentResolve: "/api/native/attachments/resolve",
  apiNativeAttachmentContent: "/api/native/attachments/content",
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
    const wait = typeof retryAfterMs === "number" && Number.isFinite(retryAfterMs) && retryAfterMs > 0 ? Math.round(retryAfterMs) : 0;
    super(
      wait === 0 ? "Backend is temporarily unreachable." : `Backend is temporarily unreachable. Retry in ${Math.ceil(wait / 1000)}s.`,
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

/** A body in transit gets time beyond the time-out at this rate ... */
export const MIN_TRANSFER_BYTES_PER_SECOND = 32 * 1024;
/** ... for the bytes past the first ones, which ride within the time-out. */
const BYTES_WITHIN_TIMEOUT = 64 * 1024;

/** The time one exchange step may take: the time-out, and time per byte of a large body. */
export function transferTimeoutMs(bodyBytes: number): number {
  const extra = Math.max(0, bodyBytes - BYTES_WITHIN_TIMEOUT);
  return REQUEST_TIMEOUT_MS + Math.ceil((extra / MIN_TRANSFER_BYTES_PER_SECOND) * 1000);
}

function requestBodyBytes(body: RequestInit["body"]): number {
  if (typeof body === "string") return body.length;
  if (body instanceof ArrayBuffer) return body.byteLength;
  if (ArrayBuffer.isView(body)) return body.byteLength;
  if (typeof Blob !== "undefined" && body instanceof Blob) return body.size;
  return 0;
}

/**
 * The web view's fetch behind the breaker. The answer must start within the
 * time-out (plus time per byte of the request body, so a slow uplink can still
 * send a large file), and its body must then arrive within the time-out plus
 * time per byte of its declared length; the body is read here, so callers
 * never wait on a reply that stopped half-way.
 */
export async function backendFetch(url: string | URL, init: RequestInit = {}): Promise<Response> {
  if (isBackendBlocked()) throw new BackendUnavailableError(Math.max(0, breaker.blockedUntil - Date.now()));

  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let expire: (timeout: RequestTimeoutError) => void = () => {};
  // Settles only by a time-out: the exchange below races it, so a fetch that
  // ignores the abort still cannot hold the caller.
  const deadline = new Promise<never>((_resolve, reject) => {
    expire = reject;
  });
  const arm = (ms: number) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      const timeout = new RequestTimeoutError(ms);
      controller.abort(timeout);
      expire(timeout);
    }, ms);
  };
  arm(transferTimeoutMs(requestBodyBytes(init.body)));
  const callerSignal = init.signal ?? undefined;
  const passAbort = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) passAbort();
  else callerSignal?.addEventListener("abort", passAbort, { once: true });

  const exchange = async () => {
    const response = await fetch(url, { ...init, signal: controller.signal });
    const declared = Number(response.headers.get("content-length"));
    arm(transferTimeoutMs(Number.isFinite(declared) && declared > 0 ? declared : 0));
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

/** The signed-in user as the service reports it. */
export async function fetchOAuthProfile(accessToken: string): Promise<OAuthProfile> {
  const response = await backendFetch(apiUrl("apiOAuthMe"), {
    method: "GET",
    headers: { authorization: `Bearer ${accessToken}` },
  });
  const body: unknown = await response.json();
  if (!response.ok) throw new Error(readErrorDescription(body) ?? "Unable to load signed-in user.");
  return readOAuthProfile(body);
}
