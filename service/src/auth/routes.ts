// Sign-in for native apps: OAuth 2.0 authorisation code with PKCE (RFC 7636,
// S256 only) for public clients redirecting to a private-use scheme (RFC 8252),
// rotating refresh tokens with reuse detection, the profile and revocation
// (RFC 7009). Other resources authenticate their requests with
// `authenticate`.
import { randomUUID } from "node:crypto";
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import {
  OAUTH_CLIENT_ID,
  authorizeQuerySchema,
  oauthPaths,
  revokeRequestSchema,
  tokenRequestSchema,
  type AuthorizationCodeTokenRequest,
  type OAuthMeResponse,
  type OAuthTokenResponse,
  type RefreshTokenRequest,
} from "../../../web/auth/oauth-protocol";
import type { IssuedSecrets, ServiceContext } from "../context";
import { describeIssues, sendError } from "../http/errors";
import type { TokenRecord, UserRecord } from "../storage/storage";
import { renderErrorPage, renderSignInPage } from "./authorize-page";
import { hashSecret, newSecret, verifierMatchesChallenge } from "./secrets";

const EMAIL = /^[^\s@<>()[\]\\,;:"]+@[^\s@<>()[\]\\,;:"]+\.[^\s@<>()[\]\\,;:"]+$/;

declare module "fastify" {
  interface FastifyRequest {
    authUser?: UserRecord;
  }
}

function html(reply: FastifyReply, status: number, body: string): FastifyReply {
  return reply
    .code(status)
    .header("content-type", "text/html; charset=utf-8")
    .header("cache-control", "no-store")
    .header("x-frame-options", "DENY")
    .header("content-security-policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' pennova:; frame-ancestors 'none'")
    .send(body);
}

/** Redirect back to the app with the given query (RFC 6749 4.1.2). */
function redirectToApp(reply: FastifyReply, redirectUri: string, query: Record<string, string | undefined>): FastifyReply {
  const url = new URL(redirectUri);
  for (const [key, value] of Object.entries(query)) if (value !== undefined) url.searchParams.set(key, value);
  return reply.header("cache-control", "no-store").redirect(url.toString(), 302);
}

export interface AuthRouteOptions {
  /** Told of every code and token pair issued (only the test control listens). */
  onIssued?: (secrets: IssuedSecrets) => void;
}

export function registerAuthRoutes(app: FastifyInstance, ctx: ServiceContext, options: AuthRouteOptions = {}): void {
  const onIssued = options.onIssued;
  const clientById = (id: string) => ctx.clients.find((c) => c.id === id);

  /**
   * Checks the authorize parameters. A wrong client or redirect URI is shown
   * as a page (never redirected to an address we cannot trust); other
   * problems go back to the app as an `error` redirect.
   */
  function checkAuthorize(raw: Record<string, unknown>, reply: FastifyReply) {
    const clientId = typeof raw.client_id === "string" ? raw.client_id : "";
    const redirectUri = typeof raw.redirect_uri === "string" ? raw.redirect_uri : "";
    const client = clientById(clientId);
    if (!client) return { reply: html(reply, 400, renderErrorPage("This app is not known to the service.")) };
    if (!client.redirectUris.includes(redirectUri))
      return { reply: html(reply, 400, renderErrorPage("The app's return address is not registered.")) };
    const parsed = authorizeQuerySchema.safeParse(raw);
    if (!parsed.success) {
      const responseType = raw.response_type;
      const error = responseType !== undefined && responseType !== "code" ? "unsupported_response_type" : "invalid_request";
      return {
        reply: redirectToApp(reply, redirectUri, {
          error,
          error_description: describeIssues(parsed.error),
          state: typeof raw.state === "string" ? raw.state : undefined,
        }),
      };
    }
    return { query: parsed.data };
  }

  app.get(oauthPaths.authOAuthAuthorize, async (request, reply) => {
    const checked = checkAuthorize(request.query as Record<string, unknown>, reply);
    if (!checked.query) return checked.reply;
    return html(
      reply,
      200,
      renderSignInPage({ action: oauthPaths.authOAuthAuthorize, params: checked.query, deviceName: checked.query.device_name }),
    );
  });

  app.post(oauthPaths.authOAuthAuthorize, async (request, reply) => {
    const body = (request.body ?? {}) as Record<string, unknown>;
    const { email: rawEmail, name: rawName, ...params } = body;
    const checked = checkAuthorize(params, reply);
    if (!checked.query) return checked.reply;
    const email = typeof rawEmail === "string" ? rawEmail.trim().toLowerCase() : "";
    const name = typeof rawName === "string" ? rawName.trim().slice(0, 200) : "";
    if (email.length > 254 || !EMAIL.test(email)) {
      return html(
        reply,
        400,
        renderSignInPage({
          action: oauthPaths.authOAuthAuthorize,
          params: checked.query,
          email: typeof rawEmail === "string" ? rawEmail : "",
          name,
          error: "Enter a valid e-mail address.",
          deviceName: checked.query.device_name,
        }),
      );
    }
    const now = ctx.now();
    const { user } = await ctx.storage.signInUser({ email, name: name || null, now });
    const code = newSecret();
    await ctx.storage.saveAuthCode({
      codeHash: hashSecret(code),
      clientId: checked.query.client_id,
      redirectUri: checked.query.redirect_uri,
      codeChallenge: checked.query.code_challenge,
      userId: user.id,
      scope: null,
      expiresAt: now + ctx.codeLifetimeMs,
      usedAt: null,
      familyId: null,
    });
    onIssued?.({ code });
    return redirectToApp(reply, checked.query.redirect_uri, { code, state: checked.query.state });
  });

  function newTokens(userId: string, clientId: string, familyId: string, scope: string | null, now: number) {
    const accessToken = newSecret();
    const refreshToken = newSecret();
    const base = { familyId, userId, clientId, scope, createdAt: now, rotatedAt: null, revokedAt: null };
    const records: TokenRecord[] = [
      { ...base, tokenHash: hashSecret(accessToken), kind: "access", expiresAt: now + ctx.accessTokenLifetimeS * 1000 },
      { ...base, tokenHash: hashSecret(refreshToken), kind: "refresh", expiresAt: now + ctx.refreshTokenLifetimeS * 1000 },
    ];
    const response: OAuthTokenResponse = {
      access_token: accessToken,
      token_type: "Bearer",
      expires_in: ctx.accessTokenLifetimeS,
      refresh_token: refreshToken,
      ...(scope ? { scope } : {}),
    };
    return { records, response };
  }

  async function exchangeCode(request: AuthorizationCodeTokenRequest, reply: FastifyReply) {
    const now = ctx.now();
    const codeHash = hashSecret(request.code);
    const consumed = await ctx.storage.consumeAuthCode(codeHash, now);
    if (consumed.kind === "missing") return sendError(reply, 400, "invalid_grant", "The authorization code is invalid.");
    if (consumed.kind === "reused") {
      // A code presented twice may have been stolen: end what it started.
      if (consumed.code.familyId) await ctx.storage.revokeFamily(consumed.code.familyId, now);
      return sendError(reply, 400, "invalid_grant", "The authorization code has already been used.");
    }
    const code = consumed.code;
    if (code.expiresAt <= now) return sendError(reply, 400, "invalid_grant", "The authorization code has expired.");
    if (code.clientId !== request.client_id)
      return sendError(reply, 400, "invalid_grant", "The authorization code was issued to another client.");
    if (code.redirectUri !== request.redirect_uri)
      return sendError(reply, 400, "invalid_grant", "The redirect URI does not match the authorization request.");
    if (!verifierMatchesChallenge(request.code_verifier, code.codeChallenge))
      return sendError(reply, 400, "invalid_grant", "The code verifier does not match the code challenge.");
    const familyId = `fam_${randomUUID()}`;
    const { records, response } = newTokens(code.userId, code.clientId, familyId, code.scope, now);
    await ctx.storage.saveTokens(records);
    await ctx.storage.setAuthCodeFamily(codeHash, familyId);
    onIssued?.({ accessToken: response.access_token, refreshToken: response.refresh_token });
    return reply.code(200).header("cache-control", "no-store").header("pragma", "no-cache").send(response);
  }

  async function refresh(request: RefreshTokenRequest, reply: FastifyReply) {
    const now = ctx.now();
    const oldHash = hashSecret(request.refresh_token);
    const current = await ctx.storage.findToken(oldHash);
    if (!current || current.kind !== "refresh")
      return sendError(reply, 400, "invalid_grant", "The refresh token is invalid or has been revoked.");
    if (current.clientId !== request.client_id)
      return sendError(reply, 400, "invalid_grant", "The refresh token was issued to another client.");
    if (current.expiresAt <= now && current.rotatedAt === null && current.revokedAt === null)
      return sendError(reply, 400, "invalid_grant", "The refresh token has expired.");
    const { records, response } = newTokens(current.userId, current.clientId, current.familyId, current.scope, now);
    const rotated = await ctx.storage.rotateRefreshToken(oldHash, records, now);
    if (rotated.kind !== "ok") return sendError(reply, 400, "invalid_grant", "The refresh token is invalid or has been revoked.");
    onIssued?.({ accessToken: response.access_token, refreshToken: response.refresh_token });
    return reply.code(200).header("cache-control", "no-store").header("pragma", "no-cache").send(response);
  }

  app.post(oauthPaths.apiOAuthToken, async (request, reply) => {
    const parsed = tokenRequestSchema.safeParse(request.body);
    if (!parsed.success) {
      const grant = (request.body as Record<string, unknown> | null)?.grant_type;
      if (typeof grant === "string" && grant !== "authorization_code" && grant !== "refresh_token")
        return sendError(reply, 400, "unsupported_grant_type", "Only authorization_code and refresh_token grants are supported.");
      return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    }
    if (!clientById(parsed.data.client_id)) return sendError(reply, 401, "invalid_client", "This app is not known to the service.");
    return parsed.data.grant_type === "authorization_code" ? exchangeCode(parsed.data, reply) : refresh(parsed.data, reply);
  });

  app.get(oauthPaths.apiOAuthMe, { preHandler: authenticate }, async (request, reply) => {
    const user = request.authUser!;
    const memberships = await ctx.storage.membershipsOf(user.id);
    const body: OAuthMeResponse = {
      user: {
        id: user.id,
        email: user.email,
        firstName: user.firstName,
        lastName: user.lastName,
        name: user.name,
        image: user.image,
      },
      activeOrganizationId: user.activeOrganizationId,
      memberships: memberships.map((m) => ({
        organization: { id: m.organization.id, name: m.organization.name, slug: m.organization.slug, status: m.organization.status },
        role: m.role,
      })),
    };
    return reply.header("cache-control", "no-store").send(body);
  });

  app.post(oauthPaths.apiOAuthRevoke, async (request, reply) => {
    const parsed = revokeRequestSchema.safeParse(request.body);
    if (!parsed.success) return sendError(reply, 400, "invalid_request", describeIssues(parsed.error));
    // RFC 7009: an unknown or already revoked token is answered like a revoked one.
    const token = await ctx.storage.findToken(hashSecret(parsed.data.token));
    if (token) await ctx.storage.revokeFamily(token.familyId, ctx.now());
    return reply.code(200).header("cache-control", "no-store").send({});
  });

  /** preHandler for bearer-authenticated routes of every resource. */
  async function authenticate(request: FastifyRequest, reply: FastifyReply) {
    const header = request.headers.authorization ?? "";
    const match = /^Bearer ([A-Za-z0-9\-._~+/]+=*)$/i.exec(header.trim());
    const challenge = (error: string, description: string) =>
      reply
        .header("www-authenticate", `Bearer error="${error}", error_description="${description}"`)
        .code(401)
        .header("cache-control", "no-store")
        .send({ error, error_description: description });
    if (!match) return challenge("invalid_request", "An access token is required.");
    const token = await ctx.storage.findToken(hashSecret(match[1]!));
    const now = ctx.now();
    if (!token || token.kind !== "access" || token.revokedAt !== null)
      return challenge("invalid_token", "The access token is invalid or has been revoked.");
    if (token.expiresAt <= now) return challenge("invalid_token", "The access token has expired.");
    const user = await ctx.storage.findUserById(token.userId);
    if (!user) return challenge("invalid_token", "The access token's user no longer exists.");
    request.authUser = user;
  }

  app.decorate("authenticate", authenticate);
}

declare module "fastify" {
  interface FastifyInstance {
    /** Bearer-token check for the routes of any resource: sets `request.authUser`. */
    authenticate: (request: FastifyRequest, reply: FastifyReply) => Promise<unknown>;
  }
}

export const DEFAULT_CLIENTS = [{ id: OAUTH_CLIENT_ID, redirectUris: ["pennova://oauth/callback"] }];
