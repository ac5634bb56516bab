// The account's refresh token lives only in the system key ring, behind three
// host commands; these wrappers turn their failures into `NativeAuthError`s.
import { hostInvoke } from "@/lib/bridge";
import { NativeAuthError, NativeAuthErrorCode, describeError } from "./native-auth-error";

const REDACTED = "[redacted]";

/** The failure's text without the token in it, should a key-ring service ever echo it. */
function detailsWithout(failure: unknown, secret: string | null): string {
  const text = describeError(failure);
  const trimmed = secret?.trim() ?? "";
  return trimmed === "" ? text : text.split(trimmed).join(REDACTED);
}

export async function saveRefreshToken(token: string): Promise<void> {
  if (token.trim() === "") throw new Error("Refresh token cannot be empty.");
  try {
    await hostInvoke<null>("set_refresh_token", { token });
  } catch (failure) {
    throw new NativeAuthError(NativeAuthErrorCode.KeychainWriteFailed, {
      details: detailsWithout(failure, token),
      // The host's own rejection may carry the request; keep only its text.
      cause: new Error(detailsWithout(failure, token)),
    });
  }
}

export async function loadRefreshToken(): Promise<string | null> {
  try {
    return await hostInvoke<string | null>("get_refresh_token");
  } catch (failure) {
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
