// The signed-in session: the one session row of the database (who the user is
// and where they belong, never a token), the window's access token, its renewal
// with the key ring's refresh token, the profile refresh and sign-out.
import { emitEvent, listenEvent, type UnlistenFn } from "@/lib/event";
import { deleteAuthSessionRow, loadAuthSessionRow, saveAuthSessionRow, type AuthSessionRow } from "@/store/auth-session-row";
import {
  clearAccessToken,
  expiryFromNow,
  isAccessTokenValidFor,
  setAccessToken,
  type AccessToken,
  ACCESS_TOKEN_MARGIN_MS,
  getAccessTokenState,
} from "./access-token";
import { apiUrl, backendFetch, fetchOAuthProfile, type AuthUser, type Membership } from "./backend";
import { OAUTH_CLIENT_ID, readErrorCode, readErrorDescription } from "./oauth-protocol";
import { NativeAuthError, NativeAuthErrorCode, describeError, isNativeAuthError } from "./native-auth-error";
import { clearRefreshToken, loadRefreshToken, saveRefreshToken } from "./refresh-token";
import { isSignedInForThisRunOnly, markSignedInForThisRunOnly } from "./key-ring-status";
import { withRenewalLock } from "./renewal-lock";
import { markSignInLost, markSignInLostBy } from "./sign-in-lost";

export type { AuthUser, Membership, Organization } from "./backend";

/** Dispatched on the window after every save of the session and every sign-out. */
export const SESSION_CHANGED_EVENT = "pennova:native-auth-session-changed";
/** Announced to every window when one of them signs out. */
export const SIGNED_OUT_EVENT = "native-auth-signed-out";

export interface AuthSession {
  expiresAt: string;
  scope: string | null;
  activeOrganizationId: string | null;
  memberships: Membership[];
  user: AuthUser;
  createdAt?: string;
  updatedAt?: string;
}

export type AuthSessionInput = Omit<AuthSession, "createdAt" | "updatedAt">;

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

/** The stored membership list, read leniently: what cannot be used is left out. */
export function parseMemberships(json: string): Membership[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(json);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const memberships: Membership[] = [];
  for (const entry of parsed) {
    const organization = (entry as { organization?: Record<string, unknown> } | null)?.organization;
    const id = organization?.id;
    if (typeof id !== "string" || id === "") continue;
    memberships.push({
      organization: {
        id,
        name: textOrNull(organization?.name),
        slug: textOrNull(organization?.slug),
        status: textOrNull(organization?.status),
      },
      role: typeof (entry as { role?: unknown }).role === "string" ? (entry as { role: string }).role : "member",
    });
  }
  return memberships;
}

function rowToSession(row: AuthSessionRow): AuthSession {
  return {
    expiresAt: row.expires_at,
    scope: row.scope ?? null,
    activeOrganizationId: row.active_organization_id ?? null,
    memberships: parseMemberships(row.memberships_json),
    user: {
      id: row.user_id,
      email: row.user_email,
      firstName: row.user_first_name ?? null,
      lastName: row.user_last_name ?? null,
      name: row.user_name ?? null,
      image: row.user_image ?? null,
    },
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function loadAuthSession(): Promise<AuthSession | null> {
  const row = await loadAuthSessionRow();
  return row ? rowToSession(row) : null;
}

export function dispatchSessionChanged(): void {
  window.dispatchEvent(new Event(SESSION_CHANGED_EVENT));
}

export async function saveAuthSession(session: AuthSessionInput): Promise<AuthSession> {
  const user = (session.user ?? {}) as Partial<AuthUser>;
  const saved = await saveAuthSessionRow({
    expires_at: session.expiresAt,
    scope: session.scope ?? null,
    active_organization_id: session.activeOrganizationId ?? null,
    memberships_json: JSON.stringify(Array.isArray(session.memberships) ? session.memberships : []),
    user_id: user.id as string,
    user_email: user.email as string,
    user_first_name: user.firstName ?? null,
    user_last_name: user.lastName ?? null,
    user_name: user.name ?? null,
    user_image: user.image ?? null,
  });
  dispatchSessionChanged();
  return rowToSession(saved);
}

export interface RenewedSession {
  accessToken: AccessToken;
  session: AuthSessionInput;
}

async function renewWith(refreshToken: string): Promise<RenewedSession> {
  const response = await backendFetch(apiUrl("apiOAuthToken"), {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ grant_type: "refresh_token", client_id: OAUTH_CLIENT_ID, refresh_token: refreshToken }),
  });
  const body = (await response.json()) as Record<string, unknown> | null;
  if (!response.ok) {
    const code = readErrorCode(body) === "invalid_grant" ? NativeAuthErrorCode.RefreshTokenInvalid : NativeAuthErrorCode.RefreshFailed;
    throw new NativeAuthError(code, { details: readErrorDescription(body) });
  }
  const reply = body ?? {};
  // The rotated token replaces the spent one before anything else can fail.
  await saveRefreshToken(typeof reply.refresh_token === "string" ? reply.refresh_token : "");
  let profile;
  try {
    profile = await fetchOAuthProfile(String(reply.access_token));
  } catch (failure) {
    throw new NativeAuthError(NativeAuthErrorCode.RefreshFailed, { details: describeError(failure), cause: failure });
  }
  const expiresAt = expiryFromNow(Number(reply.expires_in));
  const scope = typeof reply.scope === "string" ? reply.scope : undefined;
  return {
    accessToken: { accessToken: String(reply.access_token), tokenType: String(reply.token_type), expiresAt, scope },
    session: {
      expiresAt,
      scope: scope ?? null,
      activeOrganizationId: profile.activeOrganizationId,
      memberships: profile.memberships,
      user: profile.user,
    },
  };
}

/**
 * Renews with the key ring's refresh token and keeps the rotated one. Runs under
 * the cross-window renewal lock; when the service refuses the token as spent and
 * the key ring meanwhile holds another one (another window renewed), it tries
 * once more with that one.
 */
export function refreshNativeSession(): Promise<RenewedSession> {
  return withRenewalLock(async () => {
    const token = await loadRefreshToken();
    if (token === null || token === "") throw new NativeAuthError(NativeAuthErrorCode.RefreshTokenMissing);
    try {
      return await renewWith(token);
    } catch (failure) {
      if (!isNativeAuthError(failure, NativeAuthErrorCode.RefreshTokenInvalid)) throw failure;
      const current = await loadRefreshToken();
      if (current === null || current === "" || current === token) throw failure;
      return renewWith(current);
    }
  });
}

let renewal: Promise<AuthSession | null> | null = null;

/**
 * Renews an expired (or nearly expired) access token. A refusal of the renewal
 * keeps the session and its notes: the service refused the grant, or the key ring
 * lost the token of a stored session, and every window says it is signed out of
 * sync until someone signs in again. Only a sign-in kept for an earlier run of
 * the program ends here (it was meant to last that run only).
 */
async function renewIfNeeded(): Promise<AuthSession | null> {
  const session = await loadAuthSession();
  if (session === null) return null;
  if (isAccessTokenValidFor(ACCESS_TOKEN_MARGIN_MS)) return session;
  try {
    const renewed = await refreshNativeSession();
    setAccessToken(renewed.accessToken);
    return await saveAuthSession(renewed.session);
  } catch (failure) {
    if (isNativeAuthError(failure, NativeAuthErrorCode.RefreshTokenMissing) && isSignedInForThisRunOnly()) {
      await signOut();
      return null;
    }
    if (isNativeAuthError(failure, NativeAuthErrorCode.KeychainWriteFailed)) {
      // The rotated token could not be kept and the old one is spent: no renewal can succeed
      // until the next sign-in.
      await clearRefreshToken().catch((error: unknown) => console.warn("Failed to drop the spent refresh token", error));
      await markSignInLost();
    } else await markSignInLostBy(failure);
    throw failure;
  }
}

/**
 * A sign-in kept for one run of the program ends with that run. At start the host no
 * longer holds its token (the token lived in the host's memory), so the stored session
 * is signed out before any window uses it, whether or not anything asks the service.
 * Within the run the host still holds the token and nothing changes.
 */
export async function endSignInOfEarlierRun(): Promise<void> {
  if (!isSignedInForThisRunOnly()) return;
  if ((await loadRefreshToken()) !== null) return;
  await signOut();
}

/** The session with a usable access token, renewed when needed; one run per window at a time. */
export function ensureFreshAuthSession(): Promise<AuthSession | null> {
  renewal ??= renewIfNeeded().finally(() => {
    renewal = null;
  });
  return renewal;
}

export async function getAccessToken(): Promise<string> {
  if (isAccessTokenValidFor(ACCESS_TOKEN_MARGIN_MS)) return getAccessTokenState()!.accessToken;
  const session = await ensureFreshAuthSession();
  if (session === null) throw new Error("Sign in is required.");
  const token = getAccessTokenState();
  if (token === null || !isAccessTokenValidFor(ACCESS_TOKEN_MARGIN_MS)) {
    throw new Error("A valid access token is not available.");
  }
  return token.accessToken;
}

let profileRefresh: Promise<AuthSession | null> | null = null;

async function refreshProfileOnce(): Promise<AuthSession | null> {
  if ((await loadAuthSession()) === null) return null;
  const profile = await fetchOAuthProfile(await getAccessToken());
  const stored = await loadAuthSession();
  if (stored === null) return null;
  const memberships = Array.isArray(profile.memberships) ? profile.memberships : [];
  const active = profile.activeOrganizationId ?? null;
  if (JSON.stringify(stored.memberships) === JSON.stringify(memberships) && stored.activeOrganizationId === active) {
    return stored;
  }
  return saveAuthSession({
    expiresAt: stored.expiresAt,
    scope: stored.scope,
    activeOrganizationId: active,
    memberships,
    user: profile.user,
  });
}

/** Takes over changed memberships or active organisation; one run per window at a time. */
export function refreshAuthProfile(): Promise<AuthSession | null> {
  profileRefresh ??= refreshProfileOnce().finally(() => {
    profileRefresh = null;
  });
  return profileRefresh;
}

// Work of this page that must finish while the session still exists (the notes typed last).
const beforeSignOutTasks = new Set<() => Promise<void> | void>();

/** Runs `task` (awaited) at the start of every sign-out from this page; returns its removal. */
export function addBeforeSignOut(task: () => Promise<void> | void): () => void {
  beforeSignOutTasks.add(task);
  return () => beforeSignOutTasks.delete(task);
}

/**
 * Ends the session for every window: the row, the key-ring item and each window's access token.
 * What this page still has to write is written first; a failure there is logged and the sign-out goes on.
 */
export async function signOut(): Promise<void> {
  for (const task of [...beforeSignOutTasks]) {
    try {
      await task();
    } catch (failure) {
      console.error("Failed to finish pending work before signing out", failure);
    }
  }
  clearAccessToken();
  await deleteAuthSessionRow();
  if (isSignedInForThisRunOnly()) markSignedInForThisRunOnly(false);
  try {
    await clearRefreshToken();
  } catch (failure) {
    console.error("Failed to delete native OAuth refresh token", failure);
  }
  dispatchSessionChanged();
  try {
    await emitEvent(SIGNED_OUT_EVENT);
  } catch (failure) {
    console.warn("Failed to tell the other windows about the sign-out", failure);
  }
}

/** Another window signed out: drop this window's token and let its hooks read the (gone) row again. */
export function listenForSignOutElsewhere(onSignedOut: () => void = () => {}): Promise<UnlistenFn> {
  return listenEvent(SIGNED_OUT_EVENT, () => {
    clearAccessToken();
    onSignedOut();
  });
}

/** The organisation a window of this session belongs to. */
export function pickActiveOrganizationId(session: Pick<AuthSession, "activeOrganizationId" | "memberships">): string | null {
  const active = (session.activeOrganizationId ?? "").trim();
  if (active !== "") return active;
  for (const membership of session.memberships ?? []) {
    const id = membership?.organization?.id;
    if (typeof id === "string" && id.trim() !== "") return id;
  }
  return null;
}
