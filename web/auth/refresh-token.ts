// The account's refresh token lives only in the system key ring, behind three
// host commands; these wrappers turn their failures into `NativeAuthError`s.
import { hostInvoke } from "@/lib/bridge";
import { NativeAuthError, NativeAuthErrorCode, describeError } from "./native-auth-error";
import { isKeyRingUnreachableText, isSignedInForThisRunOnly, setKeyRingUnreachable } from "./key-ring-status";

const REDACTED = "[redacted]";

/** The failure's text without the token in it, should a key-ring service ever echo it. */
function detailsWithout(failure: unknown, secret: string | null): string {
  const text = describeError(failure);
  const trimmed = secret?.trim() ?? "";
  return trimmed === "" ? text : text.split(trimmed).join(REDACTED);
}

/** Notes whether a key-ring command reached the key ring (an unreachable one is shown to the user). */
function noteReach(failure: unknown | null): void {
  if (failure === null) setKeyRingUnreachable(false);
  else if (isKeyRingUnreachableText(describeError(failure))) setKeyRingUnreachable(true);
}

/**
 * Keeps the token in the key ring; with `forThisRunOnly`, in the host's memory
 * until the program ends instead (nothing is written to disk).
 */
export async function saveRefreshToken(token: string, { forThisRunOnly = false } = {}): Promise<void> {
  if (token.trim() === "") throw new Error("Refresh token cannot be empty.");
  try {
    await hostInvoke<null>("set_refresh_token", forThisRunOnly ? { token, forThisRunOnly } : { token });
    if (!forThisRunOnly) noteReach(null);
  } catch (failure) {
    noteReach(failure);
    throw new NativeAuthError(NativeAuthErrorCode.KeychainWriteFailed, {
      details: detailsWithout(failure, token),
      // The host's own rejection may carry the request; keep only its text.
      cause: new Error(detailsWithout(failure, token)),
    });
  }
}

/**
 * The stored token, or null. A sign-in kept for an earlier run only has no
 * token any more: it reads as missing even while the key ring is unreachable.
 */
export async function loadRefreshToken(): Promise<string | null> {
  try {
    const token = await hostInvoke<string | null>("get_refresh_token");
    noteReach(null);
    return token;
  } catch (failure) {
    noteReach(failure);
    if (isSignedInForThisRunOnly()) return null;
    throw new NativeAuthError(NativeAuthErrorCode.KeychainReadFailed, { details: describeError(failure), cause: failure });
  }
}

export async function clearRefreshToken(): Promise<void> {
  try {
    await hostInvoke<null>("delete_refresh_token");
  } catch (failure) {
    throw new NativeAuthError(NativeAuthErrorCode.KeychainDeleteFailed, { details: describeError(failure), cause: failure });
  }
}
