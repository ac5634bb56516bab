// What the sync runs and the vault client need of the signed-in session: the
// access token, a renewal after the service refused one, and the
// organisations the session belongs to.
import { setAccessToken } from "./access-token";
import { getAccessToken, loadAuthSession, refreshNativeSession, saveAuthSession } from "./session";

export { getAccessToken };

/** Renews the session (rotating the refresh token) and answers the new access token. */
export async function renewAccessToken(): Promise<string> {
  const renewed = await refreshNativeSession();
  setAccessToken(renewed.accessToken);
  await saveAuthSession(renewed.session);
  return renewed.accessToken.accessToken;
}

/** The ids of the session's organisations, or null when nobody is signed in. */
export async function sessionOrganizationIds(): Promise<string[] | null> {
  const session = await loadAuthSession();
  if (session === null) return null;
  return session.memberships.map((membership) => membership.organization.id);
}
