// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { oauthMeResponseSchema } from "../../web/auth/oauth-protocol";
import { exchange, me, postJson, refresh, signIn, signedIn, startService, type RunningService } from "./harness";

let service: RunningService;
let origin: string;
beforeAll(async () => {
  service = await startService({ testControl: true });
  origin = service.origin;
});
afterAll(() => service.stop());
beforeEach(async () => {
  await postJson(origin, "/__test/reset", {});
});

const fault = (f: Record<string, unknown>) => postJson(origin, "/__test/faults", { faults: [f] });

describe("test control", () => {
  it("is absent unless asked for", async () => {
    const plain = await startService();
    try {
      expect((await postJson(plain.origin, "/__test/reset", {})).status).toBe(404);
      expect((await fetch(`${plain.origin}/__test/issued`)).status).toBe(404);
    } finally {
      await plain.stop();
    }
  });

  it("keeps its hooks out of the context every request handler shares", () => {
    expect(Object.keys(service.ctx).filter((key) => /fault|issued|test/i.test(key))).toEqual([]);
  });

  it("seeds users, organisations and memberships that the profile then shows", async () => {
    const seeded = await postJson(origin, "/__test/seed", {
      organizations: [
        { id: "org-a", name: "Team A", slug: "team-a" },
        { id: "org-b", name: "Team B", slug: "team-b", status: "suspended" },
      ],
      users: [{ id: "user-1", email: "Seeded@Example.org", name: "Seeded", activeOrganizationId: "org-b" }],
      memberships: [
        { userId: "user-1", organizationId: "org-a", role: "owner" },
        { userId: "user-1", organizationId: "org-b" },
      ],
    });
    expect(seeded.status).toBe(200);
    const tokens = await signedIn(origin, { email: "seeded@example.org" });
    const profile = oauthMeResponseSchema.parse((await me(origin, tokens.access_token)).body);
    expect(profile.user.id).toBe("user-1");
    expect(profile.activeOrganizationId).toBe("org-b");
    expect(profile.memberships).toEqual([
      { organization: { id: "org-a", name: "Team A", slug: "team-a", status: "active" }, role: "owner" },
      { organization: { id: "org-b", name: "Team B", slug: "team-b", status: "suspended" }, role: "member" },
    ]);
  });

  it("reset removes every account", async () => {
    const tokens = await signedIn(origin);
    await postJson(origin, "/__test/reset", {});
    expect((await me(origin, tokens.access_token)).status).toBe(401);
  });

  it("logs received requests and reports the secrets issued last", async () => {
    const { code, verifier } = await signIn(origin);
    expect(((await (await fetch(`${origin}/__test/issued`)).json()) as { code: string }).code).toBe(code);
    const tokens = await exchange(origin, code, verifier);
    const issued = (await (await fetch(`${origin}/__test/issued`)).json()) as Record<string, string>;
    expect(issued).toEqual({ code, accessToken: tokens.body.access_token, refreshToken: tokens.body.refresh_token });
    const log = (await (await fetch(`${origin}/__test/requests`)).json()) as {
      requests: { method: string; path: string; body: Record<string, unknown> }[];
    };
    expect(log.requests.map((r) => `${r.method} ${r.path}`)).toEqual(["POST /auth/oauth/authorize", "POST /api/oauth/token"]);
    expect(log.requests[1]!.body).toMatchObject({ grant_type: "authorization_code", code });
  });

  it.each([
    [{ status: 503, description: "Down for maintenance." }, 503, { error: "server_error", error_description: "Down for maintenance." }],
    [{ status: 401, error: "invalid_token" }, 401, { error: "invalid_token" }],
    [{ status: 400, error: "invalid_grant", description: "Spent." }, 400, { error: "invalid_grant", error_description: "Spent." }],
    [{ status: 502, body: "<html>Bad gateway</html>", contentType: "text/html" }, 502, "<html>Bad gateway</html>"],
  ])("answers with an injected fault %j", async (f, status, body) => {
    await fault({ path: "/api/oauth/token", method: "POST", ...f });
    const result = await postJson(origin, "/api/oauth/token", { grant_type: "refresh_token", client_id: "app_linux", refresh_token: "r" });
    expect(result.status).toBe(status);
    expect(result.body).toEqual(body);
  });

  it("a fault with a count ends after that many requests; delete clears the rest", async () => {
    const tokens = await signedIn(origin);
    await fault({ path: "/api/oauth/me", status: 500, times: 1 });
    expect((await me(origin, tokens.access_token)).status).toBe(500);
    expect((await me(origin, tokens.access_token)).status).toBe(200);
    await fault({ path: "/api/oauth/me", status: 500 });
    await fetch(`${origin}/__test/faults`, { method: "DELETE" });
    expect((await me(origin, tokens.access_token)).status).toBe(200);
  });

  it("a fault for one device leaves another device's requests alone", async () => {
    const tokens = await signedIn(origin);
    const orgId = (await me(origin, tokens.access_token)).body.activeOrganizationId as string;
    await fault({ path: "/api/native/sync", deviceId: "device-a", status: 503, times: 1 });
    const sync = (deviceId: string) =>
      fetch(`${origin}/api/native/sync`, {
        method: "POST",
        headers: { authorization: `Bearer ${tokens.access_token}`, "content-type": "application/json" },
        body: JSON.stringify({ organizationId: orgId, deviceId, cursor: 0, operations: [] }),
      }).then((r) => r.status);
    expect(await sync("device-b")).toBe(200);
    expect(await sync("device-a")).toBe(503);
    expect(await sync("device-a")).toBe(200);
  });

  it("delays, then answers normally", async () => {
    const tokens = await signedIn(origin);
    await fault({ path: "/api/oauth/me", delayMs: 300 });
    const started = Date.now();
    expect((await me(origin, tokens.access_token)).status).toBe(200);
    expect(Date.now() - started).toBeGreaterThanOrEqual(290);
  });

  it.each([
    ["reset", { reset: true }],
    ["hang", { hang: true }],
  ])("%s: the request fails or waits without an answer", async (_name, f) => {
    await fault({ path: "/api/oauth/revoke", ...f });
    const attempt = fetch(`${origin}/api/oauth/revoke`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ token: "t" }),
      signal: AbortSignal.timeout(700),
    });
    await expect(attempt).rejects.toThrow();
  });

  it.each([
    ["expire", "access", 401, 200],
    ["revoke", "access", 401, 200],
    ["revoke", "refresh", 200, 400],
  ] as const)("%s %s tokens: profile %i, refresh %i", async (action, kind, meStatus, refreshStatus) => {
    const tokens = await signedIn(origin);
    const changed = await postJson(origin, "/__test/tokens", { action, kind });
    expect(changed.body.changed).toBe(1);
    expect((await me(origin, tokens.access_token)).status).toBe(meStatus);
    expect((await refresh(origin, tokens.refresh_token)).status).toBe(refreshStatus);
  });

  it("refuses a fault that does nothing", async () => {
    const result = await fault({ path: "/api/oauth/me" });
    expect(result.status).toBe(400);
    expect(result.body.error).toBe("invalid_request");
  });
});
