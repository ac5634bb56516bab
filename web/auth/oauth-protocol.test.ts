// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  DEFAULT_SERVICE_ORIGIN,
  authorizeQuerySchema,
  oauthTokenResponseSchema,
  readErrorCode,
  readErrorDescription,
  readOAuthProfile,
  resolveServiceOrigin,
  revokeRequestSchema,
  tokenRequestSchema,
} from "./oauth-protocol";

const VERIFIER = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

describe("resolveServiceOrigin", () => {
  it.each([
    ["empty", "", false, DEFAULT_SERVICE_ORIGIN],
    ["blanks", "   ", true, DEFAULT_SERVICE_ORIGIN],
    ["missing", undefined, false, DEFAULT_SERVICE_ORIGIN],
    ["localhost", "http://localhost:8787", false, DEFAULT_SERVICE_ORIGIN],
    ["127.0.0.1", "http://127.0.0.1:8787", false, DEFAULT_SERVICE_ORIGIN],
    ["IPv6 loopback", "http://[::1]:8787", false, DEFAULT_SERVICE_ORIGIN],
    ["other https origin, trimmed", "  https://notes.example.org ", false, "https://notes.example.org"],
    ["unparsable text kept", "not a url", false, "not a url"],
    ["loopback allowed by the build", " http://127.0.0.1:41234 ", true, "http://127.0.0.1:41234"],
    ["IPv6 loopback allowed by the build", "http://[::1]:41234", true, "http://[::1]:41234"],
    ["loopback of another scheme still replaced", "ftp://127.0.0.1:21", true, DEFAULT_SERVICE_ORIGIN],
  ])("%s", (_name, setting, allowLoopback, expected) => {
    expect(resolveServiceOrigin(setting, { allowLoopback })).toBe(expected);
  });
});

describe("authorize query", () => {
  const good = {
    client_id: "app_linux",
    redirect_uri: "pennova://oauth/callback",
    response_type: "code",
    code_challenge: "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
    code_challenge_method: "S256",
    state: "s1",
    device_name: "Pennova Linux",
    platform: "linux",
  };

  it("accepts the app's query", () => {
    expect(authorizeQuerySchema.parse(good)).toEqual(good);
  });

  it.each([
    ["plain PKCE method", { code_challenge_method: "plain" }],
    ["implicit flow", { response_type: "token" }],
    ["short challenge", { code_challenge: "abc" }],
    ["challenge with padding", { code_challenge: `${good.code_challenge}=` }],
    ["blank state", { state: "  " }],
    ["no client", { client_id: undefined }],
  ])("refuses %s", (_name, change) => {
    expect(authorizeQuerySchema.safeParse({ ...good, ...change }).success).toBe(false);
  });
});

describe("token request", () => {
  it("tells the two grants apart", () => {
    const code = tokenRequestSchema.parse({
      grant_type: "authorization_code",
      client_id: "app_linux",
      redirect_uri: "pennova://oauth/callback",
      code: "c1",
      code_verifier: VERIFIER,
    });
    expect(code.grant_type === "authorization_code" && code.code_verifier).toBe(VERIFIER);
    const refresh = tokenRequestSchema.parse({ grant_type: "refresh_token", client_id: "app_linux", refresh_token: "r1" });
    expect(refresh.grant_type === "refresh_token" && refresh.refresh_token).toBe("r1");
  });

  it.each([
    ["unknown grant", { grant_type: "password", client_id: "app_linux" }],
    ["code grant without verifier", { grant_type: "authorization_code", client_id: "app_linux", redirect_uri: "x", code: "c" }],
    ["refresh grant with blank token", { grant_type: "refresh_token", client_id: "app_linux", refresh_token: " " }],
    ["verifier too short", { grant_type: "authorization_code", client_id: "a", redirect_uri: "x", code: "c", code_verifier: "short" }],
  ])("refuses %s", (_name, body) => {
    expect(tokenRequestSchema.safeParse(body).success).toBe(false);
  });
});

describe("token reply", () => {
  it("keeps a null scope as absent-or-null and needs an access token", () => {
    const reply = { access_token: "a", token_type: "Bearer", expires_in: 3600, refresh_token: "r", scope: null };
    expect(oauthTokenResponseSchema.parse(reply).scope).toBeNull();
    expect(oauthTokenResponseSchema.safeParse({ ...reply, access_token: "" }).success).toBe(false);
    expect(oauthTokenResponseSchema.safeParse({ ...reply, expires_in: "3600" }).success).toBe(false);
  });
});

describe("readOAuthProfile", () => {
  const user = { id: "u1", email: "a@example.org", firstName: "A", lastName: null, name: "A", image: null };

  it.each([
    ["memberships not an array", { user, memberships: {}, activeOrganizationId: "o1" }, [], "o1"],
    ["missing active organisation", { user, memberships: [] }, [], null],
    [
      "memberships kept as sent",
      { user, activeOrganizationId: null, memberships: [{ organization: { id: "o1" }, role: "owner" }] },
      [{ organization: { id: "o1" }, role: "owner" }],
      null,
    ],
  ])("%s", (_name, body, memberships, active) => {
    const profile = readOAuthProfile(body);
    expect(profile.user).toEqual(user);
    expect(profile.memberships).toEqual(memberships);
    expect(profile.activeOrganizationId).toBe(active);
  });

  it("fails without a user object", () => {
    expect(() => readOAuthProfile({ memberships: [] })).toThrow();
  });
});

describe("revoke and error bodies", () => {
  it("revoke needs a token; the hint is one of the two kinds", () => {
    expect(revokeRequestSchema.safeParse({ token: "t", token_type_hint: "refresh_token" }).success).toBe(true);
    expect(revokeRequestSchema.safeParse({ token: "" }).success).toBe(false);
    expect(revokeRequestSchema.safeParse({ token: "t", token_type_hint: "id_token" }).success).toBe(false);
  });

  it.each([
    ["code and description", { error: "invalid_grant", error_description: "Spent." }, "invalid_grant", "Spent."],
    ["blank description", { error: "invalid_grant", error_description: "  " }, "invalid_grant", null],
    ["description not a text", { error: "server_error", error_description: 5 }, "server_error", null],
    ["not an object", "invalid_grant", null, null],
    ["null", null, null, null],
  ])("%s", (_name, body, code, description) => {
    expect(readErrorCode(body)).toBe(code);
    expect(readErrorDescription(body)).toBe(description);
  });
});
