// Two devices of one user, each a program instance with its own data folder
// (own XDG folders, own D-Bus session, own key ring), signed in through the
// browser to the real web service on loopback. A note written on one appears
// on the other, and an edit pulled while the note is open shows in the open
// window without a restart; so does a folder made on the other device.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { describeSignIn, installBrowserStandIn } from "./harness/browser-stand-in.mjs";
import { pageOffsetInWindow, startHost, waitFor } from "./harness/host.mjs";
import { unlockKeyring } from "./harness/keyring.mjs";
import { pointHostAtService, startService } from "./harness/service.mjs";

const EMAIL = "two-devices@example.org";
let service;
const devices = {};

async function sql(host, kind, query, values = []) {
  const db = (await host.invoke("plugin:sql|load", { db: "sqlite:notes.db" })).value;
  const answer = await host.invoke(`plugin:sql|${kind}`, { db, query, values });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

// Moves the pointer to the element's middle and clicks, as a person would.
async function click(host, selector, text = null) {
  const rect = await waitFor(
    () =>
      host.execute(
        `const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent === arguments[1]);
         if (!el || document.visibilityState !== "visible") return null;
         const r = el.getBoundingClientRect();
         return r.width > 0 ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + Math.min(r.height / 2, 20)) } : null;`,
        selector,
        text,
      ),
    { timeout: 20000, what: text ?? selector },
  );
  const id = await host.mainWindowId();
  await host.run("xdotool", ["windowactivate", "--sync", id]);
  const offset = await pageOffsetInWindow(host);
  const done = await host.run("xdotool", ["mousemove", "--window", id, String(rect.x + offset.x), String(rect.y + offset.y), "click", "1"]);
  assert.equal(done.code, 0, done.stderr);
}

async function type(host, text) {
  const done = await host.run("xdotool", ["type", "--delay", "40", text]);
  assert.equal(done.code, 0, done.stderr);
}

async function signIn(host) {
  const browser = await installBrowserStandIn(host.folders, { email: EMAIL, name: "Two Devices" });
  await click(host, '[data-slot="sign-in-screen"] button', "Sign in");
  try {
    await waitFor(() => host.execute(`return Boolean(document.querySelector('[data-slot="main-app"]'))`), {
      timeout: 40000,
      what: "the workspace after sign-in",
    });
  } catch (error) {
    error.message += `\nhost: ${host.folders.root}\n${await describeSignIn(host, browser)}\n${host.output().slice(-3000)}`;
    throw error;
  }
  const [session] = await waitFor(() => sql(host, "select", "SELECT active_organization_id FROM auth_sessions"), {
    what: "the stored session",
  });
  return session.active_organization_id;
}

// What the settings' sync switch stores, and a request for a run as "Sync now" makes it.
async function enableSync(device) {
  await sql(
    device.host,
    "execute",
    `INSERT INTO sync_state (organization_id, key, value, updated_at) VALUES ($1, 'enabled', 'true', $2)
     ON CONFLICT (organization_id, key) DO UPDATE SET value = 'true'`,
    [device.orgId, new Date().toISOString()],
  );
}

function requestRun(device) {
  return device.host.execute(
    `window.dispatchEvent(new CustomEvent("pennova:sync-run-requested", { detail: { organizationId: arguments[0], reason: "manual_request" } }));`,
    device.orgId,
  );
}

const queued = async (device) => (await sql(device.host, "select", "SELECT COUNT(*) AS n FROM sync_operations"))[0].n;

/** Runs until the device's queue is empty (a run started during another is dropped, so ask again). */
async function pushed(device) {
  await waitFor(
    async () => {
      if ((await queued(device)) === 0) return true;
      await requestRun(device);
      return false;
    },
    { timeout: 30000, interval: 1000, what: "the queue to empty" },
  );
}

// The open note's text surface in the window.
const EDITOR = '[data-testid="pennova-editor-root"] [contenteditable="true"]';
const noteText = (host) =>
  host.execute(`const text = document.querySelector(arguments[0]); return text ? text.innerText.trim() : null;`, EDITOR);
/** The note's stored text (Markdown), without the line break that ends it. */
const stored = async (host, id) => (await sql(host, "select", "SELECT content FROM notes WHERE id = $1", [id]))[0]?.content?.trim();

before(async () => {
  service = await startService();
  for (const name of ["a", "b"]) {
    const host = await startHost();
    devices[name] = { host };
    console.log(`device ${name}: ${host.folders.root}`);
    await unlockKeyring(host);
    await pointHostAtService(host, service.origin);
    devices[name].orgId = await signIn(host);
    await enableSync(devices[name]);
  }
});
after(async () => {
  for (const device of Object.values(devices)) await device.host?.stop();
  await service?.stop();
});

test("notes and folders made on either device converge, and pulled edits show in the open windows", async () => {
  const { a, b } = devices;
  assert.equal(a.orgId, b.orgId);

  await click(a.host, 'button[aria-label="Create note"]');
  await click(a.host, EDITOR);
  await type(a.host, "Written on A");
  const [note] = await waitFor(
    async () => {
      const rows = await sql(a.host, "select", "SELECT id, content FROM notes WHERE deleted_at IS NULL");
      const written = rows.filter((row) => row.content.trim() === "Written on A");
      return written.length === 1 ? written : null;
    },
    { timeout: 20000, what: "the note saved on A" },
  );
  await pushed(a);

  await requestRun(b);
  await waitFor(async () => (await stored(b.host, note.id)) === "Written on A", {
    timeout: 30000,
    what: "the note on B",
  });
  await click(b.host, `[data-sidebar-note-id="${note.id}"]`);
  await waitFor(async () => (await noteText(b.host)) === "Written on A", { timeout: 20000, what: "the note open on B" });

  await click(a.host, EDITOR);
  await a.host.run("xdotool", ["key", "ctrl+End"]);
  await type(a.host, ", edited on A");
  await waitFor(async () => (await stored(a.host, note.id)) === "Written on A, edited on A", {
    timeout: 20000,
    what: "the edit saved on A",
  });
  await pushed(a);

  await requestRun(b);
  await waitFor(async () => (await noteText(b.host)) === "Written on A, edited on A", {
    timeout: 30000,
    what: "the pulled edit in B's open window",
  });
  // Typing on in B's window keeps the pulled text, and it travels back.
  await click(b.host, EDITOR);
  await b.host.run("xdotool", ["key", "ctrl+End"]);
  await type(b.host, " and on B");
  await waitFor(async () => (await stored(b.host, note.id)) === "Written on A, edited on A and on B", {
    timeout: 20000,
    what: "B's edit saved",
  });
  await pushed(b);
  await requestRun(a);
  await waitFor(async () => (await noteText(a.host)) === "Written on A, edited on A and on B", {
    timeout: 30000,
    what: "B's edit in A's open window",
  });

  // A folder made on B shows in A's open sidebar once A has pulled it.
  await click(b.host, 'button[aria-label="New folder"]');
  const [folder] = await waitFor(
    async () => {
      const rows = await sql(b.host, "select", "SELECT id FROM folders WHERE deleted_at IS NULL");
      return rows.length === 1 ? rows : null;
    },
    { timeout: 20000, what: "the folder stored on B" },
  );
  await pushed(b);
  await requestRun(a);
  await waitFor(() => a.host.execute(`return Boolean(document.querySelector('[data-folder-id="' + arguments[0] + '"]'))`, folder.id), {
    timeout: 30000,
    what: "B's folder in A's sidebar",
  });
});
