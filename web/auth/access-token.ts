// The window's access token: in memory only, gone when the page goes.
export interface AccessToken {
  accessToken: string;
  tokenType: string;
  /** ISO-8601 UTC. */
  expiresAt: string;
  scope?: string;
}

/** A token with this much time left or less counts as expired. */
export const ACCESS_TOKEN_MARGIN_MS = 60000;

let held: AccessToken | null = null;

export function setAccessToken(token: AccessToken): void {
  const { scope, ...rest } = token;
  held = scope === undefined || scope === null ? { ...rest } : { ...rest, scope };
}

export function getAccessTokenState(): AccessToken | null {
  return held;
}

export function clearAccessToken(): void {
  held = null;
}

/** Whether the held token has more than `marginMs` left. */
export function isAccessTokenValidFor(marginMs = 0): boolean {
  if (held === null) return false;
  const expiresAt = Date.parse(held.expiresAt);
  return Number.isFinite(expiresAt) && expiresAt - Date.now() > marginMs;
}

/** Now plus the reply's `expires_in` seconds, as ISO-8601 UTC. */
export function expiryFromNow(expiresInSeconds: number): string {
  return new Date(Date.now() + expiresInSeconds * 1000).toISOString();
}
