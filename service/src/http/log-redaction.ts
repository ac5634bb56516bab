// Request logs name the endpoint and the harmless parts of a query, never a
// credential: sign-in codes, states and challenges, tokens, and the signature
// of a download address (which is itself a short-lived credential) are
// replaced, as is every query value the service does not know to be harmless.
import type { FastifyRequest } from "fastify";

export const REDACTED = "[redacted]";

/** Query parameters whose values carry nothing secret; every other value is redacted. */
const HARMLESS_QUERY_KEYS = new Set([
  "client_id",
  "redirect_uri",
  "response_type",
  "code_challenge_method",
  "platform",
  "orgId",
  "organizationId",
  "attachmentId",
  "includeSrc",
  "expires",
  "cursor",
  "limit",
]);

/** The address with every query value outside the harmless ones replaced. */
export function redactUrl(url: string): string {
  const mark = url.indexOf("?");
  if (mark < 0) return url;
  const hash = url.indexOf("#", mark);
  const query = url.slice(mark + 1, hash < 0 ? undefined : hash);
  const parts = query.split("&").map((part) => {
    if (part === "") return part;
    const eq = part.indexOf("=");
    const key = eq < 0 ? part : part.slice(0, eq);
    let name: string;
    try {
      name = decodeURIComponent(key.replace(/\+/g, " "));
    } catch {
      return REDACTED;
    }
    if (eq < 0) return key;
    return HARMLESS_QUERY_KEYS.has(name) ? part : `${key}=${REDACTED}`;
  });
  return `${url.slice(0, mark)}?${parts.join("&")}`;
}

/** Pino options for the request log: redacted addresses, and no credential headers. */
export function requestLoggerOptions(stream?: NodeJS.WritableStream) {
  return {
    level: "info",
    ...(stream ? { stream } : {}),
    redact: {
      paths: ["req.headers.authorization", "req.headers.cookie", 'res.headers["set-cookie"]', "res.headers.location"],
      censor: REDACTED,
    },
    serializers: {
      req: (request: FastifyRequest) => ({
        method: request.method,
        url: redactUrl(request.url),
        remoteAddress: request.ip,
      }),
      // The answer's status only: a redirect's Location carries the sign-in code.
      res: (reply: { statusCode: number }) => ({ statusCode: reply.statusCode }),
    },
  };
}
