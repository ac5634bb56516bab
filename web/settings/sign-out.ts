// "Sign out" from the settings: revoke the refresh token at the service when
// there is one, lock the organisation's vault, end the session, then load the
// sign-in page. Nothing before the session ends can stop the sign-out.
import { apiUrl, backendFetch } from "@/auth/backend";
import { loadRefreshToken } from "@/auth/refresh-token";
import { lockVault } from "@/lib/vault-runtime";

/** Asks the service to revoke the token; the answer is not read. */
export async function revokeOAuthRefreshToken(token: string): Promise<void> {
  await backendFetch(apiUrl("apiOAuthRevoke"), {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ token, token_type_hint: "refresh_token" }),
  });
}

export interface SignOutDeps {
  signOut: () => Promise<void>;
  organizationId: string;
  loadToken?: () => Promise<string | null>;
  revoke?: (token: string) => Promise<void>;
  lock?: (organizationId: string) => Promise<unknown>;
  navigate?: (path: string) => void;
}

export async function signOutFromSettings(deps: SignOutDeps): Promise<void> {
  const { loadToken = loadRefreshToken, revoke = revokeOAuthRefreshToken, lock = lockVault } = deps;
  const navigate = deps.navigate ?? ((path: string) => window.location.assign(path));
  try {
    const token = await loadToken();
    if (token) await revoke(token);
  } catch (error) {
    console.error("Failed to revoke native OAuth session", error);
  }
  // The next person at this device must not find the vault of the signed-out account open.
  const organizationId = deps.organizationId.trim();
  if (organizationId !== "") {
    try {
      await lock(organizationId);
    } catch (error) {
      console.error("Failed to lock the vault on sign-out", error);
    }
  }
  await deps.signOut();
  navigate("/auth");
}
