// A small stand-in for the notes web service's sign-in endpoints, answering the
// window's fetch: codes and refresh tokens are single-use and every renewal
// rotates the refresh token, as the real service does.
import type { FakeHost } from "@/lib/testing/fake-host";

export function jsonReply(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
}

export function networkFailure(): TypeError {
  return new TypeError("Failed to fetch");
}

export const TEST_USER = {
  id: "user-1",
  email: "ada@example.org",
  firstName: "Ada",
  lastName: "Lovelace",
  name: "Ada Lovelace",
  image: null,
};

export const TEST_MEMBERSHIPS = [{ organization: { id: "org-1", name: "Ada's notes", slug: "ada", status: "active" }, role: "owner" }];

export interface RecordedRequest {
  path: string;
  method: string;
  body: Record<string, unknown> | null;
  authorization: string | null;
}

export interface ServiceDouble {
  fetch: typeof fetch;
  requests: RecordedRequest[];
  /** The refresh tokens the service still accepts. */
  liveRefreshTokens: Set<string>;
  /** Seconds each new access token lives. */
  expiresIn: number;
  profile: { activeOrganizationId: string | null; memberships: unknown; user: typeof TEST_USER };
  /** Replaces the next answer of a path (status and body), once. */
  answerOnce(path: string, status: number, body: unknown): void;
  /** A refresh token the service accepts, as a sign-in would have left it. */
  issueRefreshToken(): string;
  /** An access token the service accepts. */
  issueAccessToken(): string;
  tokenRequests(): RecordedRequest[];
}

export function createServiceDouble(): ServiceDouble {
  let serial = 0;
  const overrides = new Map<string, { status: number; body: unknown }[]>();
  const liveAccess = new Set<string>();
  const double: ServiceDouble = {
    requests: [],
    liveRefreshTokens: new Set(),
    expiresIn: 3600,
    profile: { activeOrganizationId: "org-1", memberships: TEST_MEMBERSHIPS, user: TEST_USER },
    answerOnce(path, status, body) {
      overrides.set(path, [...(overrides.get(path) ?? []), { status, body }]);
    },
    issueRefreshToken() {
      serial += 1;
      const token = `rt-${serial}`;
      double.liveRefreshTokens.add(token);
      return token;
    },
    issueAccessToken() {
      serial += 1;
      liveAccess.add(`at-${serial}`);
      return `at-${serial}`;
    },
    tokenRequests: () => double.requests.filter((r) => r.path === "/api/oauth/token"),
    fetch: async (input, init) => {
      const url = new URL(String(input));
      const headers = new Headers(init?.headers);
      const body = typeof init?.body === "string" ? (JSON.parse(init.body) as Record<string, unknown>) : null;
      double.requests.push({
        path: url.pathname,
        method: init?.method ?? "GET",
        body,
        authorization: headers.get("authorization"),
      });
      const queued = overrides.get(url.pathname)?.shift();
      if (queued) return jsonReply(queued.status, queued.body);
      const tokens = () => {
        return {
          access_token: double.issueAccessToken(),
          token_type: "Bearer",
          expires_in: double.expiresIn,
          refresh_token: double.issueRefreshToken(),
          scope: "notes",
        };
      };
      if (url.pathname === "/api/oauth/token" && body?.grant_type === "authorization_code") {
        if (body.code !== "good-code") return jsonReply(400, { error: "invalid_grant", error_description: "Code spent." });
        return jsonReply(200, tokens());
      }
      if (url.pathname === "/api/oauth/token" && body?.grant_type === "refresh_token") {
        const presented = String(body.refresh_token);
        if (!double.liveRefreshTokens.delete(presented)) {
          return jsonReply(400, { error: "invalid_grant", error_description: "Refresh token already used." });
        }
        return jsonReply(200, tokens());
      }
      if (url.pathname === "/api/oauth/me") {
        const token = headers.get("authorization")?.replace(/^Bearer /, "") ?? "";
        if (!liveAccess.has(token)) return jsonReply(401, { error: "invalid_token" });
        return jsonReply(200, double.profile);
      }
      return jsonReply(404, { error: "not_found" });
    },
  };
  return double;
}

/** The system key ring's one item, answered through the fake host's commands. */
export interface KeyRingDouble {
  token: string | null;
  /** The token the host keeps in memory for its run only (no key ring could store it). */
  runToken: string | null;
  /** Makes the next call of a command fail with the text. */
  failNext(command: "get_refresh_token" | "set_refresh_token" | "delete_refresh_token", text: string): void;
}

export function installKeyRing(host: FakeHost, initial: string | null = null): KeyRingDouble {
  const failures = new Map<string, string>();
  const ring: KeyRingDouble = {
    token: initial,
    runToken: null,
    failNext: (command, text) => failures.set(command, text),
  };
  const guard = (command: string) => {
    const text = failures.get(command);
    if (text !== undefined) {
      failures.delete(command);
      throw text;
    }
  };
  // Like the host: a token kept for the run is read, renewed and deleted in memory.
  host.respond("get_refresh_token", () => {
    if (ring.runToken !== null) return ring.runToken;
    guard("get_refresh_token");
    return ring.token;
  });
  host.respond("set_refresh_token", ({ token, forThisRunOnly }) => {
    const trimmed = String(token).trim();
    if (trimmed === "") throw "Refresh token cannot be empty.";
    if (forThisRunOnly === true || ring.runToken !== null) {
      ring.runToken = trimmed;
      return null;
    }
    guard("set_refresh_token");
    ring.token = trimmed;
    return null;
  });
  host.respond("delete_refresh_token", () => {
    if (ring.runToken !== null) {
      ring.runToken = null;
      return null;
    }
    guard("delete_refresh_token");
    ring.token = null;
    return null;
  });
  return ring;
}
