// Signing in as a user does, in the real host against the real web service:
// "Sign in" is pressed with the pointer, the opener hands the authorize page to
// the browser (a stand-in that submits the service's form and gives the
// pennova: callback to a second instance of the program), and the window
// finishes sign-in, shows "Success" and moves on to the workspace. The
// session survives a restart, and a sign-out in one window takes every
// window back to the sign-in screen.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { installBrowserStandIn } from "./harness/browser-stand-in.mjs";
import { startHost, waitFor, workspaceSettled } from "./harness/host.mjs";
import { unlockKeyring } from "./harness/keyring.mjs";
import { pointHostAtService, startService } from "./harness/service.mjs";
import { pressSignInButton } from "./harness/sign-in.mjs";

let service;
let host;
let folders;

before(async () => {
  service = await startService();
  host = await startHost();
  folders = host.folders;
  await unlockKeyring(host);
  await pointHostAtService(host, service.origin);
});
after(async () => {
  await host?.stop();
  await service?.stop();
});

const screenSlot = () =>
  host.execute(
    `for (const slot of ["main-app", "sign-in-screen"]) if (document.querySelector('[data-slot="' + slot + '"]')) return slot;
     return null;`,
  );

async function sessionRows() {
  const db = (await host.invoke("plugin:sql|load", { db: "sqlite:notes.db" })).value;
  const rows = await host.invoke("plugin:sql|select", {
    db,
    query: "SELECT user_email, active_organization_id, memberships_json FROM auth_sessions",
    values: [],
  });
  assert.equal(rows.ok, true, JSON.stringify(rows));
  return rows.value;
}

async function keyRingToken() {
  const answer = await host.invoke("get_refresh_token");
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

const pressButton = (name) => pressSignInButton(host, name);

test("sign in through the browser, stay signed in after a restart, sign out everywhere", async () => {
  const browser = await installBrowserStandIn(folders, { email: "ada@example.org", name: "Ada Lovelace" });
  // The screen's phases and headings as they pass, kept across the page load at the end.
  await host.execute(`
    const record = () => {
      const screen = document.querySelector('[data-slot="sign-in-screen"]');
      if (!screen) return;
      const seen = JSON.parse(localStorage.getItem("e2e.signIn") ?? "[]");
      // A leaving text block stays until its animation ends: the newest one is last.
      const last = (selector) => [...screen.querySelectorAll(selector)].at(-1)?.textContent ?? "";
      const entry = screen.dataset.phase + ":" + last("h1") + ":" + last('[role="status"]');
      if (seen.at(-1) !== entry) localStorage.setItem("e2e.signIn", JSON.stringify([...seen, entry]));
    };
    new MutationObserver(record).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`);

  await pressButton("Sign in");
  try {
    await waitFor(() => workspaceSettled(host), { timeout: 30000, what: "the workspace route" });
  } catch (error) {
    const phases = await host.execute(`return localStorage.getItem("e2e.signIn")`).catch(String);
    error.message += `\nphases: ${phases}\nbrowser: ${JSON.stringify(await browser.visits())}\n${host.output().slice(-3000)}`;
    throw error;
  }

  const visit = await browser.firstVisit();
  assert.equal(visit.status, 200);
  assert.equal(visit.handedOver, true, JSON.stringify(visit));
  const authorize = new URL(visit.url);
  assert.deepEqual([...authorize.searchParams.keys()].slice(0, 8), [
    "client_id",
    "redirect_uri",
    "response_type",
    "code_challenge",
    "code_challenge_method",
    "state",
    "device_name",
    "platform",
  ]);

  const phases = await host.execute(`return JSON.parse(localStorage.getItem("e2e.signIn") ?? "[]")`);
  assert.ok(phases.includes("waitingForCallback:Sign in:Waiting for your browser to return to Pennova."), JSON.stringify(phases));
  assert.ok(phases.includes("successMessage:Success:You're signed in. Opening your workspace..."), JSON.stringify(phases));
  assert.equal(await host.execute(`return localStorage.getItem("pennova.oauth.pkce")`), null);

  const [row] = await sessionRows();
  assert.equal(row.user_email, "ada@example.org");
  const organization = JSON.parse(row.memberships_json)[0].organization.id;
  assert.equal(await host.execute("return new URL(location.href).searchParams.get('orgId')"), organization);

  // The workspace page renews at once (its access token died with the old
  // page): the key ring holds the service's newest refresh token, and only it.
  const token = await waitFor(
    async () => {
      const requests = (await service.control("GET", "/__test/requests")).body.requests;
      const renewed = requests.filter((r) => r.method === "POST" && r.path === "/api/oauth/token").length >= 2;
      const issued = (await service.control("GET", "/__test/issued")).body;
      const stored = await keyRingToken();
      return renewed && stored && stored === issued.refreshToken ? stored : null;
    },
    { timeout: 20000, what: "a renewal and its rotated refresh token in the key ring" },
  );
  const storage = await host.execute("return JSON.stringify({ ...localStorage })");
  assert.ok(!storage.includes(token), "the refresh token is not in local storage");

  // A restart stays signed in.
  await host.stop({ keepFolders: true });
  host = await startHost({ folders });
  await unlockKeyring(host);
  await waitFor(() => workspaceSettled(host), { timeout: 30000, what: "the workspace after a restart" });
  assert.equal((await sessionRows()).length, 1);

  // A second window, then sign-out in the first: both go back to the sign-in screen.
  const driver = host.driver;
  const first = await driver.request("GET", driver.session("/window"));
  const { handle: second } = await driver.request("POST", driver.session("/window/new"), { type: "window" });
  try {
    await driver.request("POST", driver.session("/window"), { handle: second });
    await waitFor(() => workspaceSettled(host), { timeout: 30000, what: "the workspace in the second window" });
    await driver.request("POST", driver.session("/window"), { handle: first });
    await host.executeAsync("const done = arguments[0]; window.__pennovaAuthTest.signOut().then(() => done(), (e) => done(String(e)));");
    await waitFor(async () => (await screenSlot()) === "sign-in-screen", { what: "the sign-in screen in the first window" });
    await driver.request("POST", driver.session("/window"), { handle: second });
    await waitFor(async () => (await screenSlot()) === "sign-in-screen", { what: "the sign-in screen in the second window" });
    assert.deepEqual(await sessionRows(), []);
    assert.equal(await keyRingToken(), null);
  } finally {
    await driver.request("POST", driver.session("/window"), { handle: second });
    await driver.request("DELETE", driver.session("/window"));
    await driver.request("POST", driver.session("/window"), { handle: first });
  }
});
