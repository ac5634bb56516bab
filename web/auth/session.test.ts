import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getAccessTokenState, setAccessToken } from "./access-token";
import { NativeAuthError } from "./native-auth-error";
import {
  SESSION_CHANGED_EVENT,
  SIGNED_OUT_EVENT,
  addBeforeSignOut,
  endSignInOfEarlierRun,
  ensureFreshAuthSession,
  getAccessToken,
  listenForSignOutElsewhere,
  loadAuthSession,
  parseMemberships,
  pickActiveOrganizationId,
  refreshAuthProfile,
  refreshNativeSession,
  signOut,
} from "./session";
import { useAuthWorld, signIn, type AuthWorld } from "./testing/auth-world";
import { isRefusedRenewal, isSignInLost, resetSignInLost, SIGN_IN_LOST_EVENT } from "./sign-in-lost";
import { isKeyRingUnreachable, isSignedInForThisRunOnly, markSignedInForThisRunOnly, setKeyRingUnreachable } from "./key-ring-status";

const T0 = Date.parse("2026-12-01T10:00:00.000Z");
let world: AuthWorld;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["Date"], now: T0 });
  world = await useAuthWorld();
  resetSignInLost();
});
afterEach(() => {
  vi.useRealTimers();
  resetSignInLost();
  world.close();
});

const sessionChanges = () => {
  const seen = vi.fn();
  window.addEventListener(SESSION_CHANGED_EVENT, seen);
  return seen;
};

describe("access token freshness", () => {
  it.each([
    [61, 0],
    [60, 1],
    [0, 1],
  ])("with %i s left getAccessToken makes %i renewal requests", async (secondsLeft, renewals) => {
    await signIn(world, secondsLeft);
    const held = getAccessTokenState()!.accessToken;
    const token = await getAccessToken();
    expect(world.service.tokenRequests()).toHaveLength(renewals);
    expect(token === held).toBe(renewals === 0);
    expect(token).toBe(getAccessTokenState()?.accessToken);
  });

  it("two calls while the token is expired make one refresh request", async () => {
    await signIn(world, null);
    const [a, b] = await Promise.all([getAccessToken(), getAccessToken()]);
    expect(a).toBe(b);
    expect(world.service.tokenRequests()).toHaveLength(1);
  });

  it("a renewal keeps the rotated refresh token and the new expiry", async () => {
    await signIn(world, null);
    const before = world.ring.token;
    const session = await ensureFreshAuthSession();
    expect(world.service.tokenRequests()[0].body).toEqual({
      grant_type: "refresh_token",
      client_id: "app_linux",
      refresh_token: before,
    });
    expect(world.ring.token).not.toBe(before);
    expect(world.service.liveRefreshTokens.has(world.ring.token!)).toBe(true);
    expect(session?.expiresAt).toBe(new Date(T0 + 3600_000).toISOString());
    expect(world.sessionRows()[0].expires_at).toBe(session?.expiresAt);
  });

  it("a renewed token with 60 s or less to live is refused", async () => {
    await signIn(world, null);
    world.service.expiresIn = 60;
    await expect(getAccessToken()).rejects.toThrow(new Error("A valid access token is not available."));
  });

  it("without a session row a token is refused with a sign-in request", async () => {
    await expect(getAccessToken()).rejects.toThrow(new Error("Sign in is required."));
    expect(world.service.requests).toHaveLength(0);
  });
});

describe("renewal failures", () => {
  it.each([
    ["invalid_grant", () => world.service.liveRefreshTokens.clear(), 1],
    ["a key ring that lost the token", () => (world.ring.token = null), 0],
  ])("%s keeps the session and signs out of sync in every window, never out of the workspace", async (_, arrange, requests) => {
    await signIn(world, 0);
    arrange();
    const failure = await ensureFreshAuthSession().catch((e: unknown) => e);
    expect(isRefusedRenewal(failure)).toBe(true);
    expect({ lost: isSignInLost(), rows: world.sessionRows().length }).toEqual({ lost: true, rows: 1 });
    expect(world.host.api.event.emit).toHaveBeenCalledWith(SIGN_IN_LOST_EVENT, undefined);
    expect(world.service.tokenRequests()).toHaveLength(requests);
    await expect(getAccessToken()).rejects.toSatisfy(isRefusedRenewal);
  });

  it.each([
    [
      "a 500",
      () => world.service.answerOnce("/api/oauth/token", 500, { error: "server_error", error_description: "Down." }),
      "NATIVE_AUTH_REFRESH_FAILED",
      "Unable to refresh the native OAuth session. (NATIVE_AUTH_REFRESH_FAILED: Down.)",
    ],
    [
      "a key-ring read failure",
      () => world.ring.failNext("get_refresh_token", "Platform secure storage failure: locked"),
      "NATIVE_AUTH_KEYCHAIN_READ_FAILED",
      "Unable to read the OAuth refresh token from the system key ring. (NATIVE_AUTH_KEYCHAIN_READ_FAILED: Platform secure storage failure: locked)",
    ],
    [
      "a failing profile",
      () => world.service.answerOnce("/api/oauth/me", 503, { error: "unavailable", error_description: "Busy." }),
      "NATIVE_AUTH_REFRESH_FAILED",
      "Unable to refresh the native OAuth session. (NATIVE_AUTH_REFRESH_FAILED: Busy.)",
    ],
  ])("%s is passed on and the session kept", async (_, arrange, code, message) => {
    await signIn(world, null);
    arrange();
    const error = (await ensureFreshAuthSession().catch((e: unknown) => e)) as NativeAuthError;
    expect([error.code, error.message]).toEqual([code, message]);
    expect(world.sessionRows()).toHaveLength(1);
    expect(world.ring.token).not.toBeNull();
  });

  it("a reply without a refresh token fails without touching the row or the key ring", async () => {
    await signIn(world, null);
    const stored = world.ring.token;
    world.service.answerOnce("/api/oauth/token", 200, { access_token: "at-x", token_type: "Bearer", expires_in: 3600 });
    await expect(ensureFreshAuthSession()).rejects.toThrow(new Error("Refresh token cannot be empty."));
    expect(world.sessionRows()).toHaveLength(1);
    expect(world.ring.token).toBe(stored);
  });

  it("a key-ring write failure drops the spent token, signs out of sync and passes the write error on", async () => {
    await signIn(world, null);
    world.ring.failNext("set_refresh_token", "Platform secure storage failure: denied");
    const error = (await ensureFreshAuthSession().catch((e: unknown) => e)) as NativeAuthError;
    expect(error.code).toBe("NATIVE_AUTH_KEYCHAIN_WRITE_FAILED");
    expect({ rows: world.sessionRows().length, token: world.ring.token, lost: isSignInLost() }).toEqual({
      rows: 1,
      token: null,
      lost: true,
    });
  });
});

describe("a key ring that cannot be reached", () => {
  afterEach(() => setKeyRingUnreachable(false));

  it("at start (locked) keeps the session and its token, and is noted until it answers again", async () => {
    await signIn(world, null);
    const stored = world.ring.token;
    world.ring.failNext("get_refresh_token", "Couldn't access platform secure storage: the system key ring is locked");
    const error = (await ensureFreshAuthSession().catch((e: unknown) => e)) as NativeAuthError;
    expect(error.code).toBe("NATIVE_AUTH_KEYCHAIN_READ_FAILED");
    expect(world.sessionRows()).toHaveLength(1);
    expect(world.ring.token).toBe(stored);
    expect(isKeyRingUnreachable()).toBe(true);

    expect(await ensureFreshAuthSession()).not.toBeNull();
    expect(isKeyRingUnreachable()).toBe(false);
    expect(world.service.liveRefreshTokens.has(world.ring.token!)).toBe(true);
  });

  it("a sign-in kept for this run is renewed in the host's memory, and ends with sign-out", async () => {
    await signIn(world, null);
    world.ring.runToken = world.ring.token;
    world.ring.token = null;
    markSignedInForThisRunOnly(true);
    expect(await ensureFreshAuthSession()).not.toBeNull();
    expect(world.service.liveRefreshTokens.has(world.ring.runToken!)).toBe(true);
    expect(world.ring.token).toBeNull();
    await signOut();
    expect([world.ring.runToken, isSignedInForThisRunOnly()]).toEqual([null, false]);
  });

  it("a sign-in kept for an earlier run only is over: the next start signs out even while the key ring is unreachable", async () => {
    await signIn(world, null);
    world.ring.token = null;
    markSignedInForThisRunOnly(true);
    world.ring.failNext("get_refresh_token", "Couldn't access platform secure storage: the system key ring is not available");
    world.ring.failNext("delete_refresh_token", "Couldn't access platform secure storage: the system key ring is not available");
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await ensureFreshAuthSession()).toBeNull();
    expect(world.sessionRows()).toEqual([]);
    expect(isSignedInForThisRunOnly()).toBe(false);
  });
});

describe("a sign-in kept for one run, at start", () => {
  it.each([
    ["the key ring answers", false],
    ["the key ring is unreachable", true],
  ])("ends when the host no longer holds its token (%s), without asking the service", async (_, unreachable) => {
    await signIn(world, null);
    world.ring.token = null;
    markSignedInForThisRunOnly(true);
    const unreachableText = "Couldn't access platform secure storage: the system key ring is not available";
    if (unreachable) {
      world.ring.failNext("get_refresh_token", unreachableText);
      world.ring.failNext("delete_refresh_token", unreachableText);
      vi.spyOn(console, "error").mockImplementation(() => {});
    }
    const requests = world.service.requests.length;
    await endSignInOfEarlierRun();
    expect([world.sessionRows(), isSignedInForThisRunOnly(), world.service.requests.length]).toEqual([[], false, requests]);
  });

  it("stays while the host still holds its token (another window of the same run)", async () => {
    await signIn(world, null);
    world.ring.runToken = world.ring.token;
    world.ring.token = null;
    markSignedInForThisRunOnly(true);
    await endSignInOfEarlierRun();
    expect(world.sessionRows()).toHaveLength(1);
    expect(isSignedInForThisRunOnly()).toBe(true);
  });
});

describe("renewals across windows", () => {
  it("a token spent by another window is retried once with the key ring's newer one", async () => {
    await signIn(world, null);
    const spent = world.ring.token!;
    // Another window renews between this window's key-ring read and its request.
    const fetchOfThisWindow = vi.mocked(fetch).getMockImplementation()!;
    vi.mocked(fetch).mockImplementationOnce(async (input, init) => {
      world.service.liveRefreshTokens.delete(spent);
      world.ring.token = world.service.issueRefreshToken();
      return fetchOfThisWindow(input, init);
    });
    const renewed = await refreshNativeSession();
    expect(renewed.accessToken.accessToken).toMatch(/^at-/);
    expect(world.service.tokenRequests().map((r) => r.body?.refresh_token)).toEqual([spent, expect.not.stringMatching(spent)]);
  });

  it("a refused token that the key ring still holds is not retried", async () => {
    await signIn(world, null);
    world.service.liveRefreshTokens.clear();
    await expect(refreshNativeSession()).rejects.toMatchObject({ code: "NATIVE_AUTH_REFRESH_TOKEN_INVALID" });
    expect(world.service.tokenRequests()).toHaveLength(1);
  });

  it("two windows renewing at once take turns under the shared lock and both stay signed in", async () => {
    await signIn(world, null);
    // The page's lock manager: one holder at a time, in order of request.
    let tail = Promise.resolve();
    const held: string[] = [];
    const locks = {
      request: vi.fn(<T>(name: string, _options: unknown, task: () => Promise<T>) => {
        const run = tail.then(async () => {
          held.push(name);
          return task();
        });
        tail = run.then(
          () => undefined,
          () => undefined,
        );
        return run;
      }),
    };
    vi.stubGlobal("navigator", Object.assign(Object.create(navigator), { locks }));

    // A second window: its own module instances (own access token and single
    // flights) over the same database, key ring, service and lock manager.
    vi.resetModules();
    const { setDatabase } = await import("@/store/database");
    setDatabase(world.db.db);
    const other = await import("./session");

    const [mine, theirs] = await Promise.all([ensureFreshAuthSession(), other.ensureFreshAuthSession()]);
    expect(mine).not.toBeNull();
    expect(theirs).not.toBeNull();
    const presented = world.service.tokenRequests().map((r) => r.body?.refresh_token);
    // One after the other, each with the token the previous one left: no request is refused.
    expect(presented).toHaveLength(2);
    expect(new Set(presented).size).toBe(2);
    expect(world.service.liveRefreshTokens.has(world.ring.token!)).toBe(true);
    expect(held).toEqual(["pennova.oauth.renewal", "pennova.oauth.renewal"]);
    expect(world.sessionRows()).toHaveLength(1);
  });
});

describe("profile refresh", () => {
  it("a reply that differs only in the user's name writes nothing", async () => {
    await signIn(world);
    const before = world.sessionRows()[0];
    world.service.profile = { ...world.service.profile, user: { ...world.service.profile.user, name: "Countess" } };
    vi.setSystemTime(T0 + 1000);
    const session = await refreshAuthProfile();
    expect(world.sessionRows()[0]).toEqual(before);
    expect(session?.user.name).toBe("Ada Lovelace");
  });

  it("a changed active organisation is written with the new user", async () => {
    await signIn(world);
    world.service.profile = {
      ...world.service.profile,
      activeOrganizationId: "org-2",
      user: { ...world.service.profile.user, name: "Countess" },
    };
    const session = await refreshAuthProfile();
    expect(session).toMatchObject({ activeOrganizationId: "org-2", user: { name: "Countess" } });
    expect(world.sessionRows()[0]).toMatchObject({ active_organization_id: "org-2", user_name: "Countess" });
  });

  it("without a session it asks nothing", async () => {
    expect(await refreshAuthProfile()).toBeNull();
    expect(world.service.requests).toHaveLength(0);
  });
});

describe("sign-out", () => {
  it("ends the session here and tells every window", async () => {
    await signIn(world);
    const changes = sessionChanges();
    await signOut();
    expect(getAccessTokenState()).toBeNull();
    expect(world.sessionRows()).toEqual([]);
    expect(world.ring.token).toBeNull();
    expect(changes).toHaveBeenCalledTimes(1);
    expect(world.host.api.event.emit).toHaveBeenCalledWith(SIGNED_OUT_EVENT, undefined);
  });

  it.each([
    { name: "finishes", fails: false },
    { name: "fails (logged, the sign-out goes on)", fails: true },
  ])("waits for the page's pending work first, which $name", async ({ fails }) => {
    await signIn(world);
    const seen: string[] = [];
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const remove = addBeforeSignOut(async () => {
      await Promise.resolve();
      seen.push(world.sessionRows().length === 1 && getAccessTokenState() !== null ? "ran while signed in" : "ran too late");
      if (fails) throw new Error("disk full");
    });
    try {
      await signOut();
    } finally {
      remove();
    }
    expect(seen).toEqual(["ran while signed in"]);
    expect(world.sessionRows()).toEqual([]);
    expect(error).toHaveBeenCalledTimes(fails ? 1 : 0);
  });

  it("a key-ring failure is logged without the token and the sign-out goes on", async () => {
    await signIn(world);
    const token = world.ring.token!;
    world.ring.failNext("delete_refresh_token", "Platform secure storage failure: locked");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await signOut();
    expect(world.sessionRows()).toEqual([]);
    expect(error).toHaveBeenCalledWith("Failed to delete native OAuth refresh token", expect.any(NativeAuthError));
    expect(JSON.stringify(error.mock.calls.map((call) => call.map(String)))).not.toContain(token);
  });

  it("a window told of a sign-out elsewhere drops its access token", async () => {
    await signIn(world);
    const told = vi.fn();
    await listenForSignOutElsewhere(told);
    world.host.dispatch(SIGNED_OUT_EVENT, null);
    expect(getAccessTokenState()).toBeNull();
    expect(told).toHaveBeenCalledTimes(1);
  });
});

describe("stored session", () => {
  it.each([
    ["{}", []],
    ["not json", []],
    [
      JSON.stringify([
        { organization: { id: "" }, role: "owner" },
        { organization: { name: "no id" } },
        { organization: { id: "o1", name: 5, slug: "s", status: null } },
      ]),
      [{ organization: { id: "o1", name: null, slug: "s", status: null }, role: "member" }],
    ],
  ])("memberships %s read as %j", (json, expected) => {
    expect(parseMemberships(json)).toEqual(expected);
  });

  it("round-trips through the row, keeping the first save's time", async () => {
    const first = await signIn(world);
    vi.setSystemTime(T0 + 5000);
    await signIn(world);
    const again = await loadAuthSession();
    expect(again).toMatchObject({ activeOrganizationId: "org-1", scope: "notes", user: { email: "ada@example.org" } });
    expect(again?.createdAt).toBe(first.createdAt);
    expect(again?.updatedAt).not.toBe(first.updatedAt);
  });

  const org = (id: string) => ({ organization: { id, name: null, slug: null, status: null }, role: "member" });
  it.each([
    [" acme ", [org("m1")], "acme"],
    ["   ", [org(""), org(" m2 ")], " m2 "],
    [null, [org("  ")], null],
    [null, [], null],
  ])("active %j with memberships %j picks %j", (active, memberships, expected) => {
    expect(pickActiveOrganizationId({ activeOrganizationId: active, memberships })).toBe(expected);
  });
});

it("a held token survives an unrelated access-token write", () => {
  setAccessToken({ accessToken: "a", tokenType: "Bearer", expiresAt: new Date(T0 + 120_000).toISOString(), scope: undefined });
  expect(getAccessTokenState()).toEqual({ accessToken: "a", tokenType: "Bearer", expiresAt: new Date(T0 + 120_000).toISOString() });
});
