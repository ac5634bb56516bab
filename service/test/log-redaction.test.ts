// @vitest-environment node
// The request log of a whole sign-in and sync run holds none of the run's
// secrets: not the PKCE pair or state, not the code, not a token, not the
// signature of a download address.
import { PassThrough } from "node:stream";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { syncPushResponseSchema } from "../../web/sync/protocol";
import { REDACTED, redactUrl } from "../src/http/log-redaction";
import { authorizeParams, exchange, me, pkcePair, postJson, refresh, startService, submitSignIn, type RunningService } from "./harness";

let service: RunningService;
let log = "";

beforeAll(async () => {
  const stream = new PassThrough();
  stream.setEncoding("utf8");
  stream.on("data", (chunk: string) => (log += chunk));
  service = await startService({ logStream: stream });
});
afterAll(() => service.stop());

describe("request log", () => {
  it("names every request of a sign-in and sync run and none of its secrets", async () => {
    const origin = service.origin;
    const { verifier, challenge } = pkcePair();
    const params = authorizeParams(challenge, "state-value-that-is-a-secret-0123456789");
    const page = await fetch(`${origin}/auth/oauth/authorize?${new URLSearchParams(params)}`);
    expect(page.status).toBe(200);
    const redirect = await submitSignIn(origin, params, { email: "logged@example.org", name: "Log User" });
    const code = new URL(redirect.headers.get("location")!).searchParams.get("code")!;
    const first = await exchange(origin, code, verifier);
    expect(first.status).toBe(200);
    const renewed = await refresh(origin, first.body.refresh_token as string);
    expect(renewed.status).toBe(200);
    const access = renewed.body.access_token as string;
    const auth = { authorization: `Bearer ${access}` };
    const orgId = (await me(origin, access)).body.activeOrganizationId as string;

    const at = new Date().toISOString();
    const pushed = await postJson(
      origin,
      "/api/native/sync",
      {
        organizationId: orgId,
        deviceId: "device-log",
        cursor: 0,
        operations: [
          {
            id: "op-note",
            organizationId: orgId,
            entityType: "note",
            entityId: "n1",
            operationType: "create",
            payload: { id: "n1", title: "Logged", content: "body", updated_at: at },
            createdAt: at,
            updatedAt: at,
          },
          {
            id: "op-file",
            organizationId: orgId,
            entityType: "note_attachment",
            entityId: "a1",
            operationType: "create",
            payload: {
              id: "a1",
              note_id: "n1",
              file_name: "f.txt",
              relative_path: "attachments/a1.txt",
              updated_at: at,
              file_base64: Buffer.from("bytes").toString("base64"),
            },
            createdAt: at,
            updatedAt: at,
          },
        ],
      },
      auth,
    );
    expect(syncPushResponseSchema.parse(pushed.body).acceptedOperationIds).toEqual(["op-note", "op-file"]);
    const resolved = await fetch(`${origin}/api/native/attachments/resolve?orgId=${orgId}&attachmentId=a1&includeSrc=true`, {
      headers: auth,
    });
    const src = ((await resolved.json()) as { src: string }).src;
    const signature = new URL(src).searchParams.get("signature")!;
    const download = await fetch(src);
    expect(await download.text()).toBe("bytes");
    // A wrong signature is logged no more than a right one.
    const forged = `${signature.slice(0, -4)}AAAA`;
    expect((await fetch(src.replace(signature, forged))).status).toBe(403);
    await postJson(origin, "/api/oauth/revoke", { token: renewed.body.refresh_token, client_id: "app_linux" });

    const secrets = {
      verifier,
      challenge,
      state: params.state,
      code,
      firstAccess: first.body.access_token as string,
      firstRefresh: first.body.refresh_token as string,
      access,
      refresh: renewed.body.refresh_token as string,
      signature,
      forged,
    };
    // The log is written as the answers go out: wait until the last request is in it.
    const deadline = Date.now() + 5000;
    while (!log.includes("/api/oauth/revoke") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    for (const path of [
      "/auth/oauth/authorize",
      "/api/oauth/token",
      "/api/native/sync",
      "/api/native/attachments/bytes",
      "/api/oauth/revoke",
    ])
      expect(log, `the log names ${path}`).toContain(path);
    for (const [name, secret] of Object.entries(secrets)) expect(log.includes(secret), `the log holds the ${name}`).toBe(false);
    expect(log).toContain(REDACTED);
  });

  it.each([
    ["/x?signature=abc&orgId=o1", `/x?signature=${REDACTED}&orgId=o1`],
    ["/x?code=c&state=s&client_id=app", `/x?code=${REDACTED}&state=${REDACTED}&client_id=app`],
    ["/x?access_token=t#frag", `/x?access_token=${REDACTED}`],
    ["/x?unknown=value&flag", `/x?unknown=${REDACTED}&flag`],
    ["/x?%73ignature=abc", `/x?%73ignature=${REDACTED}`],
    ["/x?orgId=%ZZ&%ZZ=1", `/x?orgId=%ZZ&${REDACTED}`],
    ["/plain/path", "/plain/path"],
  ])("redacts %s", (url, expected) => {
    expect(redactUrl(url)).toBe(expected);
  });
});
