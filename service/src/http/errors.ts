// Error replies in the wire's one form: {error, error_description}.
import type { FastifyReply } from "fastify";
import { oauthError, type OAuthErrorCode } from "../../../web/auth/oauth-protocol";

export function sendError(reply: FastifyReply, status: number, code: OAuthErrorCode, description: string): FastifyReply {
  return reply.code(status).header("cache-control", "no-store").send(oauthError(code, description));
}

/** The first problem of a failed schema check, as a sentence. */
export function describeIssues(error: { issues: { path: PropertyKey[]; message: string }[] }): string {
  const issue = error.issues[0];
  if (!issue) return "The request is invalid.";
  const field = issue.path.map(String).join(".");
  return field ? `Invalid ${field}: ${issue.message}.` : `Invalid request: ${issue.message}.`;
}
