// The error of sign-in, session and key-ring failures.
import { failureText } from "@/lib/errors";

export const NativeAuthErrorCode = {
  AuthorizationCodeInvalid: "NATIVE_AUTH_AUTHORIZATION_CODE_INVALID",
  TokenExchangeFailed: "NATIVE_AUTH_TOKEN_EXCHANGE_FAILED",
  KeychainWriteFailed: "NATIVE_AUTH_KEYCHAIN_WRITE_FAILED",
  KeychainReadFailed: "NATIVE_AUTH_KEYCHAIN_READ_FAILED",
  KeychainDeleteFailed: "NATIVE_AUTH_KEYCHAIN_DELETE_FAILED",
  RefreshTokenMissing: "NATIVE_AUTH_REFRESH_TOKEN_MISSING",
  RefreshTokenInvalid: "NATIVE_AUTH_REFRESH_TOKEN_INVALID",
  RefreshFailed: "NATIVE_AUTH_REFRESH_FAILED",
} as const;

export type NativeAuthErrorCode = (typeof NativeAuthErrorCode)[keyof typeof NativeAuthErrorCode];

// This build keeps the refresh token in the desktop's key ring (Secret Service).
export const nativeAuthErrorTexts: Record<NativeAuthErrorCode, string> = {
  NATIVE_AUTH_AUTHORIZATION_CODE_INVALID: "The OAuth authorization code is invalid, expired, or already used.",
  NATIVE_AUTH_TOKEN_EXCHANGE_FAILED: "Unable to exchange the OAuth authorization code for tokens.",
  NATIVE_AUTH_KEYCHAIN_WRITE_FAILED: "Unable to save the OAuth refresh token in the system key ring.",
  NATIVE_AUTH_KEYCHAIN_READ_FAILED: "Unable to read the OAuth refresh token from the system key ring.",
  NATIVE_AUTH_KEYCHAIN_DELETE_FAILED: "Unable to delete the OAuth refresh token from the system key ring.",
  NATIVE_AUTH_REFRESH_TOKEN_MISSING: "No OAuth refresh token is available for the native session.",
  NATIVE_AUTH_REFRESH_TOKEN_INVALID: "The OAuth refresh token is invalid or has been revoked.",
  NATIVE_AUTH_REFRESH_FAILED: "Unable to refresh the native OAuth session.",
};

/** The text of any failure: an error's message, a text unchanged, else "Unknown error". */
export const describeError = failureText;

export class NativeAuthError extends Error {
  readonly code: NativeAuthErrorCode;

  constructor(code: NativeAuthErrorCode, options: { details?: string | null; cause?: unknown } = {}) {
    const details = options.details?.trim() ? options.details : null;
    super(
      `${nativeAuthErrorTexts[code]} (${details === null ? code : `${code}: ${details}`})`,
      options.cause === undefined ? undefined : { cause: options.cause },
    );
    this.name = "NativeAuthError";
    this.code = code;
  }
}

export function isNativeAuthError(error: unknown, ...codes: NativeAuthErrorCode[]): error is NativeAuthError {
  return error instanceof NativeAuthError && (codes.length === 0 || codes.includes(error.code));
}
