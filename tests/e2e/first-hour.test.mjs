// A new user's first hour in the real host, signed in to the real web service on
// loopback, with real input (xdotool): the first start and the sign-in, where the
// browser hands the service's pennova: link to xdg-open on a desktop that is neither
// GNOME nor KDE and the handler scripts/install-desktop-entry.sh registered starts the
// program; the welcome note (its title's emoji painted in colour by the installed emoji
// font, not a box); notes created and typed into; one dragged into a folder; a note
// locked and unlocked with the keyboard only (its menu, the vault's set-up, the vault's
// lock and its password); a focused window; the details sidebar's Files tab; the program quit through
// its menu (Pennova › Quit) and started again. At each step the window is read back
// from the X server in the light and the dark theme: what must be visible holds ink
// (no blank text), and no window floats over the program (no drag image left behind).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { installBrowserStandIn, withoutDesktop } from "./harness/browser-stand-in.mjs";
import { drag, windowOrigin } from "./harness/drag.mjs";
import { hostBinary, repoRoot, runProcess, startHost, waitFor, workspaceSettled } from "./harness/host.mjs";
import { unlockKeyring } from "./harness/keyring.mjs";
import { hostSql, readFolders, readNote, readNotes } from "./harness/notes-db.mjs";
import { decodePng } from "./harness/png.mjs";
import { elementBoxes, expectPainted, screenOf, showTheme } from "./harness/screen.mjs";
import { pointHostAtService, startService } from "./harness/service.mjs";
import { pressSignInButton } from "./harness/sign-in.mjs";
import { floatingWindows } from "./harness/x-windows.mjs";
import { clickSelector, showMain } from "./harness/workspace-page.mjs";

const EMAIL = "new-user@example.org";
const VAULT_PASSWORD = "green kettle 7";
const TITLE = '[data-testid="pennova-editor-title-input"]';
const CONTENT = '[data-testid="pennova-editor-content"]';
const shotDir = path.join(repoRoot, "build", "first-hour-screenshots");
const binary = process.env.PENNOVA_HOST_BINARY || undefined;
const installScript = path.join(repoRoot, "scripts", "install-desktop-entry.sh");

const NOTES = [
  { title: "Groceries", paragraphs: ["Milk, bread and eggs.", "Apples for the week.", "Coffee beans, the dark roast."] },
  { title: "Trip plan", paragraphs: ["Pack the tent and the stove.", "Check the train times on Friday."] },
];

const type = (host, text) => host.run("xdotool", ["type", "--delay", "30", text]);
const focusIn = (host, selector, what) =>
  waitFor(() => host.execute("return Boolean(document.activeElement?.closest(arguments[0]))", selector), { what });

/** Pixels of `box` (window pixels) in the PNG that are clearly coloured, not grey: a colour emoji has hundreds, a missing-glyph box none. */
function colouredPixels(png, box) {
  const { width, rgba } = decodePng(png);
  let coloured = 0;
  for (let y = Math.floor(box.y); y < Math.floor(box.y + box.height); y++) {
    for (let x = Math.floor(box.x); x < Math.min(width, Math.floor(box.x + box.width)); x++) {
      const i = (y * width + x) * 4;
      if (Math.max(rgba[i], rgba[i + 1], rgba[i + 2]) - Math.min(rgba[i], rgba[i + 1], rgba[i + 2]) > 80) coloured++;
    }
  }
  return coloured;
}

// Pennova › Quit with the pointer: the bar's first menu, then its last item.
async function quitFromMenu(host, windowId) {
  const origin = await windowOrigin(host, windowId);
  await host.run("xdotool", ["mousemove", "--sync", String(origin.x + 30), String(origin.y + 12), "click", "1"]);
  const menu = await waitFor(async () => (await floatingWindows(host)).find((w) => w.height > 100), { what: "the application menu open" });
  await host.run("xdotool", ["mousemove", "--sync", String(menu.x + menu.width / 2), String(menu.y + menu.height - 24), "click", "1"]);
}

/** Checks the step in both themes; the screen shots are kept as `<step>-<theme>.png`. */
async function checkStep(host, windowId, step, selectors) {
  for (const theme of ["light", "dark"]) {
    await showTheme(host, theme);
    await expectPainted(host, windowId, path.join(shotDir, `${step}-${theme}.png`), selectors, theme);
  }
  await showTheme(host, "light");
  // Nothing floats over the program between steps: no drag image, menu or pop-up left behind.
  await waitFor(async () => (await floatingWindows(host)).length === 0, {
    what: `no floating window at ${step}`,
    shown: async () => JSON.stringify(await floatingWindows(host)),
  });
}

const signInPhase = (host) => host.execute(`return document.querySelector('[data-slot="sign-in-screen"]')?.dataset.phase ?? null`);

// The first start: the program registered as the handler of pennova: links and a stand-in
// browser that hands the service's redirect to xdg-open, with no desktop variables set.
async function signInThroughXdgOpen(host, windowId) {
  const browser = await installBrowserStandIn(host.folders, { email: EMAIL, name: "New User", handOver: "xdg-open" });
  const installed = await runProcess("bash", [installScript, binary ?? hostBinary], { env: withoutDesktop(host.sessionEnv()) });
  assert.equal(installed.code, 0, installed.stderr);
  await waitFor(async () => (await signInPhase(host)) === "idle", { timeout: 20000, what: "the sign-in screen" });
  await checkStep(host, windowId, "0-sign-in", ['[data-slot="sign-in-screen"] button']);
  // A press that lands while the screen still animates in is made again.
  for (let attempt = 0; attempt < 3; attempt += 1) {
    await pressSignInButton(host, "Sign in");
    if (await waitFor(async () => (await signInPhase(host)) !== "idle", { timeout: 5000, what: "sign-in to start" }).catch(() => false))
      break;
  }
  await waitFor(() => workspaceSettled(host), { timeout: 40000, what: "the workspace after signing in" });
  const visit = await browser.firstVisit();
  assert.deepEqual(
    { callback: visit.callback?.startsWith("pennova://oauth/callback?"), handedOver: visit.handedOver },
    { callback: true, handedOver: true },
  );
  const [{ orgId }] = await waitFor(() => sql(host, "select", "SELECT active_organization_id AS orgId FROM auth_sessions"), {
    what: "the stored session",
  });
  return orgId;
}

const sql = hostSql;

const key = (host, ...keys) => host.run("xdotool", ["key", "--clearmodifiers", ...keys]);
const dialogTitle = (host) => host.execute(`return document.querySelector('[role="dialog"] h2')?.textContent ?? null`);
const lockedPlaceholder = '[data-slot="locked-note"]';

/** The open note locked and unlocked with keys alone; the vault is set up on the way, as "Lock Note" asks the first time. */
async function lockAndUnlockWithKeys(host, windowId, noteId) {
  // From the note's text, Shift+Tab reaches the note's menu button; Enter opens it and typing picks the item.
  await key(host, "ctrl+End");
  await key(host, "shift+Tab");
  await waitFor(() => host.execute(`return document.activeElement?.getAttribute("aria-label") === "Note actions"`), {
    what: "the keyboard on the note's menu button",
    shown: () => host.execute("return document.activeElement?.outerHTML.slice(0, 160) ?? null"),
  });
  await key(host, "Return");
  await waitFor(() => host.execute(`return Boolean(document.querySelector('[role="menu"] [role="menuitem"]'))`), {
    what: "the note's menu",
  });
  await host.run("xdotool", ["type", "--delay", "60", "Lock"]);
  await waitFor(() => host.execute(`return document.activeElement?.textContent?.trim() === "Lock Note"`), {
    what: "Lock Note picked by typing",
    shown: () => host.execute("return document.activeElement?.textContent ?? null"),
  });
  await key(host, "Return");
  await waitFor(async () => (await dialogTitle(host)) === "Set vault password", { what: "the vault's set-up" });
  await type(host, VAULT_PASSWORD);
  await key(host, "Tab");
  await type(host, VAULT_PASSWORD);
  await checkStep(host, windowId, "4-vault-set-up", ['[role="dialog"] h2', '[role="dialog"] [data-slot="dialog-description"]']);
  await key(host, "Return");
  await waitFor(async () => (await dialogTitle(host)) === null && readNote(host, noteId).locked === 1, {
    timeout: 30000,
    what: "the note locked once the vault is set up",
  });

  // Ctrl+Shift+L locks the vault: the note hides behind its placeholder.
  await key(host, "ctrl+shift+l");
  await waitFor(() => host.execute(`return Boolean(document.querySelector(arguments[0]))`, lockedPlaceholder), { what: "the locked note" });
  assert.equal(await host.execute(`return document.querySelector(arguments[0]) === null`, CONTENT), true, "no text shows while locked");
  await checkStep(host, windowId, "4-note-locked", [`${lockedPlaceholder} p`]);

  // Ctrl+Shift+L again asks for the password; Enter unlocks and the text is back.
  await key(host, "ctrl+shift+l");
  await waitFor(async () => (await dialogTitle(host)) === "Unlock workspace vault", { what: "the unlock dialog" });
  await type(host, VAULT_PASSWORD);
  await checkStep(host, windowId, "4-vault-unlock", ['[role="dialog"] h2', '[role="dialog"] [data-slot="dialog-description"]']);
  await key(host, "Return");
  await waitFor(() => host.execute(`return document.querySelectorAll(arguments[0]).length > 0`, `${CONTENT} > p`), {
    timeout: 30000,
    what: "the note's text once the vault is unlocked",
  });
  await checkStep(host, windowId, "4-note-unlocked", [`${CONTENT} > p`]);
}

/** Opens the open note in a focused window with its button; the note shows there, painted. */
async function focusedWindowWithNote(host, mainId) {
  const driver = host.driver;
  const mainHandle = await driver.request("GET", driver.session("/window"));
  const handles = () => driver.request("GET", driver.session("/window/handles"));
  await clickSelector(host, mainId, 'button[aria-label="Open note in focused window"]');
  // The pointer leaves the button, whose tooltip would otherwise float over the windows.
  await host.run("xdotool", ["mousemove", "--window", mainId, "600", "700"]);
  const handle = await waitFor(async () => (await handles()).find((h) => h !== mainHandle) ?? null, { what: "the focused window's page" });
  await driver.request("POST", driver.session("/window"), { handle });
  const xid = await waitFor(
    async () => {
      const shown = (await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"])).stdout.trim().split("\n");
      for (const id of shown.filter((id) => id && id !== mainId)) {
        if (/Geometry: 470x520/.test((await host.run("xdotool", ["getwindowgeometry", id])).stdout)) return id;
      }
      return null;
    },
    { timeout: 20000, what: "the focused X window" },
  );
  await waitFor(() => host.execute(`return document.querySelectorAll(arguments[0]).length > 0`, `${CONTENT} > p`), {
    what: "the note in the focused window",
  });
  await checkStep(host, xid, "5-focused-window", [`${CONTENT} > p`, '[data-tab-strip="true"]']);
  await driver.request("POST", driver.session("/window"), { handle: mainHandle });
}

describe("a new user's first hour", () => {
  it("signs in through xdg-open, types notes, files one, locks one with keys, opens a focused window, and finds it all after a restart", async () => {
    mkdirSync(shotDir, { recursive: true });
    const service = await startService();
    let host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      await unlockKeyring(host);
      await pointHostAtService(host, service.origin);
      let windowId = await showMain(host);
      const orgId = await signInThroughXdgOpen(host, windowId);

      // The first start: the welcome state.
      await waitFor(() => host.execute(`return Boolean(document.querySelector('[data-slot="welcome-empty-state"] h2'))`), {
        what: "the welcome state",
      });
      await checkStep(host, windowId, "1-first-start", ['[data-slot="welcome-empty-state"] h2', '[data-slot="welcome-empty-state"] p']);

      // The welcome note: its title ends in an emoji, drawn by the colour emoji font.
      await clickSelector(host, windowId, '[data-slot="welcome-empty-state"] button');
      const welcome = await waitFor(() => readNotes(host, orgId).find((row) => row.title.startsWith("Welcome to Pennova")), {
        what: "the welcome note in notes.db",
      });
      const entry = `[data-sidebar-note-id="${welcome.id}"]`;
      await checkStep(host, windowId, "1-welcome-note", [entry]);
      for (const theme of ["light", "dark"]) {
        await showTheme(host, theme);
        const [box] = await elementBoxes(host, entry);
        const file = path.join(shotDir, `1-welcome-emoji-${theme}.png`);
        const coloured = await waitFor(
          async () => {
            const count = colouredPixels(await screenOf(host, windowId, file), box);
            return count > 30 ? count : null;
          },
          {
            what: `the welcome title's emoji in colour (${theme})`,
            shown: async () => colouredPixels(await screenOf(host, windowId, file), box) + " coloured pixels",
          },
        );
        assert.ok(coloured > 30);
      }
      await showTheme(host, "light");

      // Notes from the sidebar: a title, then paragraphs typed into the editor.
      for (const note of NOTES) {
        await clickSelector(host, windowId, 'button[aria-label="Create note"]');
        await focusIn(host, TITLE, "the new note's title");
        await host.run("xdotool", ["key", "ctrl+a"]);
        await type(host, note.title);
        await host.run("xdotool", ["key", "Return"]);
        await focusIn(host, CONTENT, "the note's text");
        for (const [index, paragraph] of note.paragraphs.entries()) {
          if (index > 0) await host.run("xdotool", ["key", "Return"]);
          await type(host, paragraph);
        }
        await waitFor(
          () => readNotes(host, orgId).some((row) => row.title === note.title && row.content === note.paragraphs.join("\n\n")),
          {
            what: `"${note.title}" in notes.db`,
          },
        );
        await checkStep(host, windowId, `2-typed-${note.title.replace(/\W+/g, "-").toLowerCase()}`, [`${CONTENT} > p`]);
      }

      // A folder, and a note dragged into it with the pointer.
      await clickSelector(host, windowId, 'button[aria-label="New folder"]');
      await focusIn(host, '[aria-label="Folder name"]', "the folder's name field");
      await host.run("xdotool", ["key", "ctrl+a"]);
      await type(host, "Travel");
      await host.run("xdotool", ["key", "Return"]);
      const travel = await waitFor(() => readFolders(host, orgId).find((folder) => folder.title === "Travel"), { what: "the folder" });
      const trip = readNotes(host, orgId).find((row) => row.title === "Trip plan");
      await waitFor(() => host.execute(`return !document.activeElement?.closest("[aria-label='Folder name']")`), {
        what: "the name field closed",
      });
      await drag(host, windowId, `[data-sidebar-note-id="${trip.id}"]`, `[data-folder-id="${travel.id}"] > [role="button"]`);
      await waitFor(() => readNotes(host, orgId).find((row) => row.id === trip.id)?.folder_id === travel.id, {
        what: "the note in the folder",
      });
      await checkStep(host, windowId, "3-filed", [`[data-folder-id="${travel.id}"] > [role="button"]`, `${CONTENT} > p`]);

      // "Groceries" locked and unlocked with keys alone, from its text.
      const groceries = readNotes(host, orgId).find((row) => row.title === "Groceries");
      await clickSelector(host, windowId, `[data-sidebar-note-id="${groceries.id}"]`);
      await waitFor(() => host.execute(`return document.querySelectorAll(arguments[0]).length === 3`, `${CONTENT} > p`), {
        what: "Groceries open",
      });
      await clickSelector(host, windowId, `${CONTENT} > p:last-child`);
      await focusIn(host, CONTENT, "the note's text");
      await lockAndUnlockWithKeys(host, windowId, groceries.id);

      // The note in a focused window; then the main window's details sidebar and its Files tab.
      await focusedWindowWithNote(host, windowId);
      await clickSelector(host, windowId, 'button[aria-label="Toggle note details"]');
      await clickSelector(host, windowId, '[data-slot="note-details-sidebar"] [role="tab"][aria-label="Files"]');
      await waitFor(
        () => host.execute(`return document.querySelector('[data-slot="note-files"]')?.textContent?.includes("No attachments yet.")`),
        { what: "the Files tab" },
      );
      await checkStep(host, windowId, "5-files-tab", ['[data-slot="note-files"] h3', '[data-slot="note-files"] p', `${CONTENT} > p`]);

      // Pennova › Quit: the program ends by itself, then starts again with every note and its text.
      const folders = host.folders;
      await quitFromMenu(host, windowId);
      await waitFor(async () => (await host.pid()) === null, { timeout: 20000, what: "the program ended by its menu's Quit" });
      await host.stop({ keepFolders: true });
      host = await startHost({ folders, binary, env: { PENNOVA_CONSOLE: "1" } });
      await unlockKeyring(host);
      await pointHostAtService(host, service.origin);
      await waitFor(() => workspaceSettled(host), { timeout: 40000, what: "the workspace after the restart, still signed in" });
      windowId = await showMain(host);
      assert.equal(readNotes(host, orgId).find((row) => row.id === groceries.id).content, NOTES[0].paragraphs.join("\n\n"));
      assert.equal(readNote(host, groceries.id).locked, 1);
      assert.equal(readNotes(host, orgId).find((row) => row.id === trip.id).folder_id, travel.id);
      // The locked note stays behind its placeholder after the restart (the vault starts locked).
      await clickSelector(host, windowId, `[data-sidebar-note-id="${groceries.id}"]`);
      await waitFor(() => host.execute(`return Boolean(document.querySelector(arguments[0]))`, lockedPlaceholder), {
        what: "the locked note after the restart",
      });
      await checkStep(host, windowId, "6-after-restart", [
        `${lockedPlaceholder} p`,
        `[data-folder-id="${travel.id}"] > [role="button"]`,
        `[data-sidebar-note-id="${groceries.id}"]`,
      ]);
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
      await service.stop();
    }
  });
});
