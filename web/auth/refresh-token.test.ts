import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost, type FakeHost } from "@/lib/testing/fake-host";
import { NativeAuthError, NativeAuthErrorCode } from "./native-auth-error";
import { clearRefreshToken, loadRefreshToken, saveRefreshToken } from "./refresh-token";
import { installKeyRing, type KeyRingDouble } from "./testing/service-double";

let host: FakeHost;
let ring: KeyRingDouble;
beforeEach(() => {
  host = installFakeHost();
  ring = installKeyRing(host);
});
afterEach(() => removeFakeHost());

describe("NativeAuthError", () => {
  it.each([
    [
      NativeAuthErrorCode.RefreshTokenMissing,
      undefined,
      "No OAuth refresh token is available for the native session. (NATIVE_AUTH_REFRESH_TOKEN_MISSING)",
    ],
    [NativeAuthErrorCode.RefreshFailed, "  ", "Unable to refresh the native OAuth session. (NATIVE_AUTH_REFRESH_FAILED)"],
    [
      NativeAuthErrorCode.KeychainDeleteFailed,
      "locked",
      "Unable to delete the OAuth refresh token from the system key ring. (NATIVE_AUTH_KEYCHAIN_DELETE_FAILED: locked)",
    ],
  ])("%s with details %j", (code, details, message) => {
    const error = new NativeAuthError(code, { details });
    expect([error.name, error.code, error.message]).toEqual(["NativeAuthError", code, message]);
  });

  it("has eight codes", () => {
    expect(Object.values(NativeAuthErrorCode)).toHaveLength(8);
  });
});

describe("key-ring wrappers", () => {
  it("save passes the token untrimmed; load and clear reach the same item", async () => {
    await saveRefreshToken("  tok\n");
    expect(host.calls.at(-1)).toMatchObject({ command: "set_refresh_token", args: { token: "  tok\n" } });
    expect(await loadRefreshToken()).toBe("tok");
    await clearRefreshToken();
    await clearRefreshToken();
    expect(await loadRefreshToken()).toBeNull();
  });

  it("a blank token is refused before the host is asked", async () => {
    await expect(saveRefreshToken(" \n")).rejects.toThrow(new Error("Refresh token cannot be empty."));
    await expect(saveRefreshToken(" \n")).rejects.not.toBeInstanceOf(NativeAuthError);
    expect(host.calls).toHaveLength(0);
  });

  it.each([
    [
      "set_refresh_token",
      () => saveRefreshToken("tok"),
      "Unable to save the OAuth refresh token in the system key ring. (NATIVE_AUTH_KEYCHAIN_WRITE_FAILED: Platform secure storage failure: denied)",
    ],
    [
      "get_refresh_token",
      () => loadRefreshToken(),
      "Unable to read the OAuth refresh token from the system key ring. (NATIVE_AUTH_KEYCHAIN_READ_FAILED: Platform secure storage failure: denied)",
    ],
    [
      "delete_refresh_token",
      () => clearRefreshToken(),
      "Unable to delete the OAuth refresh token from the system key ring. (NATIVE_AUTH_KEYCHAIN_DELETE_FAILED: Platform secure storage failure: denied)",
    ],
  ] as const)("a refused %s ends with the key ring's text", async (command, call, message) => {
    ring.failNext(command, "Platform secure storage failure: denied");
    await expect(call()).rejects.toMatchObject({ name: "NativeAuthError", message });
  });

  it("a host text that repeats the token never shows it", async () => {
    host.respond("set_refresh_token", ({ token }) => {
      throw `Platform secure storage failure: cannot store ${String(token)}`;
    });
    const error = (await saveRefreshToken("secret-rt").catch((e: unknown) => e)) as NativeAuthError;
    expect(error.message).toContain("cannot store [redacted]");
    expect(`${error.message} ${String((error.cause as Error).message)}`).not.toContain("secret-rt");
  });
});
