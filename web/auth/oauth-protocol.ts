// The sign-in wire format between the app and the web service: the paths of
// the OAuth endpoints, the authorize query, the token request and reply for
// both grants, the profile answer of /api/oauth/me, revocation and the error
// body. The service validates what it receives and builds what it sends with
// these same schemas, so the two sides cannot drift apart.
//
// Token-endpoint keys are the snake_case names of OAuth 2.0; the profile keeps
// the service's camelCase.
import { z } from "zod";

/** Fixed values of this build of the app (a public client, RFC 8252). */
export const OAUTH_CLIENT_ID = "app_linux";
export const OAUTH_REDIRECT_URI = "pennova://oauth/callback";
export const OAUTH_DEVICE_NAME = "Pennova Linux";
export const OAUTH_PLATFORM = "linux";
export const OAUTH_RESPONSE_TYPE = "code";
export const PKCE_METHOD = "S256";

/** The page origin of the app's own web views: the only origin the service admits for CORS. */
export const APP_PAGE_ORIGIN = "pennova-app://localhost";

/** Origin the app talks to when the build names none (or, outside run and test builds, a loopback one). */
export const DEFAULT_SERVICE_ORIGIN = "https://api.pennova.app";

export const oauthPaths = {
  authOAuthAuthorize: "/auth/oauth/authorize",
  apiOAuthToken: "/api/oauth/token",
  apiOAuthMe: "/api/oauth/me",
  apiOAuthRevoke: "/api/oauth/revoke",
} as const;

// ---------------------------------------------------------------------------
// Service origin

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

export function isLoopbackHost(hostname: string): boolean {
  return LOOPBACK_HOSTS.has(hostname.toLowerCase());
}

/**
 * The origin requests are sent to, from the build's service-origin setting.
 * An empty setting, or one naming a loopback host, gives the default origin,
 * unless the build allows loopback (the run and test builds): there a plain
 * http origin on a loopback host is used as it stands. A setting that does not
 * parse as a URL is kept, so requests built on it fail.
 */
export function resolveServiceOrigin(setting: string | null | undefined, options: { allowLoopback?: boolean } = {}): string {
  const trimmed = (setting ?? "").trim();
  if (trimmed === "") return DEFAULT_SERVICE_ORIGIN;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return trimmed;
  }
  if (!isLoopbackHost(url.hostname)) return trimmed;
  if (options.allowLoopback && (url.protocol === "http:" || url.protocol === "https:")) return trimmed;
  return DEFAULT_SERVICE_ORIGIN;
}

// ---------------------------------------------------------------------------
// Shared pieces

const nonEmpty = z.string().regex(/\S/, "must not be blank");

/**
 * A PKCE code verifier or challenge: 43 to 128 characters of the unreserved
 * set (RFC 7636, section 4.1). An S256 challenge is always 43 characters.
 */
export const pkceValueSchema = z.string().regex(/^[A-Za-z0-9\-._~]{43,128}$/, "must be 43 to 128 characters of A-Z a-z 0-9 - . _ ~");

// ---------------------------------------------------------------------------
// Authorize page

/** Query of GET /auth/oauth/authorize, in the order the app writes it. */
export const authorizeQuerySchema = z.object({
  client_id: nonEmpty,
  redirect_uri: nonEmpty,
  response_type: z.literal(OAUTH_RESPONSE_TYPE),
  code_challenge: pkceValueSchema,
  code_challenge_method: z.literal(PKCE_METHOD),
  state: z.string().regex(/\S/, "must not be blank").max(512),
  device_name: z.string().max(200).optional(),
  platform: z.string().max(50).optional(),
  app_version: z.string().max(100).optional(),
});
export type AuthorizeQuery = z.infer<typeof authorizeQuerySchema>;

// ---------------------------------------------------------------------------
// Token endpoint

export const authorizationCodeTokenRequestSchema = z.object({
  grant_type: z.literal("authorization_code"),
  client_id: nonEmpty,
  redirect_uri: nonEmpty,
  code: nonEmpty,
  code_verifier: pkceValueSchema,
});
export type AuthorizationCodeTokenRequest = z.infer<typeof authorizationCodeTokenRequestSchema>;

export const refreshTokenRequestSchema = z.object({
  grant_type: z.literal("refresh_token"),
  client_id: nonEmpty,
  refresh_token: nonEmpty,
});
export type RefreshTokenRequest = z.infer<typeof refreshTokenRequestSchema>;

/** Body of POST /api/oauth/token (JSON). */
export const tokenRequestSchema = z.discriminatedUnion("grant_type", [authorizationCodeTokenRequestSchema, refreshTokenRequestSchema]);
export type TokenRequest = z.infer<typeof tokenRequestSchema>;

/**
 * `OAuthTokenResponse`. `expires_in` counts seconds from the moment the reply
 * is read; every reply carries a new refresh token. The refresh token is read
 * as any text so that the app, not the reader, decides what a blank one means.
 */
export const oauthTokenResponseSchema = z.object({
  access_token: z.string().min(1),
  token_type: z.string().min(1),
  expires_in: z.number().finite().nonnegative(),
  refresh_token: z.string(),
  scope: z.string().nullish(),
});
export type OAuthTokenResponse = z.infer<typeof oauthTokenResponseSchema>;

// ---------------------------------------------------------------------------
// Profile (/api/oauth/me)

const nullableText = z.string().nullable();

export const organizationSchema = z.object({
  id: z.string(),
  name: nullableText,
  slug: nullableText,
  status: nullableText,
});
export type Organization = z.infer<typeof organizationSchema>;

export const membershipSchema = z.object({
  organization: organizationSchema,
  role: z.string(),
});
export type Membership = z.infer<typeof membershipSchema>;

export const authUserSchema = z.object({
  id: z.string(),
  email: z.string(),
  firstName: nullableText,
  lastName: nullableText,
  name: nullableText,
  image: nullableText,
});
export type AuthUser = z.infer<typeof authUserSchema>;

/** What the service sends from GET /api/oauth/me. */
export const oauthMeResponseSchema = z.object({
  user: authUserSchema,
  activeOrganizationId: z.string().nullable(),
  memberships: z.array(membershipSchema),
});
export type OAuthMeResponse = z.infer<typeof oauthMeResponseSchema>;

/**
 * `OAuthProfile` as the app makes it from the reply: the `user` object taken
 * as it stands, a missing active organisation as null, and anything but an
 * array of memberships as an empty list (the session cleans the entries when
 * it reads them back).
 */
export const oauthProfileSchema = z.object({
  user: z.looseObject({}),
  activeOrganizationId: z.string().nullable().catch(null),
  memberships: z.array(z.unknown()).catch([]),
});

export interface OAuthProfile {
  user: AuthUser;
  activeOrganizationId: string | null;
  memberships: Membership[];
}

/** The profile of a reply body; fails when the body holds no `user` object. */
export function readOAuthProfile(body: unknown): OAuthProfile {
  const parsed = oauthProfileSchema.parse(body);
  return {
    user: parsed.user as unknown as AuthUser,
    activeOrganizationId: parsed.activeOrganizationId,
    memberships: parsed.memberships as Membership[],
  };
}

// ---------------------------------------------------------------------------
// Revocation (RFC 7009)

export const revokeRequestSchema = z.object({
  token: nonEmpty,
  token_type_hint: z.enum(["refresh_token", "access_token"]).optional(),
});
export type RevokeRequest = z.infer<typeof revokeRequestSchema>;

// ---------------------------------------------------------------------------
// Errors

/** OAuth-style error codes the service answers with (RFC 6749 5.2, RFC 6750 3.1). */
export const oauthErrorCodes = [
  "invalid_request",
  "invalid_client",
  "invalid_grant",
  "unauthorized_client",
  "unsupported_grant_type",
  "unsupported_response_type",
  "invalid_scope",
  "invalid_token",
  "access_denied",
  "not_found",
  "server_error",
  "temporarily_unavailable",
] as const;
export type OAuthErrorCode = (typeof oauthErrorCodes)[number];

/** Error body of every endpoint: an error code and a sentence for the user. */
export const oauthErrorBodySchema = z.object({
  error: z.string().min(1),
  error_description: z.string().optional(),
});
export type OAuthErrorBody = z.infer<typeof oauthErrorBodySchema>;

export function oauthError(error: OAuthErrorCode, description?: string): OAuthErrorBody {
  return description === undefined ? { error } : { error, error_description: description };
}

/** The body's `error` code, when the body is an object carrying a text one. */
export function readErrorCode(body: unknown): string | null {
  if (body === null || typeof body !== "object") return null;
  const code = (body as Record<string, unknown>).error;
  return typeof code === "string" && code !== "" ? code : null;
}

/** The body's `error_description` when it is a non-empty text, else null. */
export function readErrorDescription(body: unknown): string | null {
  if (body === null || typeof body !== "object") return null;
  const text = (body as Record<string, unknown>).error_description;
  return typeof text === "string" && text.trim() !== "" ? text : null;
}
