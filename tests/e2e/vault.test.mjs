// The note vault in the real host, signed in to the real web service: a note
// is locked from its menu (which first sets the vault up, the password typed
// twice), the vault is locked from the sidebar, and the note shows its locked
// placeholder in both windows with its search snippet hidden; the password
// typed in one window unlocks every window of that organisation, while a
// locked note of the user's other organisation stays locked. Input in the
// first window is real X input (xdotool); the second window is watched.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { describeSignIn, installBrowserStandIn } from "./harness/browser-stand-in.mjs";
import { pageOffsetInWindow, repoRoot, startHost, waitFor, workspaceSettled } from "./harness/host.mjs";
import { unlockKeyring } from "./harness/keyring.mjs";
import { pointHostAtService, startService } from "./harness/service.mjs";

const ORG_A = "org-alpha";
const ORG_B = "org-beta";
const PASSWORD = "blue lantern 42";
const shotDir = path.join(repoRoot, "build", "vault-screenshots");

let service;
let host;

before(async () => {
  service = await startService();
  const seeded = await service.control("POST", "/__test/seed", {
    organizations: [
      { id: ORG_A, name: "Alpha", slug: "alpha" },
      { id: ORG_B, name: "Beta", slug: "beta" },
    ],
    users: [
      {
        id: "user-ada",
        email: "ada@example.org",
        name: "Ada Lovelace",
        activeOrganizationId: ORG_A,
      },
    ],
    memberships: [
      { userId: "user-ada", organizationId: ORG_A, role: "owner" },
      { userId: "user-ada", organizationId: ORG_B },
    ],
  });
  assert.equal(seeded.status, 200, JSON.stringify(seeded.body));
  host = await startHost();
  await unlockKeyring(host);
  await pointHostAtService(host, service.origin);
  mkdirSync(shotDir, { recursive: true });
});
after(async () => {
  await host?.stop();
  await service?.stop();
});

const driver = () => host.driver;
const switchTo = (handle) => driver().request("POST", driver().session("/window"), { handle });
const vaultStatus = async (orgId) => (await host.invoke("get_vault_status", { orgId })).value;

async function sql(command, query, values = []) {
  const db = (await host.invoke("plugin:sql|load", { db: "sqlite:notes.db" })).value;
  const answer = await host.invoke(`plugin:sql|${command}`, {
    db,
    query,
    values,
  });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

// Two notes, one per organisation, with their search index rows; the second
// organisation's note is locked already.
async function seedNotes() {
  const stamp = new Date().toISOString();
  const settings = '{"pageWidth":"wide","showOutline":false,"showLastEdited":false,"showToc":false}';
  for (const [id, org, title, content, locked] of [
    ["n-alpha", ORG_A, "Alpha plan", "The harbour code is marlin.", 0],
    ["n-beta", ORG_B, "Beta plan", "The harbour code is tuna.", 1],
  ]) {
    await sql(
      "execute",
      `INSERT INTO notes (id, organization_id, title, content, hidden, locked, archived, pinned, folder_id, settings_json, metadata_json, created_at, updated_at)
       VALUES ($1, $2, $3, $4, 0, $5, 0, 0, NULL, $6, '{}', $7, $7)`,
      [id, org, title, content, locked, settings, stamp],
    );
    await sql(
      "execute",
      "INSERT INTO notes_search (rowid, note_id, title, body_text) SELECT rowid, id, title, content FROM notes WHERE id = $1",
      [id],
    );
  }
}

/** The centre of the first element `find` (a script answering an element) finds, in window coordinates. */
async function locate(find, what, ...args) {
  return waitFor(
    () =>
      host.execute(
        `const e = (() => { ${find} })(); if (!e || document.visibilityState !== "visible") return null;
         const r = e.getBoundingClientRect(); return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`,
        ...args,
      ),
    { timeout: 20000, what },
  );
}

// Without a window manager here, raising and keyboard focus are asked for explicitly.
async function focusFirstWindow(id) {
  id ??= await host.mainWindowId();
  await host.run("xdotool", ["windowraise", id]);
  await host.run("xdotool", ["windowfocus", "--sync", id]);
}

async function press(find, what, { button = 1, args = [] } = {}) {
  const point = await locate(find, what, ...args);
  const id = await host.mainWindowId();
  await focusFirstWindow(id);
  const offset = await pageOffsetInWindow(host);
  const moved = await host.run("xdotool", [
    "mousemove",
    "--window",
    id,
    String(Math.round(point.x + offset.x)),
    String(Math.round(point.y + offset.y)),
    "click",
    String(button),
  ]);
  assert.equal(moved.code, 0, moved.stderr);
}

/** @typedef {[string, { args: string[] }]} Finder a script that finds an element, and its arguments */
/** @type {(selector: string) => Finder} */
const bySelector = (selector) => [`return document.querySelector(arguments[0]);`, { args: [selector] }];
/** @type {(selector: string, text: string) => Finder} */
const byText = (selector, text) => [
  `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);`,
  { args: [selector, text] },
];

async function pressSelector(selector, options = {}) {
  const [find, rest] = bySelector(selector);
  await press(find, selector, { ...rest, ...options });
}

async function pressText(selector, text) {
  const [find, rest] = byText(selector, text);
  await press(find, `${selector} "${text}"`, rest);
}

async function type(text) {
  await focusFirstWindow();
  await host.run("xdotool", ["type", "--delay", "30", text]);
}

async function key(name) {
  await focusFirstWindow();
  await host.run("xdotool", ["key", name]);
}

const lockedPlaceholderShown = () => host.execute(`return Boolean(document.querySelector('[data-slot="locked-note"]'))`);
// The note's editor with its text (never there while the placeholder is).
const editorShown = () =>
  host.execute(
    `const view = document.querySelector('[data-slot="main-view"]');
     return Boolean(view?.querySelector('[data-editor-scroll-surface="true"], [data-editor-surface="true"]')) && /harbour code/.test(view.textContent);`,
  );
const openDialogTitle = () => host.execute(`return document.querySelector('[role="dialog"] h2')?.textContent ?? null`);

async function selectNoteByScript(noteId) {
  await host.execute(`document.querySelector('[data-sidebar-note-id="' + arguments[0] + '"]')?.click();`, noteId);
}

async function sidebarRows() {
  return host.execute(
    `return [...document.querySelectorAll("[data-sidebar-note-id]")].map((row) => ({ id: row.dataset.sidebarNoteId, text: row.textContent }));`,
  );
}

async function shot(name) {
  writeFileSync(path.join(shotDir, `${name}.png`), await host.screenshot());
}

// Clicks a field and types into it with real keys, until it holds `text`
// (on a loaded machine a keystroke can land before the click has moved the focus).
async function typeInto(selector, text) {
  for (let attempt = 0; ; attempt += 1) {
    await pressSelector(selector);
    await key("ctrl+a");
    await key("BackSpace");
    if (text) await type(text);
    const holds = await waitFor(() => host.execute(`return document.querySelector(arguments[0])?.value === arguments[1]`, selector, text), {
      timeout: 5000,
      what: `${selector} to hold the typed text`,
    }).catch((error) => {
      if (attempt >= 2) throw error;
      return false;
    });
    if (holds) return;
  }
}

const search = (text) => typeInto('input[aria-label="Search notes"]', text);

/** The open dialog's fields by label, as they hold the typed text. */
const dialogFields = () =>
  host.execute(
    `return Object.fromEntries([...document.querySelectorAll('[role="dialog"] input')].map((f) => [f.getAttribute("aria-label"), f.value]));`,
  );

/** Waits for the dialog's fields to hold `expected` (every typed key arrived where it belongs). */
async function fieldsHold(expected) {
  let seen = null;
  await waitFor(
    async () => {
      seen = await dialogFields();
      const sorted = (fields) => JSON.stringify(Object.entries(fields).sort());
      return sorted(seen) === sorted(expected);
    },
    { timeout: 10000, what: `the dialog's fields to hold ${JSON.stringify(expected)}` },
  ).catch((error) => {
    error.message += ` (they hold ${JSON.stringify(seen)})`;
    throw error;
  });
}

test("a locked note stays behind its placeholder in every window until the password unlocks its organisation", async () => {
  await seedNotes();

  // Sign in as Ada (member of both organisations; Alpha is active).
  const browser = await installBrowserStandIn(host.folders, {
    email: "ada@example.org",
    name: "Ada Lovelace",
  });
  const [signIn, signInRest] = byText('[data-slot="sign-in-screen"] button', "Sign in");
  // A press that lands while the screen is still animating in is pressed again.
  const signInPhase = () => host.execute(`return document.querySelector('[data-slot="sign-in-screen"]')?.dataset.phase ?? null`);
  for (let attempt = 0; attempt < 3; attempt += 1) {
    await press(signIn, "the Sign in button", signInRest);
    const moved = await waitFor(async () => (await signInPhase()) !== "idle", { timeout: 5000, what: "sign-in to start" }).catch(
      () => false,
    );
    if (moved) break;
  }
  try {
    await waitFor(() => workspaceSettled(host), { timeout: 40000, what: "the workspace" });
  } catch (error) {
    await shot("sign-in-failure").catch(() => {});
    error.message += `\n${await describeSignIn(host, browser)}`;
    throw error;
  }
  await waitFor(async () => (await sidebarRows()).some((row) => row.id === "n-alpha"), { what: "Alpha's note in the sidebar" });

  let first = null;
  let second = null;
  try {
    // Lock the note from its menu: there is no vault yet, so it is set up first.
    await pressSelector('[data-sidebar-note-id="n-alpha"]');
    await waitFor(editorShown, { what: "the note's editor" });
    await pressSelector('[data-sidebar-note-id="n-alpha"]', { button: 3 });
    await pressText('[role="menuitem"]', "Lock Note");
    await waitFor(async () => (await openDialogTitle()) === "Set vault password", { what: "the set-up dialog" });
    // Keys typed the moment the dialog is there go into its first field, without a click;
    // Tab goes from field to field (past the show-password button), Enter submits.
    await type(PASSWORD);
    await key("Tab");
    await type(`${PASSWORD}x`);
    await fieldsHold({ Password: PASSWORD, "Confirm password": `${PASSWORD}x` });
    await shot("setup-dialog-light");
    await host.execute(`document.documentElement.classList.replace("light", "dark") || document.documentElement.classList.add("dark")`);
    await shot("setup-dialog-dark");
    await host.execute(`document.documentElement.classList.replace("dark", "light")`);
    await key("Return");
    await waitFor(() => host.execute(`return document.querySelector('[role="dialog"] [role="alert"]')?.textContent`), {
      what: "the mismatch message",
    }).then((text) => assert.equal(text, "The passwords do not match."));
    await typeInto('[role="dialog"] input[aria-label="Confirm password"]', PASSWORD);
    await key("Return");
    await waitFor(async () => (await openDialogTitle()) === null, {
      timeout: 30000,
      what: "the set-up to finish",
    });
    assert.equal((await vaultStatus(ORG_A)).unlocked, true);
    const config = await service.control("GET", `/__test/requests`);
    assert.ok(
      config.body.requests.some((r) => r.method === "POST" && r.path === "/api/native/vault/config"),
      "the vault was created on the service",
    );
    for (const r of config.body.requests) assert.ok(!JSON.stringify(r).includes(PASSWORD), "the password never reaches the service");

    // The set-up was asked for by Lock Note: the note is locked once it has succeeded.
    await waitFor(async () => (await sql("select", "SELECT locked FROM notes WHERE id = 'n-alpha'"))[0].locked === 1, {
      what: "the lock flag after the set-up",
    });

    // A second window on the same organisation. (Both are main windows of the
    // organisation here and share its window session, so the note's flag is
    // read from the database when it opens; the vault's state reaches it only
    // through the host's event.)
    first = await driver().request("GET", driver().session("/window"));
    ({ handle: second } = await driver().request("POST", driver().session("/window/new"), { type: "window" }));
    // The second window is put beside the first (no window manager places it here).
    const windows = (await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"])).stdout.trim().split("\n").map(Number);
    await host.run("xdotool", ["windowmove", String(Math.max(...windows)), "960", "0"]);
    await switchTo(second);
    await waitFor(() => workspaceSettled(host), {
      timeout: 40000,
      what: "the workspace in the second window",
    });
    await waitFor(async () => (await sidebarRows()).some((row) => row.id === "n-alpha"), { what: "the note in the second window" });
    await selectNoteByScript("n-alpha");
    await waitFor(editorShown, {
      what: "the note's editor in the second window (vault unlocked)",
    });
    await switchTo(first);

    // Lock the vault from the sidebar: the placeholder shows in both windows.
    await pressSelector('button[aria-label="Lock vault"]');
    await waitFor(lockedPlaceholderShown, { what: "the placeholder" });
    assert.equal(await editorShown(), false);
    assert.equal(
      await host.execute(`return document.querySelector('[data-slot="locked-note"]').textContent.includes("This note is locked.")`),
      true,
    );
    assert.equal((await vaultStatus(ORG_A)).unlocked, false);
    await shot("locked-note-light");
    await host.execute(`document.documentElement.classList.replace("light", "dark") || document.documentElement.classList.add("dark")`);
    await shot("locked-note-dark");
    await host.execute(`document.documentElement.classList.replace("dark", "light")`);

    await switchTo(second);
    await waitFor(lockedPlaceholderShown, {
      what: "the placeholder in the second window",
    });
    assert.equal(await editorShown(), false);
    await switchTo(first);

    // Searching while locked: a body word does not find the note; its title
    // finds it without a snippet of its text.
    await search("marlin");
    await waitFor(async () => !(await sidebarRows()).some((row) => row.id === "n-alpha"), {
      what: "the body search to leave the locked note out",
    });
    await search("Alpha");
    const [row] = await waitFor(
      async () => {
        const rows = (await sidebarRows()).filter((r) => r.id === "n-alpha");
        return rows.length ? rows : null;
      },
      { what: "the title search" },
    );
    assert.doesNotMatch(row.text, /harbour|marlin/);
    await search("");

    // The sidebar's lock button asks for the password too; Escape closes it unchanged.
    await pressSelector('button[aria-label="Unlock vault"]');
    await waitFor(async () => (await openDialogTitle()) === "Unlock workspace vault", { what: "the sidebar's unlock dialog" });
    await host.execute(`document.documentElement.classList.replace("light", "dark")`);
    await shot("unlock-dialog-dark");
    // No polkit here: the host says device unlock cannot be done, so it is not offered.
    assert.equal(
      await host.execute(`return document.querySelector('[role="dialog"] button[aria-label="Unlock as this device\\'s owner"]') !== null`),
      false,
    );
    assert.deepEqual(await host.invoke("vault_device_unlock_available"), { ok: true, value: { available: false } });
    await host.execute(`document.documentElement.classList.replace("dark", "light")`);
    await key("Escape");
    await waitFor(async () => (await openDialogTitle()) === null, { what: "the dialog to close" });
    assert.equal(await lockedPlaceholderShown(), true);

    // A wrong password keeps everything locked; the right one unlocks every window. The
    // keys are typed as soon as the dialog is there, with no click into its field.
    await pressText('[data-slot="locked-note"] button', "Unlock");
    await waitFor(async () => (await openDialogTitle()) === "Unlock workspace vault", { what: "the unlock dialog" });
    await type("not the password");
    await fieldsHold({ Password: "not the password" });
    assert.equal(
      await host.execute(`return document.querySelector('[role="dialog"] [data-slot="dialog-description"]')?.textContent ?? null`),
      "Enter your workspace vault password. This device's owner can unlock faster on this device after setup.",
    );
    await shot("unlock-dialog-light");
    await key("Return");
    await waitFor(
      () => host.execute(`return document.querySelector('[role="dialog"] [role="alert"]')?.textContent === "Incorrect vault password."`),
      { timeout: 30000, what: "the wrong-password message" },
    );
    assert.equal((await vaultStatus(ORG_A)).unlocked, false);
    // The field kept the focus through the refused try: the next one is typed at once.
    await key("ctrl+a");
    await type(PASSWORD);
    await fieldsHold({ Password: PASSWORD });
    await key("Return");
    await waitFor(async () => (await openDialogTitle()) === null, {
      timeout: 30000,
      what: "the unlock to finish",
    });
    await waitFor(editorShown, { what: "the note after unlocking" });
    assert.equal((await vaultStatus(ORG_A)).unlocked, true);
    await switchTo(second);
    await waitFor(editorShown, {
      what: "the note in the second window after unlocking",
    });
    assert.equal(await lockedPlaceholderShown(), false);
    await switchTo(first);

    await search("marlin");
    const found = await waitFor(async () => (await sidebarRows()).find((r) => r.id === "n-alpha"), {
      what: "the body search once unlocked",
    });
    assert.match(found.text, /marlin/);
    await search("");

    // The other organisation's locked note stays locked.
    await switchTo(second);
    await host.execute(`const url = new URL(location.href); url.searchParams.set("orgId", arguments[0]); location.href = url.href;`, ORG_B);
    await waitFor(async () => (await workspaceSettled(host)) && (await sidebarRows()).some((r) => r.id === "n-beta"), {
      timeout: 40000,
      what: "the second organisation's workspace",
    });
    // A click on a row while the freshly loaded list still settles can be
    // lost; the row is clicked again until the note is shown.
    await waitFor(
      async () => {
        if (await lockedPlaceholderShown()) return true;
        await selectNoteByScript("n-beta");
        return waitFor(lockedPlaceholderShown, { timeout: 2000, what: "the placeholder" }).catch(() => false);
      },
      { what: "the other organisation's placeholder" },
    );
    assert.equal(await editorShown(), false);
    assert.equal((await vaultStatus(ORG_B)).unlocked, false);
    assert.equal((await vaultStatus(ORG_A)).unlocked, true);
  } catch (error) {
    await shot("failure").catch(() => {});
    const dom = await host.execute(`return document.querySelector('[data-slot="main-view"]')?.outerHTML.slice(0, 1500)`).catch(String);
    error.message += `\nmain view: ${dom}`;
    throw error;
  } finally {
    if (second) {
      await switchTo(second).catch(() => {});
      await driver()
        .request("DELETE", driver().session("/window"))
        .catch(() => {});
      await switchTo(first).catch(() => {});
    }
  }
});
