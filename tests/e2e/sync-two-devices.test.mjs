// Two devices of one user, each a program instance with its own data folder
// (own XDG folders, own D-Bus session, own key ring), signed in through the
// browser to the real web service on loopback. A note written on one appears
// on the other, and an edit pulled while the note is open shows in the open
// window without a restart; so does a folder made on the other device. A file
// pasted into a note travels with its bytes, the default-note settings follow,
// and text typed while a push is under way is kept and sent after it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { describeSignIn, installBrowserStandIn, watchSignIn } from "./harness/browser-stand-in.mjs";
import { pageOffsetInWindow, runProcess, startHost, waitFor } from "./harness/host.mjs";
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
  await watchSignIn(host);
  await click(host, '[data-slot="sign-in-screen"] button', "Sign in");
  try {
    await waitFor(() => host.execute(`return Boolean(document.querySelector('[data-slot="main-app"]'))`), {
      timeout: 40000,
      what: "the workspace after sign-in",
    });
  } catch (error) {
    const requests = await service
      .control("GET", "/__test/requests")
      .then((log) => log.body.requests.slice(-12).map((r) => `${r.method} ${r.path} ${r.status ?? ""}`))
      .catch(String);
    error.message += `\nhost: ${host.folders.root}\n${await describeSignIn(host, browser)}\nservice: ${JSON.stringify(requests)}\n${host.output().slice(-3000)}`;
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
    // Page console lines reach the host's output, which a failed sign-in reports.
    const host = await startHost({ env: { PENNOVA_CONSOLE: "1" } });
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

/** Creates a note on the device through the sidebar, types its text, and answers its id once it is stored. */
async function newNote(host, text) {
  await click(host, 'button[aria-label="Create note"]');
  await click(host, EDITOR);
  await type(host, text);
  const [note] = await waitFor(
    async () => {
      const rows = await sql(host, "select", "SELECT id FROM notes WHERE deleted_at IS NULL AND trim(content) = $1", [text]);
      return rows.length === 1 ? rows : null;
    },
    { timeout: 20000, what: `the note "${text}" stored` },
  );
  return note.id;
}

/** Opens the settings dialog with its shortcut (pressed again while the window has not taken it yet). */
async function openSettings(host) {
  const id = await host.mainWindowId();
  await waitFor(
    async () => {
      if (await host.execute('return Boolean(document.querySelector("[data-slot=settings-dialog]"))')) return true;
      await host.run("xdotool", ["windowactivate", "--sync", id]);
      await host.run("xdotool", ["key", "--window", id, "ctrl+comma"]);
      return false;
    },
    { timeout: 20000, interval: 1000, what: "the settings dialog" },
  );
}

async function closeSettings(host) {
  await host.run("xdotool", ["key", "Escape"]);
  await waitFor(() => host.execute('return !document.querySelector("[data-slot=settings-dialog]")'), { what: "the dialog to close" });
}

const defaultNoteSettings = async (host, orgId) =>
  Object.fromEntries(
    (
      await sql(host, "select", "SELECT key, value FROM settings WHERE type = 'default_note_settings' AND organization_id = $1", [orgId])
    ).map((row) => [row.key, JSON.parse(row.value)]),
  );

// A small PNG (one red pixel) as a file manager or screenshot tool would put it on the clipboard.
const PIXEL_PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64");

test("a file pasted on A arrives on B with its bytes, and default-note settings changed on B reach A", async () => {
  const { a, b } = devices;
  const noteId = await newNote(a.host, "With a picture");
  await a.host.run("xdotool", ["key", "Return"]);
  // xclip serves the clipboard until another owner takes it; it is left running in the background.
  const copied = await runProcess(
    "sh",
    ["-c", 'printf "%s" "$PNG" | base64 -d | xclip -selection clipboard -t image/png >/dev/null 2>&1 &'],
    {
      env: a.host.sessionEnv({ PNG: PIXEL_PNG.toString("base64") }),
    },
  );
  assert.equal(copied.code, 0, copied.stderr);
  await waitFor(
    async () => {
      const targets = await a.host.run("xclip", ["-selection", "clipboard", "-o", "-t", "TARGETS"]);
      return targets.stdout.includes("image/png");
    },
    { what: "the picture on the clipboard" },
  );
  await a.host.run("xdotool", ["key", "ctrl+v"]);
  const [attachment] = await waitFor(
    async () => {
      const rows = await sql(a.host, "select", "SELECT id, relative_path FROM note_attachments WHERE note_id = $1 AND deleted_at IS NULL", [
        noteId,
      ]);
      return rows.length === 1 ? rows : null;
    },
    { timeout: 20000, what: "the pasted file stored on A" },
  );
  assert.match(attachment.relative_path, /^attachments\/[^/]+$/);
  assert.deepEqual(readFileSync(path.join(a.host.appData, attachment.relative_path)), PIXEL_PNG);
  await waitFor(async () => ((await stored(a.host, noteId)) ?? "").includes(attachment.id), {
    timeout: 20000,
    what: "the note text naming the file",
  });
  await pushed(a);

  await requestRun(b);
  const [arrived] = await waitFor(
    async () => {
      const rows = await sql(b.host, "select", "SELECT relative_path FROM note_attachments WHERE id = $1", [attachment.id]);
      return rows.length === 1 ? rows : null;
    },
    { timeout: 30000, what: "the file's record on B" },
  );
  assert.equal(arrived.relative_path, attachment.relative_path);
  await waitFor(
    () => {
      try {
        return readFileSync(path.join(b.host.appData, attachment.relative_path)).equals(PIXEL_PNG);
      } catch {
        return false;
      }
    },
    { timeout: 20000, what: "the file's bytes on B" },
  );

  // B changes the defaults for new notes in its settings dialog; A takes them.
  await openSettings(b.host);
  await click(b.host, '[aria-label="Default page width"] button', "Narrow");
  await click(b.host, "#settings-show-toc");
  await waitFor(
    async () => {
      const settings = await defaultNoteSettings(b.host, b.orgId);
      return settings.pageWidth === "narrow" && settings.showToc === true;
    },
    { timeout: 20000, what: "the settings stored on B" },
  );
  await closeSettings(b.host);
  await pushed(b);
  await requestRun(a);
  await waitFor(
    async () => {
      const settings = await defaultNoteSettings(a.host, a.orgId);
      return settings.pageWidth === "narrow" && settings.showToc === true;
    },
    { timeout: 30000, what: "B's settings on A" },
  );
  await openSettings(a.host);
  await waitFor(
    () =>
      a.host.execute(
        `const narrow = [...document.querySelectorAll('[aria-label="Default page width"] button')].find((e) => e.textContent === "Narrow");
         const toc = document.querySelector("#settings-show-toc");
         return narrow?.getAttribute("aria-pressed") === "true" && toc?.getAttribute("aria-checked") === "true";`,
      ),
    { what: "B's settings shown in A's dialog" },
  );
  await closeSettings(a.host);
});

test("text typed on A while its push is under way is kept there and reaches B", async () => {
  const { a, b } = devices;
  const text = "Typed during the push";
  const [{ id: deviceA }] = await sql(a.host, "select", "SELECT id FROM sync_devices");
  const seen = (await service.control("GET", "/__test/requests")).body.requests.length;
  // A's next push is held by the service for a while: the new note's create goes out at once, and the
  // text is typed while that push has no answer yet.
  const held = await service.control("POST", "/__test/faults", {
    faults: [{ path: "/api/native/sync", method: "POST", deviceId: deviceA, delayMs: 12000, times: 1 }],
  });
  assert.equal(held.status, 200);
  await click(a.host, 'button[aria-label="Create note"]');
  await waitFor(
    async () => {
      const { requests } = (await service.control("GET", "/__test/requests")).body;
      return requests
        .slice(seen)
        .some((r) => r.path === "/api/native/sync" && r.body?.deviceId === deviceA && r.body.operations.length > 0);
    },
    { timeout: 20000, what: "A's push of the new note reaching the service" },
  );
  await click(a.host, EDITOR);
  await type(a.host, text);
  const [{ id: noteId }] = await waitFor(
    async () => {
      const rows = await sql(a.host, "select", "SELECT id FROM notes WHERE deleted_at IS NULL AND trim(content) = $1", [text]);
      return rows.length === 1 ? rows : null;
    },
    { timeout: 20000, what: "the text saved on A" },
  );
  // The push had no answer yet when the text was saved: its operation is still marked as sent.
  const [inFlight] = await sql(a.host, "select", "SELECT COUNT(*) AS n FROM sync_state WHERE key LIKE 'in_flight:%'");
  assert.ok(inFlight.n > 0, "the text was saved after the push had its answer; the test did not reach the overlap");

  await pushed(a);
  assert.equal(await stored(a.host, noteId), text);
  assert.equal(await noteText(a.host), text);
  await requestRun(b);
  await waitFor(async () => (await stored(b.host, noteId)) === text, { timeout: 30000, what: "the text on B" });
  await click(b.host, `[data-sidebar-note-id="${noteId}"]`);
  await waitFor(async () => (await noteText(b.host)) === text, { timeout: 20000, what: "the note open on B" });
});
