// Two devices of one user, each a program instance with its own data folder
// (own XDG folders, own D-Bus session, own key ring), signed in through the
// browser to the real web service on loopback. A note written on one appears
// on the other, and an edit pulled while the note is open shows in the open
// window without a restart; so does a folder made on the other device. A file
// pasted into a note travels with its bytes (one larger than a push request in
// requests of its own), the default-note settings follow,
// and text typed while a push is under way is kept and sent after it.
import assert from "node:assert/strict";
import { randomFillSync } from "node:crypto";
import { mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { deflateSync } from "node:zlib";

import { describeSignIn, installBrowserStandIn, watchSignIn } from "./harness/browser-stand-in.mjs";
import { pageOffsetInWindow, repoRoot, runProcess, startHost, waitFor as waitUntil, workspaceSettled } from "./harness/host.mjs";
import { unlockKeyring } from "./harness/keyring.mjs";
import { pointHostAtService, startService } from "./harness/service.mjs";
import { hostSql } from "./harness/notes-db.mjs";

const EMAIL = "two-devices@example.org";
let service;
const devices = {};

// A wait that runs out leaves a picture of each device's window (build/sync-two-devices/) for its report.
const shotDir = path.join(repoRoot, "build", "sync-two-devices");
let shots = 0;
async function waitFor(check, options) {
  try {
    return await waitUntil(check, options);
  } catch (error) {
    mkdirSync(shotDir, { recursive: true });
    shots += 1;
    for (const [name, device] of Object.entries(devices)) {
      try {
        const file = path.join(shotDir, `${shots}-${name}.png`);
        writeFileSync(file, await device.host.screenshot());
        error.message += `\n${name}: ${file}; focus: ${await device.host.execute("return document.activeElement?.outerHTML.slice(0, 160) ?? null")}`;
      } catch (shotError) {
        error.message += `\n${name}: no picture (${shotError.message})`;
      }
    }
    throw error;
  }
}

const sql = hostSql;

// Brings the element into view, waits until it takes input, then moves the pointer to its middle and
// clicks, as a person would.
async function click(host, selector, text = null) {
  const rect = await waitFor(
    () =>
      host.execute(
        `const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent === arguments[1]);
         if (!el || document.visibilityState !== "visible") return null;
         if (el.disabled || el.getAttribute("aria-disabled") === "true" || el.hasAttribute("data-disabled")) return null;
         el.scrollIntoView({ block: "center" });
         const r = el.getBoundingClientRect();
         return r.width > 0 ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + Math.min(r.height / 2, 20)) } : null;`,
        selector,
        text,
      ),
    { timeout: 20000, what: text ?? selector },
  );
  // xdotool's search now and then misses the shown window on a loaded machine: ask again.
  const id = await waitFor(() => host.mainWindowId().catch(() => null), { what: "the host's window" });
  await host.run("xdotool", ["windowactivate", "--sync", id]);
  const offset = await pageOffsetInWindow(host);
  const done = await host.run("xdotool", ["mousemove", "--window", id, String(rect.x + offset.x), String(rect.y + offset.y), "click", "1"]);
  assert.equal(done.code, 0, done.stderr);
}

/** Clicks into the open note's text and waits until it has the keyboard (at its end with `atEnd`). */
async function focusEditor(host, { atEnd = false } = {}) {
  await click(host, EDITOR);
  await waitFor(() => host.execute("return Boolean(document.activeElement?.closest(arguments[0]))", EDITOR), {
    what: "the keyboard in the note's text",
  });
  if (atEnd) await host.run("xdotool", ["key", "ctrl+End"]);
}

/** Makes a note with the sidebar's button and answers its id once it is stored and open, still empty. */
async function createNote(host) {
  const before = new Set((await sql(host, "select", "SELECT id FROM notes")).map((row) => row.id));
  await click(host, 'button[aria-label="Create note"]');
  return waitFor(
    async () => {
      const made = (await sql(host, "select", "SELECT id FROM notes WHERE deleted_at IS NULL")).find((row) => !before.has(row.id));
      if (!made) return null;
      const open = await host.execute(
        `return Boolean(document.querySelector('[data-sidebar-note-id="' + arguments[0] + '"][data-active]')) && document.querySelector(arguments[1])?.innerText.trim() === "";`,
        made.id,
        EDITOR,
      );
      return open ? made.id : null;
    },
    { timeout: 20000, what: "the new note open" },
  );
}

/** Waits until the note's stored text is `text`; a time-out names what is stored instead. */
async function waitStored(host, id, text, what, timeout = 20000) {
  try {
    await waitFor(async () => (await stored(host, id)) === text, { timeout, what });
  } catch (error) {
    error.message += `; stored: ${JSON.stringify(await stored(host, id))}`;
    throw error;
  }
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
    await waitFor(() => workspaceSettled(host), {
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

  const note = { id: await createNote(a.host) };
  await focusEditor(a.host);
  await type(a.host, "Written on A");
  await waitStored(a.host, note.id, "Written on A", "the note saved on A");
  await pushed(a);

  await requestRun(b);
  await waitFor(async () => (await stored(b.host, note.id)) === "Written on A", {
    timeout: 30000,
    what: "the note on B",
  });
  await click(b.host, `[data-sidebar-note-id="${note.id}"]`);
  await waitFor(async () => (await noteText(b.host)) === "Written on A", { timeout: 20000, what: "the note open on B" });

  await focusEditor(a.host, { atEnd: true });
  await type(a.host, ", edited on A");
  await waitStored(a.host, note.id, "Written on A, edited on A", "the edit saved on A");
  await pushed(a);

  await requestRun(b);
  await waitFor(async () => (await noteText(b.host)) === "Written on A, edited on A", {
    timeout: 30000,
    what: "the pulled edit in B's open window",
  });
  // Typing on in B's window keeps the pulled text, and it travels back.
  await focusEditor(b.host, { atEnd: true });
  await type(b.host, " and on B");
  await waitStored(b.host, note.id, "Written on A, edited on A and on B", "B's edit saved");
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
  const id = await createNote(host);
  await focusEditor(host);
  await type(host, text);
  await waitStored(host, id, text, `the note "${text}" stored`);
  return id;
}

/** Opens the settings dialog through the account menu at the foot of the sidebar, as a person would. */
async function openSettings(host) {
  await click(host, 'button[aria-label="Open settings"]');
  await click(host, '[data-slot="account-menu"] [role="menuitem"]', "Settings");
  await waitFor(() => host.execute('return Boolean(document.querySelector("[data-slot=settings-dialog]"))'), {
    timeout: 20000,
    what: "the settings dialog",
  });
}

async function closeSettings(host) {
  await host.run("xdotool", ["key", "Escape"]);
  await waitFor(() => host.execute('return !document.querySelector("[data-slot=settings-dialog]")'), { what: "the dialog to close" });
}

/** The on/off switch of the settings row labelled for `id`, marked so that a selector finds it. */
async function settingsSwitch(host, id) {
  await waitFor(
    () =>
      host.execute(
        `let row = document.querySelector('label[for="' + arguments[0] + '"]');
         while (row && !row.querySelector('[data-slot="switch"]')) row = row.parentElement;
         const control = row?.querySelector('[data-slot="switch"]');
         if (!control) return false;
         control.setAttribute("data-e2e-switch", arguments[0]);
         return true;`,
        id,
      ),
    { what: `the switch of ${id}` },
  );
  return `[data-e2e-switch="${id}"]`;
}

const defaultNoteSettings = async (host, orgId) =>
  Object.fromEntries(
    (
      await sql(host, "select", "SELECT key, value FROM settings WHERE type = 'default_note_settings' AND organization_id = $1", [orgId])
    ).map((row) => [row.key, JSON.parse(row.value)]),
  );

/** Whether the device stores the defaults the settings step chooses: narrow pages with the outline shown. */
async function holdsChangedSettings(device) {
  const settings = await defaultNoteSettings(device.host, device.orgId);
  return settings.page_width === "narrow" && settings.show_toc === true;
}

// A small PNG (one red pixel) as a file manager or screenshot tool would put it on the clipboard.
const PIXEL_PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64");

/** A PNG of random pixels, `width` × `height` RGB: it does not compress, so its size is about 3 bytes a pixel. */
function noisePng(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) randomFillSync(rows, y * (width * 3 + 1) + 1, width * 3);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk("IHDR", header), chunk("IDAT", deflateSync(rows, { level: 1 })), chunk("IEND", Buffer.alloc(0))]);
}

/** Waits until the device's file at `relativePath` holds exactly `bytes`. */
async function fileArrives(host, relativePath, bytes, what, timeout) {
  await waitFor(
    () => {
      try {
        return readFileSync(path.join(host.appData, relativePath)).equals(bytes);
      } catch {
        return false;
      }
    },
    { timeout, what },
  );
}

/** Puts a picture on A's clipboard and pastes it into the open note, as a person would; returns its stored record. */
async function pastePicture(host, noteId, png) {
  const pictureFile = path.join(host.folders.root, `clipboard-${png.length}.png`);
  writeFileSync(pictureFile, png);
  // xclip serves the clipboard until another owner takes it; it is left running in the background.
  const copied = await runProcess("sh", ["-c", 'xclip -selection clipboard -t image/png -i "$PICTURE" >/dev/null 2>&1 &'], {
    env: host.sessionEnv({ PICTURE: pictureFile }),
  });
  assert.equal(copied.code, 0, copied.stderr);
  await waitFor(
    async () => {
      const targets = await host.run("xclip", ["-selection", "clipboard", "-o", "-t", "TARGETS"]);
      return targets.stdout.includes("image/png");
    },
    { what: "the picture on the clipboard" },
  );
  await host.run("xdotool", ["key", "ctrl+v"]);
  const [attachment] = await waitFor(
    async () => {
      const rows = await sql(host, "select", "SELECT id, relative_path FROM note_attachments WHERE note_id = $1 AND deleted_at IS NULL", [
        noteId,
      ]);
      return rows.length === 1 ? rows : null;
    },
    { timeout: 60000, what: "the pasted file stored on A" },
  );
  return attachment;
}

test("a file pasted on A arrives on B with its bytes, and default-note settings changed on B reach A", async () => {
  const { a, b } = devices;
  const noteId = await newNote(a.host, "With a picture");
  await a.host.run("xdotool", ["key", "Return"]);
  const attachment = await pastePicture(a.host, noteId, PIXEL_PNG);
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
  await fileArrives(b.host, attachment.relative_path, PIXEL_PNG, "the file's bytes on B", 20000);

  // B changes the defaults for new notes in its settings dialog; A takes them.
  await openSettings(b.host);
  // Each change is stored before the next, as the dialog builds each on the settings it shows.
  await click(b.host, '[aria-label="Default page width"] button', "Narrow");
  await waitFor(async () => (await defaultNoteSettings(b.host, b.orgId)).page_width === "narrow", {
    timeout: 20000,
    what: "the page width stored on B",
  });
  await waitFor(
    () =>
      b.host.execute(
        `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent === "Narrow")?.getAttribute("aria-pressed") === "true"`,
        '[aria-label="Default page width"] button',
      ),
    { what: "Narrow shown as chosen on B" },
  );
  await click(b.host, await settingsSwitch(b.host, "settings-show-toc"));
  await waitFor(() => holdsChangedSettings(b), { timeout: 20000, what: "the settings stored on B" });
  await closeSettings(b.host);
  await pushed(b);
  await requestRun(a);
  await waitFor(() => holdsChangedSettings(a), { timeout: 30000, what: "B's settings on A" });
  await openSettings(a.host);
  const tocSwitch = await settingsSwitch(a.host, "settings-show-toc");
  await waitFor(
    () =>
      a.host.execute(
        `const narrow = [...document.querySelectorAll('[aria-label="Default page width"] button')].find((e) => e.textContent === "Narrow");
         const toc = document.querySelector(arguments[0]);
         return narrow?.getAttribute("aria-pressed") === "true" && toc?.hasAttribute("data-checked");`,
        tocSwitch,
      ),
    { what: "B's settings shown in A's dialog" },
  );
  await closeSettings(a.host);
});

test("a picture larger than a push may carry travels in its own requests, and what A writes after it still reaches B", async () => {
  const { a, b } = devices;
  // About 10 MB of pixels that do not compress: more than a push request carries (4 MiB of
  // operations) and more than is sent inline, so the bytes must go through their own requests.
  const photo = noisePng(1900, 1800);
  const noteId = await newNote(a.host, "With a large photo");
  await a.host.run("xdotool", ["key", "Return"]);
  const attachment = await pastePicture(a.host, noteId, photo);
  const onA = path.join(a.host.appData, attachment.relative_path);
  await waitFor(() => statSync(onA, { throwIfNoEntry: false })?.size > 8 * 1024 * 1024, {
    timeout: 60000,
    what: "the large file written on A",
    shown: () => String(statSync(onA, { throwIfNoEntry: false })?.size),
  });
  const after = await newNote(a.host, "Written after the photo");
  await pushed(a);

  await requestRun(b);
  await waitFor(async () => (await stored(b.host, after)) === "Written after the photo", {
    timeout: 60000,
    what: "the note written after the photo, on B",
  });
  const bytesOnA = readFileSync(onA);
  await fileArrives(b.host, attachment.relative_path, bytesOnA, "the photo's bytes on B", 60000);
});

test("text typed on A while its push is under way is kept there and reaches B", async () => {
  const { a, b } = devices;
  const text = "Typed during the push";
  const [{ id: deviceA }] = await sql(a.host, "select", "SELECT id FROM sync_devices");
  const seen = (await service.control("GET", "/__test/requests")).body.requests.length;
  // A's next push is held by the service for a while: the new note's create goes out at once, and the
  // text is typed while that push has no answer yet.
  const held = await service.control("POST", "/__test/faults", {
    faults: [{ path: "/api/native/sync", method: "POST", deviceId: deviceA, delayMs: 20000, times: 1 }],
  });
  assert.equal(held.status, 200);
  const noteId = await createNote(a.host);
  await waitFor(
    async () => {
      const { requests } = (await service.control("GET", "/__test/requests")).body;
      return requests
        .slice(seen)
        .some((r) => r.path === "/api/native/sync" && r.body?.deviceId === deviceA && r.body.operations.length > 0);
    },
    { timeout: 20000, what: "A's push of the new note reaching the service" },
  );
  await focusEditor(a.host);
  await type(a.host, text);
  await waitStored(a.host, noteId, text, "the text saved on A");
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

/** The note's conflict copies on the device. */
const copiesOf = (host, noteId) =>
  sql(host, "select", "SELECT id, title, content FROM notes WHERE json_extract(metadata_json, '$.conflict_copy_of') = $1", [noteId]);

test("an edit made on A while it cannot reach the service loses to B's later edit: A's words become a conflict copy on both devices, and A is told", async () => {
  const { a, b } = devices;
  const [{ id: deviceA }] = await sql(a.host, "select", "SELECT id FROM sync_devices");
  const noteId = await newNote(a.host, "Trip plan");
  await pushed(a);
  await requestRun(b);
  await waitFor(async () => (await stored(b.host, noteId)) === "Trip plan", { timeout: 30000, what: "the note on B" });

  // A goes offline as far as the service is concerned: every push of A fails.
  const seen = (await service.control("GET", "/__test/requests")).body.requests.length;
  const offline = await service.control("POST", "/__test/faults", {
    faults: [{ path: "/api/native/sync", method: "POST", deviceId: deviceA, status: 503, times: 1000 }],
  });
  assert.equal(offline.status, 200);
  await focusEditor(a.host, { atEnd: true });
  await type(a.host, " by train");
  await waitStored(a.host, noteId, "Trip plan by train", "A's offline edit saved on A");
  await waitFor(
    async () =>
      (await service.control("GET", "/__test/requests")).body.requests
        .slice(seen)
        .some((r) => r.path === "/api/native/sync" && r.body?.deviceId === deviceA && r.body.operations.length > 0),
    { timeout: 30000, what: "A's push of its edit refused" },
  );

  // B edits the same note later and syncs.
  await click(b.host, `[data-sidebar-note-id="${noteId}"]`);
  await waitFor(async () => (await noteText(b.host)) === "Trip plan", { timeout: 20000, what: "the note open on B" });
  await focusEditor(b.host, { atEnd: true });
  await type(b.host, " by plane");
  await waitStored(b.host, noteId, "Trip plan by plane", "B's edit saved on B");
  await pushed(b);

  // A is back: B's version wins the note, and A's words are kept beside it.
  await service.control("DELETE", "/__test/faults");
  await waitFor(
    async () => {
      if ((await queued(a)) === 0 && (await copiesOf(a.host, noteId)).length > 0) return true;
      await requestRun(a);
      return false;
    },
    { timeout: 60000, interval: 1000, what: "A's sync after it is back" },
  ).catch(async (error) => {
    error.message += `; A stores ${JSON.stringify(await stored(a.host, noteId))}, copies ${JSON.stringify(await copiesOf(a.host, noteId))}`;
    throw error;
  });
  const copies = await copiesOf(a.host, noteId);
  assert.deepEqual(
    copies.map((copy) => copy.content.trim()),
    ["Trip plan by train"],
  );
  assert.match(copies[0].title, /\(conflict copy, Linux App, \d{4}-\d\d-\d\d \d\d:\d\d\)$/);
  assert.equal(await stored(a.host, noteId), "Trip plan by plane");
  await waitFor(async () => (await noteText(a.host)) === "Trip plan by plane", { timeout: 20000, what: "B's words in A's open window" });
  // A's window says where its words went.
  await waitFor(
    () =>
      a.host.execute(
        "return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes(arguments[0]))",
        copies[0].title,
      ),
    { timeout: 20000, what: "the toast naming the conflict copy on A" },
  );
  mkdirSync(shotDir, { recursive: true });
  writeFileSync(path.join(shotDir, "conflict-copy-toast.png"), await a.host.screenshot());

  // The copy reaches B, once.
  await requestRun(b);
  await waitFor(async () => (await copiesOf(b.host, noteId)).length === 1, { timeout: 30000, what: "the conflict copy on B" });
  assert.deepEqual(
    (await copiesOf(b.host, noteId)).map((copy) => [copy.id, copy.content.trim()]),
    [[copies[0].id, "Trip plan by train"]],
  );
  assert.equal(await stored(b.host, noteId), "Trip plan by plane");
  await pushed(a);
  assert.equal((await copiesOf(a.host, noteId)).length, 1);
});

test("B's sync meets a dropped connection, 503s and hostile log entries: nothing is lost or written outside attachments/, and sync goes on", async () => {
  const { a, b } = devices;
  const [{ id: deviceB }] = await sql(b.host, "select", "SELECT id FROM sync_devices");
  const seen = (await service.control("GET", "/__test/requests")).body.requests.length;
  const faulted = await service.control("POST", "/__test/faults", {
    faults: [
      { path: "/api/native/sync", method: "POST", deviceId: deviceB, reset: true, times: 1 },
      { path: "/api/native/sync", method: "POST", deviceId: deviceB, status: 503, times: 3 },
    ],
  });
  assert.equal(faulted.status, 200);
  const text = "Kept through the faults";
  const noteId = await newNote(b.host, text);
  // A dropped connection holds B's requests back for a while; runs are asked for until all four faults met one.
  await waitFor(
    async () => {
      const { requests } = (await service.control("GET", "/__test/requests")).body;
      if (requests.slice(seen).filter((r) => r.path === "/api/native/sync" && r.body?.deviceId === deviceB).length >= 4) return true;
      assert.ok((await queued(b)) > 0, "B's queue emptied while the service was failing");
      await requestRun(b);
      return false;
    },
    { timeout: 60000, interval: 1000, what: "B's pushes meeting the dropped connection and the 503s" },
  );
  // Every fault is spent; the note waits in B's queue and the next runs take it to the service.
  await pushed(b);
  assert.equal(await stored(b.host, noteId), text);
  await requestRun(a);
  await waitFor(async () => (await stored(a.host, noteId)) === text, { timeout: 30000, what: "the note on A after the faults" });

  // Entries another device might have sent, or a broken service hands out: attachments of the
  // note whose paths point outside attachments/, another organisation's note, and a note listed
  // before its folder.
  const outside = {
    "attachments/../notes.db": path.join(b.host.appData, "notes.db"),
    "../escaped.txt": path.join(b.host.appData, "..", "escaped.txt"),
    "attachments/../../escaped-too.txt": path.join(b.host.appData, "..", "escaped-too.txt"),
    [path.join(b.host.folders.root, "absolute.txt")]: path.join(b.host.folders.root, "absolute.txt"),
    "attachments/.hidden": path.join(b.host.appData, "attachments", ".hidden"),
  };
  const at = new Date().toISOString();
  const op = (entityType, entityId, payload, organizationId = b.orgId) => ({
    id: `raw-${entityType}-${entityId}`,
    organizationId,
    entityType,
    entityId,
    operationType: "create",
    payload: { id: entityId, created_at: at, updated_at: at, ...payload },
    createdAt: at,
    updatedAt: at,
  });
  const attachment = (id, relativePath) =>
    op("note_attachment", id, {
      note_id: noteId,
      file_name: `${id}.txt`,
      mime_type: "text/plain",
      size_bytes: 7,
      relative_path: relativePath,
      checksum_sha256: null,
      file_base64: Buffer.from("hostile").toString("base64"),
    });
  const logged = await service.control("POST", "/__test/sync/log", {
    organizationId: b.orgId,
    deviceId: "elsewhere",
    operations: [
      ...Object.keys(outside).map((relativePath, i) => attachment(`hostile-${i}`, relativePath)),
      op("note", "foreign-note", { title: "Not ours", content: "foreign" }, "org-someone-else"),
      op("note", "early-child", { title: "Early", content: "child", folder_id: "late-parent" }),
      op("folder", "late-parent", { title: "Late parent" }),
      attachment("benign", "attachments/benign.txt"),
    ],
  });
  assert.equal(logged.status, 200, JSON.stringify(logged.body));
  await requestRun(b);
  await waitFor(
    () => {
      try {
        return readFileSync(path.join(b.host.appData, "attachments", "benign.txt"), "utf8") === "hostile";
      } catch {
        return false;
      }
    },
    { timeout: 30000, what: "the benign file's bytes on B" },
  );
  // Each record gets the file the device names after its id, never the path it carried.
  const hostile = await sql(b.host, "select", "SELECT id, relative_path FROM note_attachments WHERE id LIKE 'hostile-%' ORDER BY id");
  assert.deepEqual(
    hostile,
    Object.keys(outside).map((_, i) => ({ id: `hostile-${i}`, relative_path: `attachments/hostile-${i}.txt` })),
  );
  for (const [relativePath, target] of Object.entries(outside)) {
    if (target.endsWith("notes.db")) continue;
    assert.throws(() => readFileSync(target), { code: "ENOENT" }, `${relativePath} wrote ${target}`);
  }
  // The database is whole: the note, its text, and everything else B held are still there.
  assert.equal(readFileSync(path.join(b.host.appData, "notes.db")).subarray(0, 16).toString("latin1"), "SQLite format 3\0");
  assert.equal(await stored(b.host, noteId), text);
  assert.deepEqual(await sql(b.host, "select", "SELECT id FROM notes WHERE id = 'foreign-note'"), []);
  assert.deepEqual(await sql(b.host, "select", "SELECT folder_id FROM notes WHERE id = 'early-child'"), [{ folder_id: "late-parent" }]);
  assert.equal(await noteText(b.host), text);
});

const SIGNED_OUT_TEXT = "You've been signed out of sync. Sign in again to keep your notes in sync.";
const NOTICE = '[data-slot="sync-sign-in-notice"]';

/** Where the notice, the sidebar and the note's text are in A's page; null while the notice is not shown. */
const noticeLayout = (host) =>
  host.execute(
    `const box = (selector) => { const r = document.querySelector(selector)?.getBoundingClientRect(); return r && r.width > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null; };
     const notice = document.querySelector(arguments[0]);
     if (!notice || !notice.textContent.includes(arguments[1])) return null;
     return { notice: box(arguments[0]), sidebar: box('[data-sidebar="sidebar"]'), editor: box(arguments[2]), button: notice.querySelector("button")?.textContent ?? null };`,
    NOTICE,
    SIGNED_OUT_TEXT,
    '[data-testid="pennova-editor-root"]',
  );
const overlaps = (p, q) => p !== null && q !== null && p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom;

test("A's sign-in revoked on the service: A's window says so and keeps the edit; after Sign in the edit reaches B", async () => {
  const { a, b } = devices;
  const noteId = await newNote(a.host, "Written before");
  await pushed(a);
  // The service revokes A's refresh token and ends every access token; B renews with its own.
  const { value: refreshToken } = await a.host.invoke("get_refresh_token");
  assert.equal(typeof refreshToken, "string");
  assert.equal((await service.control("POST", "/__test/tokens", { action: "revoke", kind: "refresh", token: refreshToken })).status, 200);
  assert.equal((await service.control("POST", "/__test/tokens", { action: "expire", kind: "access" })).status, 200);

  await focusEditor(a.host, { atEnd: true });
  await type(a.host, " and after");
  const text = "Written before and after";
  await waitStored(a.host, noteId, text, "A's edit saved on A");
  const layout = await waitFor(
    async () => {
      const shown = await noticeLayout(a.host);
      if (shown === null) await requestRun(a);
      return shown;
    },
    { timeout: 30000, interval: 1000, what: "the signed-out-of-sync notice on A" },
  ).catch(async (error) => {
    error.message += `; page: ${await a.host.execute("return document.body.innerText.slice(0, 400)")}`;
    throw error;
  });
  // Its own row in the note column: clear of the sidebar and of the note's text.
  assert.equal(layout.button, "Sign in");
  assert.ok(!overlaps(layout.notice, layout.sidebar), `the notice covers the sidebar: ${JSON.stringify(layout)}`);
  assert.ok(!overlaps(layout.notice, layout.editor), `the notice covers the note's text: ${JSON.stringify(layout)}`);
  assert.ok(layout.notice.bottom <= layout.editor.top, `the notice is not above the note: ${JSON.stringify(layout)}`);
  mkdirSync(shotDir, { recursive: true });
  for (const theme of ["light", "dark"]) {
    await a.host.execute(
      `document.documentElement.classList.remove("light", "dark"); document.documentElement.classList.add(arguments[0]);`,
      theme,
    );
    writeFileSync(path.join(shotDir, `signed-out-of-sync-${theme}.png`), await a.host.screenshot());
  }
  await a.host.execute(`document.documentElement.classList.remove("dark"); document.documentElement.classList.add("light");`);
  // The edit waits in A's queue and has not reached B.
  assert.ok((await queued(a)) > 0, "A's queue is empty while it is signed out of sync");
  await waitFor(
    async () => {
      if ((await stored(b.host, noteId)) === "Written before") return true;
      await requestRun(b);
      return false;
    },
    { timeout: 30000, interval: 1000, what: "the note as it was before the revocation on B" },
  );
  assert.ok((await queued(a)) > 0, "A's queue emptied while it was signed out of sync");

  // The notice's button runs the browser sign-in; what waited goes out after it.
  await click(a.host, `${NOTICE} button`, "Sign in");
  await waitFor(async () => (await noticeLayout(a.host)) === null, { timeout: 40000, what: "the notice gone after the sign-in" });
  await pushed(a);
  await waitFor(
    async () => {
      if ((await stored(b.host, noteId)) === text) return true;
      await requestRun(b);
      return false;
    },
    { timeout: 30000, interval: 1000, what: "A's edit on B" },
  );
});
