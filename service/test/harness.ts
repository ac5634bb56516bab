// Starts the real service on a free loopback port over a fresh SQLite file,
// and walks the browser part of sign-in the way a user's browser would.
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildService } from "../src/app";
import type { ServiceContext } from "../src/context";
import { SqliteStorage } from "../src/storage/sqlite-storage";

export const CLIENT_ID = "app_linux";
export const REDIRECT_URI = "pennova://oauth/callback";
export const APP_ORIGIN = "pennova-app://localhost";

export interface RunningService {
  origin: string;
  dataDir: string;
  clock: { offsetMs: number };
  /** The running service's context (limits a test sets, such as the largest attachment). */
  ctx: ServiceContext;
  stop: () => Promise<void>;
}

export async function startService(
  options: {
    testControl?: boolean;
    dataDir?: string;
    logStream?: NodeJS.WritableStream;
    /** false: the sync work runs in the test's process instead of on the sync worker thread. */
    syncWorker?: boolean;
  } = {},
): Promise<RunningService> {
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), "pennova-service-test-"));
  const storage = new SqliteStorage(join(dataDir, "service.db"), { syncWorker: options.syncWorker });
  const clock = { offsetMs: 0 };
  const { app, ctx } = await buildService({
    storage,
    testControl: options.testControl,
    now: () => Date.now() + clock.offsetMs,
    logRequests: options.logStream !== undefined,
    logStream: options.logStream,
  });
  const origin = await app.listen({ host: "127.0.0.1", port: 0 });
  return {
    origin,
    ctx,
    dataDir,
    clock,
    stop: async () => {
      await app.close();
      await storage.close();
      if (!options.dataDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export function pkcePair() {
  const verifier = randomBytes(32).toString("base64url");
  const challenge = createHash("sha256").update(verifier).digest("base64url");
  return { verifier, challenge };
}

export function authorizeParams(challenge: string, state = "state-1"): Record<string, string> {
  return {
    client_id: CLIENT_ID,
    redirect_uri: REDIRECT_URI,
    response_type: "code",
    code_challenge: challenge,
    code_challenge_method: "S256",
    state,
    device_name: "Pennova Linux",
    platform: "linux",
  };
}

/** Submits the sign-in form; answers the redirect (not followed). */
export async function submitSignIn(
  origin: string,
  params: Record<string, string>,
  account: { email: string; name?: string },
): Promise<Response> {
  const form = new URLSearchParams({ ...params, email: account.email, name: account.name ?? "" });
  return fetch(`${origin}/auth/oauth/authorize`, {
    method: "POST",
    body: form,
    redirect: "manual",
    headers: { origin },
  });
}

/** Signs in and returns the code and state of the callback address. */
export async function signIn(origin: string, account: { email: string; name?: string } = { email: "ann@example.org", name: "Ann Lee" }) {
  const { verifier, challenge } = pkcePair();
  const response = await submitSignIn(origin, authorizeParams(challenge), account);
  const location = new URL(response.headers.get("location")!);
  return { verifier, code: location.searchParams.get("code")!, state: location.searchParams.get("state"), location };
}

export async function postJson(origin: string, path: string, body: unknown, headers: Record<string, string> = {}) {
  const response = await fetch(`${origin}${path}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...headers },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch {
    json = text;
  }
  return { status: response.status, body: json as Record<string, unknown>, headers: response.headers };
}

export function exchange(origin: string, code: string, verifier: string, overrides: Record<string, string> = {}) {
  return postJson(origin, "/api/oauth/token", {
    grant_type: "authorization_code",
    client_id: CLIENT_ID,
    redirect_uri: REDIRECT_URI,
    code,
    code_verifier: verifier,
    ...overrides,
  });
}

export function refresh(origin: string, refreshToken: string) {
  return postJson(origin, "/api/oauth/token", { grant_type: "refresh_token", client_id: CLIENT_ID, refresh_token: refreshToken });
}

export async function me(origin: string, accessToken: string) {
  const response = await fetch(`${origin}/api/oauth/me`, { headers: { authorization: `Bearer ${accessToken}` } });
  return { status: response.status, body: (await response.json()) as Record<string, unknown> };
}

/** A full sign-in ending with a token pair. */
export async function signedIn(origin: string, account?: { email: string; name?: string }) {
  const { code, verifier } = await signIn(origin, account);
  const tokens = await exchange(origin, code, verifier);
  if (tokens.status !== 200) throw new Error(`exchange failed: ${JSON.stringify(tokens.body)}`);
  return tokens.body as { access_token: string; refresh_token: string; expires_in: number; token_type: string };
}
