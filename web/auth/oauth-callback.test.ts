import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getAccessTokenState } from "./access-token";
import { KeyRingUnavailableError, completeOAuthCallback, isOAuthCallbackUrl, startBrowserSignIn } from "./oauth-callback";
import { NO_KEY_RING_TEXT, isSignedInForThisRunOnly } from "./key-ring-status";
import {
  PKCE_STORAGE_KEY,
  buildAuthorizeUrl,
  clearPkceAttempt,
  computePkceChallenge,
  createPkceVerifier,
  hasPkceAttempt,
  readPkceAttempt,
  savePkceAttempt,
} from "./pkce";
import { useAuthWorld, type AuthWorld } from "./testing/auth-world";
import { resetHandledOAuthCallbacks, useOAuthDeepLinkListener } from "./use-oauth-deep-link-listener";

const T0 = Date.parse("2026-12-01T10:00:00.000Z");
let world: AuthWorld;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["Date"], now: T0 });
  world = await useAuthWorld();
  resetHandledOAuthCallbacks();
});
afterEach(() => {
  vi.useRealTimers();
  world.close();
});

const callback = (query: string) => `pennova://oauth/callback?${query}`;

describe("proof key", () => {
  it("computes the challenge of the RFC 7636 example", async () => {
    expect(await computePkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });

  it("makes 43-character base64url verifiers from fresh random bytes", () => {
    const [a, b] = [createPkceVerifier(), createPkceVerifier()];
    expect(a).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(a).not.toBe(b);
  });

  it.each([
    [
      "0.1.21+260611214742",
      "http://127.0.0.1:8787/auth/oauth/authorize?client_id=app_linux&redirect_uri=pennova%3A%2F%2Foauth%2Fcallback&response_type=code&code_challenge=CH&code_challenge_method=S256&state=ST&device_name=Pennova+Linux&platform=linux&app_version=0.1.21%2B260611214742",
    ],
    [
      "  ",
      "http://127.0.0.1:8787/auth/oauth/authorize?client_id=app_linux&redirect_uri=pennova%3A%2F%2Foauth%2Fcallback&response_type=code&code_challenge=CH&code_challenge_method=S256&state=ST&device_name=Pennova+Linux&platform=linux",
    ],
    [
      null,
      "http://127.0.0.1:8787/auth/oauth/authorize?client_id=app_linux&redirect_uri=pennova%3A%2F%2Foauth%2Fcallback&response_type=code&code_challenge=CH&code_challenge_method=S256&state=ST&device_name=Pennova+Linux&platform=linux",
    ],
  ])("the authorize address with version label %j", (appVersion, expected) => {
    expect(buildAuthorizeUrl({ challenge: "CH", state: "ST", appVersion }, "http://127.0.0.1:8787")).toBe(expected);
  });
});

describe("waiting attempt", () => {
  const store = (value: unknown) => window.localStorage.setItem(PKCE_STORAGE_KEY, JSON.stringify(value));
  const valid = { verifier: "v", state: "s", redirectUri: "pennova://oauth/callback", createdAt: new Date(T0).toISOString() };

  it.each([
    ["nothing stored", () => {}, "No sign-in attempt is waiting for a callback."],
    ["an empty text", () => window.localStorage.setItem(PKCE_STORAGE_KEY, ""), "No sign-in attempt is waiting for a callback."],
    ["no verifier", () => store({ ...valid, verifier: undefined }), "Stored sign-in attempt is invalid. Start sign-in again."],
    [
      "another redirect",
      () => store({ ...valid, redirectUri: "pennova://elsewhere" }),
      "Stored sign-in attempt is invalid. Start sign-in again.",
    ],
    ["no time", () => store({ ...valid, createdAt: undefined }), "This sign-in attempt has expired. Start sign-in again."],
  ])("%s fails with its text", (_, arrange, message) => {
    arrange();
    expect(() => readPkceAttempt()).toThrow(new Error(message));
  });

  it("text that is not JSON fails with the reader's error", () => {
    window.localStorage.setItem(PKCE_STORAGE_KEY, "{oops");
    expect(() => readPkceAttempt()).toThrow(SyntaxError);
  });

  it("lives ten minutes, then is refused and removed", () => {
    savePkceAttempt({ verifier: "v", state: "s" });
    vi.setSystemTime(T0 + 10 * 60_000);
    expect(readPkceAttempt()).toEqual(valid);
    vi.setSystemTime(T0 + 10 * 60_000 + 1);
    expect(() => readPkceAttempt()).toThrow(new Error("This sign-in attempt has expired. Start sign-in again."));
    expect(hasPkceAttempt()).toBe(false);
  });

  it("starting sign-in stores the attempt and opens the authorize page with its challenge and state", async () => {
    world.host.respond("get_app_metadata", () => ({ version: "0.1.21", buildNumber: "7" }));
    await startBrowserSignIn();
    const attempt = readPkceAttempt();
    const opened = world.host.calls.find((c) => c.command === "plugin:opener|open_url")?.args as { url: string };
    const query = new URL(opened.url).searchParams;
    expect(query.get("state")).toBe(attempt.state);
    expect(query.get("code_challenge")).toBe(await computePkceChallenge(attempt.verifier));
    expect(query.get("app_version")).toBe("0.1.21+7");
    expect(attempt.state).not.toBe(attempt.verifier);
  });
});

describe("callback", () => {
  beforeEach(() => savePkceAttempt({ verifier: "verifier-1", state: "state-1" }));

  it.each([
    ["pennova://oauth/callback?code=1", true],
    ["pennova://oauth/callback#x", true],
    ["pennova://oauth/other?code=1", false],
    ["pennova://elsewhere/callback", false],
    ["https://oauth/callback", false],
    ["not a url", false],
  ])("%s is a callback: %s", (url, expected) => {
    expect(isOAuthCallbackUrl(url)).toBe(expected);
  });

  it("signs in: session row, rotated token in the key ring, access token held, attempt used up", async () => {
    const session = await completeOAuthCallback(`  ${callback("code=good-code&state=state-1")}  `);
    expect(world.service.tokenRequests()[0].body).toEqual({
      grant_type: "authorization_code",
      client_id: "app_linux",
      redirect_uri: "pennova://oauth/callback",
      code: "good-code",
      code_verifier: "verifier-1",
    });
    expect(session).toMatchObject({ activeOrganizationId: "org-1", expiresAt: new Date(T0 + 3600_000).toISOString() });
    expect(world.sessionRows()).toHaveLength(1);
    expect(world.service.liveRefreshTokens.has(world.ring.token!)).toBe(true);
    expect(getAccessTokenState()?.accessToken).toMatch(/^at-/);
    expect(hasPkceAttempt()).toBe(false);
    // The refresh token lives in the key ring only.
    const stored = JSON.stringify({ ...window.localStorage });
    expect(stored).not.toContain(world.ring.token!);
    expect(JSON.stringify(world.sessionRows())).not.toContain(world.ring.token!);
  });

  it.each([
    ["state=state-1", "Callback URL is missing a code."],
    ["code=good-code", "Callback state does not match this sign-in attempt."],
    ["code=good-code&state=other", "Callback state does not match this sign-in attempt."],
  ])("%s fails with %j and keeps the attempt", async (query, message) => {
    await expect(completeOAuthCallback(callback(query))).rejects.toThrow(new Error(message));
    expect(hasPkceAttempt()).toBe(true);
    expect(world.service.requests).toHaveLength(0);
  });

  it("with nothing waiting it fails with its text", async () => {
    clearPkceAttempt();
    await expect(completeOAuthCallback(callback("code=good-code&state=state-1"))).rejects.toThrow(
      new Error("No sign-in attempt is waiting for a callback."),
    );
  });

  it.each([
    [
      "invalid_grant",
      "NATIVE_AUTH_AUTHORIZATION_CODE_INVALID",
      "The OAuth authorization code is invalid, expired, or already used. (NATIVE_AUTH_AUTHORIZATION_CODE_INVALID: Code spent.)",
    ],
    [
      "invalid_request",
      "NATIVE_AUTH_TOKEN_EXCHANGE_FAILED",
      "Unable to exchange the OAuth authorization code for tokens. (NATIVE_AUTH_TOKEN_EXCHANGE_FAILED: Code spent.)",
    ],
  ])("an exchange refused with %s fails with %s, the attempt used up", async (error, code, message) => {
    world.service.answerOnce("/api/oauth/token", 400, { error, error_description: "Code spent." });
    await expect(completeOAuthCallback(callback("code=good-code&state=state-1"))).rejects.toMatchObject({ code, message });
    expect(hasPkceAttempt()).toBe(false);
    expect(world.sessionRows()).toEqual([]);
  });

  it("a key-ring write failure leaves no session and no access token", async () => {
    world.ring.failNext("set_refresh_token", "Platform secure storage failure: locked");
    await expect(completeOAuthCallback(callback("code=good-code&state=state-1"))).rejects.toMatchObject({
      code: "NATIVE_AUTH_KEYCHAIN_WRITE_FAILED",
    });
    expect(world.sessionRows()).toEqual([]);
    expect(getAccessTokenState()).toBeNull();
    expect(isSignedInForThisRunOnly()).toBe(false);
  });

  it.each([
    ["no Secret Service", "Couldn't access platform secure storage: The name org.freedesktop.secrets was not provided"],
    ["a locked collection", "Couldn't access platform secure storage: Cannot create an item in a locked collection"],
  ])("with %s it says so in words, and the user can stay signed in for this run only", async (_, hostText) => {
    world.ring.failNext("set_refresh_token", hostText);
    const error = await completeOAuthCallback(callback("code=good-code&state=state-1")).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(KeyRingUnavailableError);
    expect((error as Error).message).toBe(NO_KEY_RING_TEXT);
    expect(world.sessionRows()).toEqual([]);

    const session = await (error as KeyRingUnavailableError).continueForThisRun();
    expect(session.activeOrganizationId).toBe("org-1");
    expect(world.sessionRows()).toHaveLength(1);
    expect(world.ring.token).toBeNull();
    expect(world.service.liveRefreshTokens.has(world.ring.runToken!)).toBe(true);
    expect(world.host.calls.filter((c) => c.command === "set_refresh_token").at(-1)?.args).toMatchObject({ forThisRunOnly: true });
    expect(isSignedInForThisRunOnly()).toBe(true);
    // Only the fact is stored, never the token.
    expect(JSON.stringify({ ...window.localStorage })).not.toContain(world.ring.runToken!);
  });
});

describe("deep-link listener", () => {
  const handlers = () => ({ onStart: vi.fn(), onSuccess: vi.fn(), onError: vi.fn() });
  const settle = () =>
    act(async () => {
      for (let i = 0; i < 20; i += 1) await Promise.resolve();
      await new Promise((r) => setTimeout(r, 0));
    });

  it("handles a callback given at start-up and again as an event once", async () => {
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    const url = callback("code=good-code&state=state-1");
    world.host.respond("plugin:deep-link|get_current", () => [url]);
    const h = handlers();
    renderHook(() => useOAuthDeepLinkListener(h));
    await settle();
    world.host.dispatch("deep-link://new-url", [url]);
    await settle();
    expect(h.onStart).toHaveBeenCalledTimes(1);
    expect(h.onSuccess).toHaveBeenCalledTimes(1);
    expect(world.service.tokenRequests()).toHaveLength(1);
  });

  it.each([
    ["no attempt is waiting", false, callback("code=good-code&state=state-1")],
    ["another path of the app's scheme", true, "pennova://oauth/elsewhere?code=good-code&state=state-1"],
  ])("ignores a callback when %s", async (_, withAttempt, url) => {
    if (withAttempt) savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    const h = handlers();
    renderHook(() => useOAuthDeepLinkListener(h));
    await settle();
    world.host.dispatch("deep-link://new-url", [url]);
    await settle();
    expect(h.onStart).not.toHaveBeenCalled();
  });

  it("reports a failing callback with its error", async () => {
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = handlers();
    renderHook(() => useOAuthDeepLinkListener(h));
    await settle();
    world.host.dispatch("deep-link://new-url", [callback("code=good-code&state=wrong")]);
    await settle();
    expect(h.onStart).toHaveBeenCalledTimes(1);
    expect(h.onError).toHaveBeenCalledWith(new Error("Callback state does not match this sign-in attempt."));
  });
});
