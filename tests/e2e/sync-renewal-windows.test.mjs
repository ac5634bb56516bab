// Two windows of one signed-in program renew their access token at the same
// moment, against the real web service on loopback. The service spends a
// refresh token on use and ends the whole sign-in when one is presented twice,
// so the windows must take turns with the key ring's one token: both stay
// signed in and the service sees each refresh token once. The main window
// opens the second (a focused window) with a real click; the service's test
// control expires the access tokens the windows hold.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startHost, waitFor } from "./harness/host.mjs";
import { unlockKeyring } from "./harness/keyring.mjs";
import { pointHostAtService, startService } from "./harness/service.mjs";
import { signInThroughBrowser } from "./harness/sign-in.mjs";
import { clickSelector, showMain } from "./harness/workspace-page.mjs";
import { hostSql } from "./harness/notes-db.mjs";

const TITLE = '[data-testid="pennova-editor-title-input"]';
const NOTICE = '[data-slot="sync-sign-in-notice"]';
let service;
let host;
let mainId;
let orgId;
/** WebDriver handles of the two windows' pages. */
const pages = {};

const sql = (kind, query, values = []) => hostSql(host, kind, query, values);

const driver = () => host.driver;
const handles = () => driver().request("GET", driver().session("/window/handles"));

/** Runs `script` in the page of window `name`. */
async function inPage(name, script, ...args) {
  await driver().request("POST", driver().session("/window"), { handle: pages[name] });
  return host.execute(script, ...args);
}

// Each window keeps the statuses its sync runner announces, to tell how its runs ended.
const RECORD_STATUSES = `
  window.__e2eSyncStatuses = [];
  window.addEventListener("pennova:sync-status-changed", (event) => window.__e2eSyncStatuses.push(event.detail));`;

/** The refresh tokens presented to the service's token endpoint since the log was cleared, in order. */
async function presentedRefreshTokens() {
  const { body } = await service.control("GET", "/__test/requests");
  return body.requests
    .filter((r) => r.method === "POST" && r.path === "/api/oauth/token" && r.body?.grant_type === "refresh_token")
    .map((r) => r.body.refresh_token);
}

before(async () => {
  service = await startService();
  host = await startHost({ env: { PENNOVA_CONSOLE: "1" } });
  await unlockKeyring(host);
  await pointHostAtService(host, service.origin);
  mainId = await showMain(host);
  await signInThroughBrowser(host, mainId, { email: "renewal@example.org", name: "Two Windows" });
  pages.main = await driver().request("GET", driver().session("/window"));
  [{ active_organization_id: orgId }] = await waitFor(() => sql("select", "SELECT active_organization_id FROM auth_sessions"), {
    what: "the stored session",
  });
  // What the settings' sync switch stores.
  await sql(
    "execute",
    `INSERT INTO sync_state (organization_id, key, value, updated_at) VALUES ($1, 'enabled', 'true', $2)
     ON CONFLICT (organization_id, key) DO UPDATE SET value = 'true'`,
    [orgId, new Date().toISOString()],
  );
});

after(async () => {
  await host?.stop();
  await service?.stop();
});

const REQUEST_RUN = `window.dispatchEvent(new CustomEvent("pennova:sync-run-requested", { detail: { organizationId: arguments[0], reason: "requested" } }));`;
const statusCount = (name) => inPage(name, "return window.__e2eSyncStatuses.length");

/**
 * Waits until window `name` has made a run since its `from`th status and the run has ended;
 * answers the status it ended with. With `ask`, asks for the run (again while one is under
 * way: a request during a run is dropped).
 */
function runEnded(name, from, { ask = false } = {}) {
  return waitFor(
    async () => {
      const statuses = (await inPage(name, "return window.__e2eSyncStatuses")).slice(from);
      if (statuses.some((s) => s.phase === "syncing") && statuses.at(-1).phase !== "syncing") return statuses.at(-1);
      if (ask && !statuses.some((s) => s.phase === "syncing")) await inPage(name, REQUEST_RUN, orgId);
      return null;
    },
    {
      timeout: 40000,
      interval: 250,
      what: `a run of the ${name} window to end`,
      shown: async () => JSON.stringify((await inPage(name, "return window.__e2eSyncStatuses")).slice(from)),
    },
  );
}

test("two windows renewing at the same moment take turns: both stay signed in and no refresh token is presented twice", async () => {
  // A note, opened in a focused window of its own: the second window of the organisation.
  await clickSelector(host, mainId, 'button[aria-label="Create note"]');
  await waitFor(() => host.execute("return document.activeElement?.matches(arguments[0]) ?? false", TITLE), {
    what: "the new note's title",
  });
  await clickSelector(host, mainId, 'button[aria-label="Open note in focused window"]');
  pages.focused = await waitFor(async () => (await handles()).find((h) => h !== pages.main) ?? null, { what: "the focused window's page" });
  await waitFor(
    () => inPage("focused", "return document.readyState === 'complete' && Boolean(document.querySelector(arguments[0]))", TITLE),
    { timeout: 30000, what: "the note in the focused window" },
  );
  // Both pages run the same renewal code; where WebKit has a lock manager it is what serialises them.
  const locks = {};
  for (const name of ["main", "focused"]) {
    locks[name] = await inPage(name, `${RECORD_STATUSES}; return typeof navigator.locks?.request === "function";`);
  }
  console.log(`navigator.locks in the windows: ${JSON.stringify(locks)}`);
  // Each window has run once with the access token it holds and is idle.
  for (const name of ["main", "focused"]) await runEnded(name, 0, { ask: true });

  // The service no longer takes the access tokens the windows hold; each window's next run
  // is refused and renews. Both runs are set off for the same instant.
  await service.control("DELETE", "/__test/requests");
  const expired = await service.control("POST", "/__test/tokens", { action: "expire", kind: "access" });
  assert.ok(expired.body.changed >= 1, JSON.stringify(expired.body));
  const from = {};
  const at = Date.now() + 1500;
  for (const name of ["main", "focused"]) {
    from[name] = await statusCount(name);
    await inPage(name, `setTimeout(() => { ${REQUEST_RUN} }, arguments[1] - Date.now());`, orgId, at);
  }
  const ended = {};
  for (const name of ["main", "focused"]) ended[name] = await runEnded(name, from[name]);

  const presented = await presentedRefreshTokens();
  assert.equal(presented.length, 2, `one renewal per window: ${presented.length} presented`);
  assert.equal(new Set(presented).size, presented.length, "a refresh token was presented twice");
  for (const name of ["main", "focused"]) {
    assert.deepEqual(
      { window: name, reason: ended[name].reason, error: ended[name].error },
      { window: name, reason: "requested", error: null },
    );
    assert.equal(
      await inPage(name, "return document.querySelector(arguments[0]) !== null", NOTICE),
      false,
      `the ${name} window shows the notice`,
    );
  }
  assert.equal((await sql("select", "SELECT COUNT(*) AS n FROM auth_sessions"))[0].n, 1);

  // The token the key ring holds now is the live one: one more renewal is granted.
  await service.control("DELETE", "/__test/requests");
  await service.control("POST", "/__test/tokens", { action: "expire", kind: "access" });
  const last = await runEnded("main", await statusCount("main"), { ask: true });
  assert.deepEqual(
    { reason: last.reason, error: last.error, renewals: (await presentedRefreshTokens()).length },
    { reason: "requested", error: null, renewals: 1 },
  );
});
