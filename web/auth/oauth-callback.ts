// Sign-in through the system browser: start an attempt, and finish it when the
// browser returns through the callback deep link.
import { openUrl } from "@/lib/opener";
import { getAppVersionLabel } from "@/shell/version-label";
import { expiryFromNow, setAccessToken } from "./access-token";
import { apiUrl, backendFetch, fetchOAuthProfile } from "./backend";
import { OAUTH_CLIENT_ID, OAUTH_REDIRECT_URI, readErrorCode, readErrorDescription, type OAuthTokenResponse } from "./oauth-protocol";
import { NativeAuthError, NativeAuthErrorCode, isNativeAuthError } from "./native-auth-error";
import {
  buildAuthorizeUrl,
  clearPkceAttempt,
  computePkceChallenge,
  createPkceVerifier,
  readPkceAttempt,
  savePkceAttempt,
  waitingPkceState,
} from "./pkce";
import { saveRefreshToken } from "./refresh-token";
import { NO_KEY_RING_TEXT, isKeyRingUnreachableText, markSignedInForThisRunOnly } from "./key-ring-status";
import { saveAuthSession, type AuthSession } from "./session";
import { markSignedIn } from "./sign-in-lost";

/** Opens the service's sign-in page in the system browser with a fresh attempt. */
// The address of the attempt this page started last, with its state, so the
// browser can be opened on it again while the attempt waits.
let lastAttempt: { url: string; state: string } | null = null;

export async function startBrowserSignIn(): Promise<void> {
  const verifier = createPkceVerifier();
  const challenge = await computePkceChallenge(verifier);
  const state = createPkceVerifier();
  const url = buildAuthorizeUrl({ challenge, state, appVersion: await getAppVersionLabel() });
  savePkceAttempt({ verifier, state });
  lastAttempt = { url, state };
  await openUrl(url);
}

/**
 * Opens the browser on the waiting attempt's address again (a tab closed by
 * mistake); with no attempt of this page waiting, starts a new one.
 */
export async function reopenBrowserSignIn(): Promise<void> {
  if (lastAttempt && waitingPkceState() === lastAttempt.state) return openUrl(lastAttempt.url);
  return startBrowserSignIn();
}

/** Gives up the waiting attempt: a callback that still arrives for it is refused. */
export function cancelBrowserSignIn(): void {
  lastAttempt = null;
  clearPkceAttempt();
}

const CALLBACK = new URL(OAUTH_REDIRECT_URI);

function callbackParts(url: URL): string {
  return `${url.protocol}//${url.hostname}${url.pathname}`;
}

export function isOAuthCallbackUrl(url: string): boolean {
  try {
    return callbackParts(new URL(url)) === callbackParts(CALLBACK);
  } catch {
    return false;
  }
}

export async function exchangeAuthorizationCode({ code, verifier }: { code: string; verifier: string }): Promise<OAuthTokenResponse> {
  const response = await backendFetch(apiUrl("apiOAuthToken"), {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      grant_type: "authorization_code",
      client_id: OAUTH_CLIENT_ID,
      redirect_uri: OAUTH_REDIRECT_URI,
      code,
      code_verifier: verifier,
    }),
  });
  const body = (await response.json()) as Record<string, unknown> | null;
  if (!response.ok) {
    const code =
      readErrorCode(body) === "invalid_grant" ? NativeAuthErrorCode.AuthorizationCodeInvalid : NativeAuthErrorCode.TokenExchangeFailed;
    throw new NativeAuthError(code, { details: readErrorDescription(body) });
  }
  return body as unknown as OAuthTokenResponse;
}

/**
 * The sign-in reached the service but no key ring could keep its refresh token.
 * `continueForThisRun` finishes it with the token kept in the host's memory
 * until the program ends; left alone, the tokens go with this error.
 */
export class KeyRingUnavailableError extends Error {
  readonly continueForThisRun: () => Promise<AuthSession>;

  constructor(cause: unknown, continueForThisRun: () => Promise<AuthSession>) {
    super(NO_KEY_RING_TEXT, { cause });
    this.name = "KeyRingUnavailableError";
    this.continueForThisRun = continueForThisRun;
  }
}

/** Checks the callback against the waiting attempt and signs in with its code. */
export async function completeOAuthCallback(url: string): Promise<AuthSession> {
  const query = new URL(url.trim()).searchParams;
  const code = query.get("code");
  const state = query.get("state");
  const attempt = readPkceAttempt();
  if (!code) throw new Error("Callback URL is missing a code.");
  if (!state || state !== attempt.state) throw new Error("Callback state does not match this sign-in attempt.");
  clearPkceAttempt();

  const tokens = await exchangeAuthorizationCode({ code, verifier: attempt.verifier });
  const profile = await fetchOAuthProfile(tokens.access_token);
  const expiresAt = expiryFromNow(tokens.expires_in);
  const finish = async (forThisRunOnly: boolean): Promise<AuthSession> => {
    await saveRefreshToken(tokens.refresh_token, { forThisRunOnly });
    if (forThisRunOnly) markSignedInForThisRunOnly(true);
    setAccessToken({ accessToken: tokens.access_token, tokenType: tokens.token_type, expiresAt, scope: tokens.scope ?? undefined });
    const session = await saveAuthSession({
      expiresAt,
      scope: tokens.scope ?? null,
      activeOrganizationId: profile.activeOrganizationId,
      memberships: profile.memberships,
      user: profile.user,
    });
    // Every window that was told its renewal was refused goes back to syncing.
    await markSignedIn();
    return session;
  };
  try {
    return await finish(false);
  } catch (failure) {
    // Locked, or no Secret Service at all: the user may still go on for this run.
    if (!isNativeAuthError(failure, NativeAuthErrorCode.KeychainWriteFailed)) throw failure;
    if (!(failure.cause instanceof Error) || !isKeyRingUnreachableText(failure.cause.message)) throw failure;
    throw new KeyRingUnavailableError(failure, () => finish(true));
  }
}
