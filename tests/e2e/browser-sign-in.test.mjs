// The browser half of sign-in in the real host against the real web service:
// the page opens the authorize address through the opener, the system hands it
// to the user's browser (here the stand-in), which signs in on the service's
// page; the service's pennova: redirect reaches the running program through a
// second instance and arrives in the page as a deep link. The code it carries
// then buys tokens.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { installBrowserStandIn } from "./harness/browser-stand-in.mjs";
import { startHost, waitFor } from "./harness/host.mjs";
import { authorizeRequest, pointHostAtService, startService } from "./harness/service.mjs";

let service;
let host;
before(async () => {
  service = await startService();
  host = await startHost();
  await pointHostAtService(host, service.origin);
});
after(async () => {
  await host?.stop();
  await service?.stop();
});

test("the authorize page in the browser stand-in sends the code back to the running program", async () => {
  const browser = await installBrowserStandIn(host.folders, { email: "reader@example.org", name: "Rea Der" });
  const { url: authorizeHref, verifier, state } = authorizeRequest(service.origin);

  await host.executeAsync(`const done = arguments[0]; window.__links = [];
    window.__PENNOVA__.event.listen("deep-link://new-url", (e) => window.__links.push(...e.payload)).then(() => done());`);
  assert.deepEqual(await host.invoke("plugin:opener|open_url", { url: authorizeHref }), { ok: true, value: null });

  const [link] = await waitFor(() => host.execute("return window.__links.length ? window.__links : null"), {
    timeout: 20000,
    what: "the callback deep link",
  });
  const callback = new URL(link);
  assert.equal(`${callback.protocol}//${callback.host}${callback.pathname}`, "pennova://oauth/callback");
  assert.equal(callback.searchParams.get("state"), state);

  const visit = await browser.firstVisit();
  assert.deepEqual(
    { url: visit.url, status: visit.status, submitStatus: visit.submitStatus, callback: visit.callback, handedOver: visit.handedOver },
    { url: authorizeHref, status: 200, submitStatus: 302, callback: link, handedOver: true },
  );

  const log = await service.control("GET", "/__test/requests");
  assert.deepEqual(
    log.body.requests.map((r) => `${r.method} ${r.path}`),
    ["GET /auth/oauth/authorize", "POST /auth/oauth/authorize"],
  );

  const tokens = await service.control("POST", "/api/oauth/token", {
    grant_type: "authorization_code",
    client_id: "app_linux",
    redirect_uri: "pennova://oauth/callback",
    code: callback.searchParams.get("code"),
    code_verifier: verifier,
  });
  assert.equal(tokens.status, 200);
  const me = await fetch(`${service.origin}/api/oauth/me`, { headers: { authorization: `Bearer ${tokens.body.access_token}` } });
  assert.equal((await me.json()).user.email, "reader@example.org");
});
