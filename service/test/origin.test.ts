// Which pages and host names the service answers: only its own listen address
// as Host, and only the app's pages, the service's own sign-in form or no
// Origin at all. A DNS-rebinding page sends a foreign Host and an Origin that
// matches it; the service must judge by its listen address, never by Host.
import { request as httpRequest } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { acceptedHosts, originAllowed } from "../src/app";
import { APP_ORIGIN, postJson, signIn, startService, type RunningService } from "./harness";

let service: RunningService;
let control: RunningService;

beforeAll(async () => {
  service = await startService();
  control = await startService({ testControl: true });
});
afterAll(async () => {
  await service.stop();
  await control.stop();
});

/** A raw request with exactly the Host and Origin given (fetch would set Host itself). */
function raw(origin: string, path: string, headers: Record<string, string>): Promise<{ status: number; body: string }> {
  const url = new URL(origin);
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: url.hostname, port: url.port, path, method: "GET", headers, setHost: false }, (response) => {
      let body = "";
      response.setEncoding("utf8");
      response.on("data", (chunk: string) => (body += chunk));
      response.on("end", () => resolve({ status: response.statusCode ?? 0, body }));
    });
    req.on("error", reject);
    req.end();
  });
}

const port = (origin: string) => new URL(origin).port;

// [case, Host (PORT is the service's port), Origin or null for none, allowed]
const cases: [string, string, string | null, boolean][] = [
  ["no Origin, own address", "127.0.0.1:PORT", null, true],
  ["no Origin, localhost", "localhost:PORT", null, true],
  ["the app's pages", "127.0.0.1:PORT", APP_ORIGIN, true],
  ["the service's own sign-in form", "127.0.0.1:PORT", "http://127.0.0.1:PORT", true],
  ["the sign-in form opened as localhost", "localhost:PORT", "http://localhost:PORT", true],
  ["a rebound name with a matching Origin", "attacker.example:PORT", "http://attacker.example:PORT", false],
  ["a rebound name without an Origin", "attacker.example:PORT", null, false],
  ["a rebound name over https", "attacker.example:PORT", "https://attacker.example:PORT", false],
  ["own Host, foreign Origin", "127.0.0.1:PORT", "http://attacker.example:PORT", false],
  ["own Host, another loopback port", "127.0.0.1:PORT", "http://127.0.0.1:1", false],
  ["own address on another port", "127.0.0.1:1", "http://127.0.0.1:1", false],
  ["own Host, https of itself", "127.0.0.1:PORT", "https://127.0.0.1:PORT", false],
  ["own Host, a null Origin", "127.0.0.1:PORT", "null", false],
  ["own Host, another app scheme host", "127.0.0.1:PORT", "pennova-app://other", false],
  ["a Host without a port", "127.0.0.1", null, false],
  ["an empty Host", "", null, false],
];

describe("origin and host check", () => {
  it.each(cases)("%s", async (_name, host, origin, allowed) => {
    const p = port(service.origin);
    const headers: Record<string, string> = { host: host.replace("PORT", p) };
    if (origin !== null) headers.origin = origin.replace("PORT", p);
    const answer = await raw(service.origin, "/health", headers);
    if (allowed) expect(answer, answer.body).toMatchObject({ status: 200 });
    else expect([403, 421], answer.body).toContain(answer.status);
  });

  it("hands the test control's secrets to no rebound page", async () => {
    await signIn(control.origin);
    const p = port(control.origin);
    const rebound = await raw(control.origin, "/__test/issued", {
      host: `attacker.example:${p}`,
      origin: `http://attacker.example:${p}`,
    });
    expect(rebound.status, rebound.body).toBe(421);
    expect(rebound.body).not.toMatch(/"code"/);
    // The harness itself (no Origin, the listen address) still reads them.
    const own = await raw(control.origin, "/__test/issued", { host: `127.0.0.1:${p}` });
    expect(JSON.parse(own.body)).toHaveProperty("code");
  });

  it("has no test control without its flag", async () => {
    expect((await postJson(service.origin, "/__test/reset", {})).status).toBe(404);
  });

  it.each([
    [{ host: "127.0.0.1", port: 8787 }, ["127.0.0.1:8787", "localhost:8787"]],
    [{ host: "::1", port: 9000 }, ["[::1]:9000", "localhost:9000"]],
    [{ host: "localhost", port: 80 }, ["localhost:80", "127.0.0.1:80"]],
  ])("names %o by %o", (address, names) => {
    expect([...acceptedHosts(address)].sort()).toEqual([...names].sort());
    for (const name of names) expect(originAllowed(`http://${name}`, address)).toBe(true);
    expect(originAllowed(`http://example.org:${address.port}`, address)).toBe(false);
  });
});
