// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { oauthMeResponseSchema, oauthTokenResponseSchema } from "../../web/auth/oauth-protocol";
import {
  APP_ORIGIN,
  REDIRECT_URI,
  authorizeParams,
  exchange,
  me,
  pkcePair,
  postJson,
  refresh,
  signIn,
  signedIn,
  startService,
  submitSignIn,
  type RunningService,
} from "./harness";

let service: RunningService;
let origin: string;
beforeAll(async () => {
  service = await startService();
  origin = service.origin;
});
afterAll(() => service.stop());

describe("authorization code flow", () => {
  it("shows the sign-in page carrying the request along", async () => {
    const { challenge } = pkcePair();
    const response = await fetch(`${origin}/auth/oauth/authorize?${new URLSearchParams(authorizeParams(challenge, "s<1>"))}`);
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toMatch(/text\/html/);
    const page = await response.text();
    expect(page).toContain('<form method="post" action="/auth/oauth/authorize">');
    expect(page).toContain(`name="code_challenge" value="${challenge}"`);
    expect(page).toContain('name="state" value="s&lt;1&gt;"');
    expect(page).toContain('name="email"');
  });

  it("first sign-in creates the user and a personal organisation; the code buys tokens and the profile", async () => {
    const { code, verifier, state, location } = await signIn(origin, { email: "New.User@Example.org", name: "New User" });
    expect(`${location.protocol}//${location.host}${location.pathname}`).toBe(REDIRECT_URI);
    expect(state).toBe("state-1");
    expect(code).toMatch(/^[A-Za-z0-9_-]{43}$/);

    const tokens = await exchange(origin, code, verifier);
    expect(tokens.status).toBe(200);
    expect(tokens.headers.get("cache-control")).toBe("no-store");
    const parsed = oauthTokenResponseSchema.parse(tokens.body);
    expect(parsed).toMatchObject({ token_type: "Bearer", expires_in: 3600 });
    expect(parsed.access_token).not.toBe(parsed.refresh_token);

    const profile = await me(origin, parsed.access_token);
    expect(profile.status).toBe(200);
    const body = oauthMeResponseSchema.parse(profile.body);
    expect(body.user).toMatchObject({ email: "new.user@example.org", name: "New User", firstName: "New", lastName: "User" });
    expect(body.memberships).toHaveLength(1);
    expect(body.memberships[0]).toMatchObject({ role: "owner", organization: { status: "active", slug: "new-user" } });
    expect(body.activeOrganizationId).toBe(body.memberships[0]!.organization.id);

    // A second sign-in of the same address finds the same user and organisation.
    const again = await signedIn(origin, { email: "new.user@example.org" });
    const second = oauthMeResponseSchema.parse((await me(origin, again.access_token)).body);
    expect(second.user.id).toBe(body.user.id);
    expect(second.memberships).toEqual(body.memberships);
  });

  it.each([
    [
      "a verifier that does not match the challenge (PKCE mismatch)",
      { code_verifier: pkcePair().verifier },
      "The code verifier does not match the code challenge.",
    ],
    ["a different redirect URI", { redirect_uri: "pennova://oauth/other" }, "The redirect URI does not match the authorization request."],
    ["an unknown code", { code: "x".repeat(43) }, "The authorization code is invalid."],
  ])("refuses an exchange with %s", async (_name, overrides, description) => {
    const { code, verifier } = await signIn(origin);
    const result = await exchange(origin, code, verifier, overrides);
    expect(result.status).toBe(400);
    expect(result.body).toEqual({ error: "invalid_grant", error_description: description });
  });

  it("refuses an unknown client as invalid_client", async () => {
    const { code, verifier } = await signIn(origin);
    const result = await exchange(origin, code, verifier, { client_id: "app_other" });
    expect(result.status).toBe(401);
    expect(result.body.error).toBe("invalid_client");
  });

  it("a code works once; presenting it again fails and ends the tokens it bought", async () => {
    const { code, verifier } = await signIn(origin);
    const first = await exchange(origin, code, verifier);
    expect(first.status).toBe(200);
    const second = await exchange(origin, code, verifier);
    expect(second.status).toBe(400);
    expect(second.body).toEqual({ error: "invalid_grant", error_description: "The authorization code has already been used." });
    expect((await me(origin, first.body.access_token as string)).status).toBe(401);
    expect((await refresh(origin, first.body.refresh_token as string)).body.error).toBe("invalid_grant");
  });

  it.each([
    [59_000, 200],
    [61_000, 400],
  ])("a code exchanged %i ms after it was issued answers %i", async (elapsed, status) => {
    const { code, verifier } = await signIn(origin);
    service.clock.offsetMs = elapsed;
    try {
      const result = await exchange(origin, code, verifier);
      expect(result.status).toBe(status);
      if (status === 400) expect(result.body.error_description).toBe("The authorization code has expired.");
    } finally {
      service.clock.offsetMs = 0;
    }
  });

  it("a spent code cannot be retried after a failed verifier", async () => {
    const { code, verifier } = await signIn(origin);
    expect((await exchange(origin, code, pkcePair().verifier)).status).toBe(400);
    const retry = await exchange(origin, code, verifier);
    expect(retry.body.error_description).toBe("The authorization code has already been used.");
  });
});

describe("authorize request checks", () => {
  const { challenge } = pkcePair();

  it.each([
    ["an unknown client", { client_id: "app_other" }, "This app is not known to the service."],
    ["an unregistered redirect URI", { redirect_uri: "https://evil.example/cb" }, "The app&#39;s return address is not registered."],
  ])("shows an error page, never a redirect, for %s", async (_name, change, text) => {
    const response = await fetch(`${origin}/auth/oauth/authorize?${new URLSearchParams({ ...authorizeParams(challenge), ...change })}`, {
      redirect: "manual",
    });
    expect(response.status).toBe(400);
    expect(response.headers.get("location")).toBeNull();
    expect(await response.text()).toContain(text);
  });

  it.each([
    ["the plain PKCE method", { code_challenge_method: "plain" }, "invalid_request"],
    ["a missing challenge", { code_challenge: "" }, "invalid_request"],
    ["the implicit flow", { response_type: "token" }, "unsupported_response_type"],
  ])("sends %s back to the app as an error with the state", async (_name, change, error) => {
    const response = await fetch(
      `${origin}/auth/oauth/authorize?${new URLSearchParams({ ...authorizeParams(challenge, "st"), ...change })}`,
      {
        redirect: "manual",
      },
    );
    expect(response.status).toBe(302);
    const location = new URL(response.headers.get("location")!);
    expect(location.protocol).toBe("pennova:");
    expect(location.searchParams.get("error")).toBe(error);
    expect(location.searchParams.get("state")).toBe("st");
    expect(location.searchParams.get("code")).toBeNull();
  });

  it("asks again for an invalid e-mail address without issuing a code", async () => {
    const response = await submitSignIn(origin, authorizeParams(challenge), { email: "not-an-address" });
    expect(response.status).toBe(400);
    expect(response.headers.get("location")).toBeNull();
    expect(await response.text()).toContain("Enter a valid e-mail address.");
  });
});

describe("refresh token rotation", () => {
  it("each refresh returns a new pair; an earlier access token lives on until it expires", async () => {
    const first = await signedIn(origin);
    const second = await refresh(origin, first.refresh_token);
    expect(second.status).toBe(200);
    const pair = oauthTokenResponseSchema.parse(second.body);
    expect(pair.refresh_token).not.toBe(first.refresh_token);
    expect(pair.access_token).not.toBe(first.access_token);
    expect((await me(origin, pair.access_token)).status).toBe(200);
    expect((await me(origin, first.access_token)).status).toBe(200);
    const third = await refresh(origin, pair.refresh_token);
    expect(third.status).toBe(200);
  });

  it("a spent refresh token answers invalid_grant and ends the whole family (reuse detection)", async () => {
    const first = await signedIn(origin);
    const rotated = oauthTokenResponseSchema.parse((await refresh(origin, first.refresh_token)).body);
    const replay = await refresh(origin, first.refresh_token);
    expect(replay.status).toBe(400);
    expect(replay.body).toEqual({ error: "invalid_grant", error_description: "The refresh token is invalid or has been revoked." });
    expect((await refresh(origin, rotated.refresh_token)).body.error).toBe("invalid_grant");
    expect((await me(origin, rotated.access_token)).status).toBe(401);
  });

  it("two renewals racing with one token: one wins, the other counts as reuse and ends the sign-in", async () => {
    const tokens = await signedIn(origin);
    const answers = await Promise.all([refresh(origin, tokens.refresh_token), refresh(origin, tokens.refresh_token)]);
    expect(answers.map((a) => a.status).sort()).toEqual([200, 400]);
    const winner = answers.find((a) => a.status === 200)!;
    expect((await refresh(origin, winner.body.refresh_token as string)).body.error).toBe("invalid_grant");
  });

  it("another user's family is untouched by a replay", async () => {
    const victim = await signedIn(origin, { email: "other@example.org" });
    const attacker = await signedIn(origin);
    await refresh(origin, attacker.refresh_token);
    await refresh(origin, attacker.refresh_token);
    expect((await refresh(origin, victim.refresh_token)).status).toBe(200);
  });

  it.each([
    ["an access token in place of a refresh token", (t: { access_token: string }) => t.access_token],
    ["an unknown token", () => "unknown-token"],
  ])("refuses %s", async (_name, pick) => {
    const tokens = await signedIn(origin);
    const result = await refresh(origin, pick(tokens));
    expect(result.status).toBe(400);
    expect(result.body.error).toBe("invalid_grant");
  });

  it.each([
    [{ grant_type: "password", client_id: "app_linux" }, 400, "unsupported_grant_type"],
    [{ grant_type: "refresh_token", client_id: "app_linux" }, 400, "invalid_request"],
    ["not an object", 400, "invalid_request"],
  ])("answers a malformed token request %j with %i %s", async (body, status, error) => {
    const result = await postJson(origin, "/api/oauth/token", body);
    expect(result.status).toBe(status);
    expect(result.body.error).toBe(error);
    expect(typeof result.body.error_description).toBe("string");
  });

  it("answers a body that is not JSON with an error body", async () => {
    const response = await fetch(`${origin}/api/oauth/token`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: "{",
    });
    expect(response.status).toBe(400);
    expect(await response.json()).toMatchObject({ error: "invalid_request" });
  });
});

describe("revoke", () => {
  it("revoking the refresh token ends the session's tokens", async () => {
    const tokens = await signedIn(origin);
    const result = await postJson(origin, "/api/oauth/revoke", { token: tokens.refresh_token, token_type_hint: "refresh_token" });
    expect(result.status).toBe(200);
    expect((await refresh(origin, tokens.refresh_token)).body.error).toBe("invalid_grant");
    expect((await me(origin, tokens.access_token)).status).toBe(401);
  });

  it("answers 200 for an unknown token and 400 without one", async () => {
    expect((await postJson(origin, "/api/oauth/revoke", { token: "never-issued" })).status).toBe(200);
    const missing = await postJson(origin, "/api/oauth/revoke", {});
    expect(missing.status).toBe(400);
    expect(missing.body.error).toBe("invalid_request");
  });
});

describe("profile", () => {
  it.each([
    ["no authorization header", undefined, "invalid_request"],
    ["a token that was never issued", "Bearer abc", "invalid_token"],
    ["another scheme", "Basic YTpi", "invalid_request"],
  ])("refuses %s with 401", async (_name, authorization, error) => {
    const response = await fetch(`${origin}/api/oauth/me`, { headers: authorization ? { authorization } : {} });
    expect(response.status).toBe(401);
    expect(response.headers.get("www-authenticate")).toMatch(/^Bearer /);
    expect(await response.json()).toMatchObject({ error });
  });

  it("refuses an expired access token", async () => {
    const tokens = await signedIn(origin);
    service.clock.offsetMs = 3600_000;
    try {
      const result = await me(origin, tokens.access_token);
      expect(result.status).toBe(401);
      expect(result.body).toEqual({ error: "invalid_token", error_description: "The access token has expired." });
    } finally {
      service.clock.offsetMs = 0;
    }
  });
});

describe("CORS", () => {
  it("lets the app's pages call the API", async () => {
    const preflight = await fetch(`${origin}/api/oauth/token`, {
      method: "OPTIONS",
      headers: { origin: APP_ORIGIN, "access-control-request-method": "POST", "access-control-request-headers": "content-type" },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe(APP_ORIGIN);
    expect(preflight.headers.get("access-control-allow-headers")).toContain("content-type");
    const tokens = await signedIn(origin);
    const response = await fetch(`${origin}/api/oauth/me`, {
      headers: { origin: APP_ORIGIN, authorization: `Bearer ${tokens.access_token}` },
    });
    expect(response.status).toBe(200);
    expect(response.headers.get("access-control-allow-origin")).toBe(APP_ORIGIN);
  });

  it.each(["https://evil.example", "http://localhost:3000", "null", "pennova-app://other"])("refuses pages of %s", async (other) => {
    const preflight = await fetch(`${origin}/api/oauth/token`, {
      method: "OPTIONS",
      headers: { origin: other, "access-control-request-method": "POST" },
    });
    expect(preflight.headers.get("access-control-allow-origin")).toBeNull();
    const tokens = await signedIn(origin);
    const response = await fetch(`${origin}/api/oauth/me`, { headers: { origin: other, authorization: `Bearer ${tokens.access_token}` } });
    expect(response.status).toBe(403);
    expect(response.headers.get("access-control-allow-origin")).toBeNull();
    expect(await response.json()).toMatchObject({ error: "access_denied" });
    // A page elsewhere cannot post the sign-in form either.
    const form = await fetch(`${origin}/auth/oauth/authorize`, {
      method: "POST",
      headers: { origin: other },
      body: new URLSearchParams({ ...authorizeParams(pkcePair().challenge), email: "a@example.org" }),
      redirect: "manual",
    });
    expect(form.status).toBe(403);
  });
});
