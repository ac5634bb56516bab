// The browser sign-in's proof key (PKCE, method S256), its authorize address
// and the one waiting attempt kept in local storage.
import { nowIso } from "@/lib/time";
import { apiBaseUrl, apiPaths } from "./backend";
import { OAUTH_CLIENT_ID, OAUTH_DEVICE_NAME, OAUTH_PLATFORM, OAUTH_REDIRECT_URI } from "./oauth-protocol";

export const PKCE_STORAGE_KEY = "pennova.oauth.pkce";

/** An attempt left waiting longer than this is refused. */
export const PKCE_ATTEMPT_LIFETIME_MS = 10 * 60 * 1000;

export interface PkceAttempt {
  verifier: string;
  state: string;
  redirectUri: string;
  createdAt: string;
}

export function base64Url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** 32 random bytes, base64url without padding (43 characters). */
export function createPkceVerifier(): string {
  return base64Url(crypto.getRandomValues(new Uint8Array(32)));
}

export async function computePkceChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}

export function buildAuthorizeUrl(
  { challenge, state, appVersion }: { challenge: string; state: string; appVersion?: string | null },
  base: string = apiBaseUrl,
): string {
  const url = new URL(apiPaths.authOAuthAuthorize, base);
  const params = new URLSearchParams();
  params.set("client_id", OAUTH_CLIENT_ID);
  params.set("redirect_uri", OAUTH_REDIRECT_URI);
  params.set("response_type", "code");
  params.set("code_challenge", challenge);
  params.set("code_challenge_method", "S256");
  params.set("state", state);
  params.set("device_name", OAUTH_DEVICE_NAME);
  params.set("platform", OAUTH_PLATFORM);
  if (appVersion && appVersion.trim() !== "") params.set("app_version", appVersion);
  url.search = params.toString();
  return url.toString();
}

// The waiting attempt is also kept in this page's memory: local storage keeps it
// across a reload, but under load the web view has been seen to lose the entry
// while the page waited for the browser, which left the callback unanswerable.
let attemptInPage: string | null = null;

function storedAttemptText(): string {
  return window.localStorage.getItem(PKCE_STORAGE_KEY) || attemptInPage || "";
}

export function savePkceAttempt({ verifier, state }: { verifier: string; state: string }): void {
  const attempt: PkceAttempt = { verifier, state, redirectUri: OAUTH_REDIRECT_URI, createdAt: nowIso() };
  attemptInPage = JSON.stringify(attempt);
  window.localStorage.setItem(PKCE_STORAGE_KEY, attemptInPage);
}

export function hasPkceAttempt(): boolean {
  return storedAttemptText() !== "";
}

/** The state the waiting attempt was started with, or null when none waits or it can't be read. */
export function waitingPkceState(): string | null {
  try {
    const stored = JSON.parse(storedAttemptText() || "null") as { state?: unknown } | null;
    return typeof stored?.state === "string" && stored.state !== "" ? stored.state : null;
  } catch {
    return null;
  }
}

export function clearPkceAttempt(): void {
  attemptInPage = null;
  window.localStorage.removeItem(PKCE_STORAGE_KEY);
}

export function readPkceAttempt(): PkceAttempt {
  const text = storedAttemptText();
  if (text === "") throw new Error("No sign-in attempt is waiting for a callback.");
  const stored = JSON.parse(text) as Partial<PkceAttempt> | null;
  if (
    stored === null ||
    typeof stored !== "object" ||
    typeof stored.verifier !== "string" ||
    stored.verifier === "" ||
    typeof stored.state !== "string" ||
    stored.state === "" ||
    stored.redirectUri !== OAUTH_REDIRECT_URI
  ) {
    throw new Error("Stored sign-in attempt is invalid. Start sign-in again.");
  }
  // An attempt without a readable time is as stale as an old one.
  const createdAt = Date.parse(String(stored.createdAt ?? ""));
  if (!Number.isFinite(createdAt) || Date.now() - createdAt > PKCE_ATTEMPT_LIFETIME_MS) {
    clearPkceAttempt();
    throw new Error("This sign-in attempt has expired. Start sign-in again.");
  }
  return stored as PkceAttempt;
}
