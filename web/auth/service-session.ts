// What the sync runs and the vault client need of the signed-in session: the
// access token, a renewal after the service refused one, and the
// organisations the session belongs to.
import { setAccessToken } from "./access-token";
import { getAccessToken, loadAuthSession, refreshNativeSession, saveAuthSession } from "./session";
import { isSignInLost, markSignedIn, markSignInLostBy } from "./sign-in-lost";

export { getAccessToken };

/**
 * Renews the session (rotating the refresh token) and answers the new access token.
 * A refused renewal keeps the session (the notes stay usable) and tells every
 * window that it is signed out of the service until someone signs in again.
 */
export async function renewAccessToken(): Promise<string> {
  let renewed;
  try {
    renewed = await refreshNativeSession();
  } catch (failure) {
    await markSignInLostBy(failure);
    throw failure;
  }
  setAccessToken(renewed.accessToken);
  await saveAuthSession(renewed.session);
  // The key ring's token was accepted after all (another window signed in meanwhile).
  if (isSignInLost()) await markSignedIn();
  return renewed.accessToken.accessToken;
}

/** The ids of the session's organisations, or null when nobody is signed in. */
export async function sessionOrganizationIds(): Promise<string[] | null> {
  const session = await loadAuthSession();
  if (session === null) return null;
  return session.memberships.map((membership) => membership.organization.id);
}
