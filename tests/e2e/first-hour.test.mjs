// A new user's first hour in the real host, with real input (xdotool): the first start,
// the welcome note (its title's emoji painted in colour by the installed emoji font, not
// a box), notes created and typed into, one dragged into a folder, the details sidebar's
// Files tab, the program quit through its menu (Pennova › Quit) and started again. At
// each step the window is read back from the X server in the light and the dark theme,
// and what must be visible is checked to hold ink (no blank text). Sign-in is left out:
// the workspace runs on the host's notes.db without an account, as the other workspace
// tests do.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { repoRoot, startHost, waitFor } from "./harness/host.mjs";
import { drag, windowOrigin } from "./harness/drag.mjs";
import { readFolders, readNotes } from "./harness/notes-db.mjs";
import { decodePng } from "./harness/png.mjs";
import { elementBoxes, expectPainted, screenOf, showTheme } from "./harness/screen.mjs";
import { floatingWindows } from "./harness/x-windows.mjs";
import { buildWorkspacePage, clickSelector, injectWorkspace, showMain } from "./harness/workspace-page.mjs";

const ORG = "e2e-org";
const TITLE = '[data-testid="pennova-editor-title-input"]';
const CONTENT = '[data-testid="pennova-editor-content"]';
const shotDir = path.join(repoRoot, "build", "first-hour-screenshots");
const binary = process.env.PENNOVA_HOST_BINARY || undefined;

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
}

describe("a new user's first hour", () => {
  it("creates and types notes, files one in a folder, opens the Files tab, and finds it all after a restart", async () => {
    buildWorkspacePage();
    mkdirSync(shotDir, { recursive: true });
    let host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      await injectWorkspace(host, `orgId=${ORG}`);
      let windowId = await showMain(host);

      // The first start: the welcome state.
      await waitFor(() => host.execute(`return Boolean(document.querySelector('[data-slot="welcome-empty-state"] h2'))`), {
        what: "the welcome state",
      });
      await checkStep(host, windowId, "1-first-start", ['[data-slot="welcome-empty-state"] h2', '[data-slot="welcome-empty-state"] p']);

      // The welcome note: its title ends in an emoji, drawn by the colour emoji font.
      await clickSelector(host, windowId, '[data-slot="welcome-empty-state"] button');
      const welcome = await waitFor(() => readNotes(host, ORG).find((row) => row.title.startsWith("Welcome to Pennova")), {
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
        await waitFor(() => readNotes(host, ORG).some((row) => row.title === note.title && row.content === note.paragraphs.join("\n\n")), {
          what: `"${note.title}" in notes.db`,
        });
        await checkStep(host, windowId, `2-typed-${note.title.replace(/\W+/g, "-").toLowerCase()}`, [`${CONTENT} > p`]);
      }

      // A folder, and a note dragged into it with the pointer.
      await clickSelector(host, windowId, 'button[aria-label="New folder"]');
      await focusIn(host, '[aria-label="Folder name"]', "the folder's name field");
      await host.run("xdotool", ["key", "ctrl+a"]);
      await type(host, "Travel");
      await host.run("xdotool", ["key", "Return"]);
      const travel = await waitFor(() => readFolders(host, ORG).find((folder) => folder.title === "Travel"), { what: "the folder" });
      const trip = readNotes(host, ORG).find((row) => row.title === "Trip plan");
      await waitFor(() => host.execute(`return !document.activeElement?.closest("[aria-label='Folder name']")`), {
        what: "the name field closed",
      });
      await drag(host, windowId, `[data-sidebar-note-id="${trip.id}"]`, `[data-folder-id="${travel.id}"] > [role="button"]`);
      await waitFor(() => readNotes(host, ORG).find((row) => row.id === trip.id)?.folder_id === travel.id, {
        what: "the note in the folder",
      });
      await checkStep(host, windowId, "3-filed", [`[data-folder-id="${travel.id}"] > [role="button"]`, `${CONTENT} > p`]);

      // The details sidebar's Files tab.
      await clickSelector(host, windowId, 'button[aria-label="Toggle note details"]');
      await clickSelector(host, windowId, '[data-slot="note-details-sidebar"] [role="tab"][aria-label="Files"]');
      await waitFor(
        () => host.execute(`return document.querySelector('[data-slot="note-files"]')?.textContent?.includes("No attachments yet.")`),
        { what: "the Files tab" },
      );
      await checkStep(host, windowId, "4-files-tab", ['[data-slot="note-files"] h3', '[data-slot="note-files"] p', `${CONTENT} > p`]);

      // Pennova › Quit: the program ends by itself, then starts again with every note and its text.
      const folders = host.folders;
      await quitFromMenu(host, windowId);
      await waitFor(async () => (await host.pid()) === null, { timeout: 20000, what: "the program ended by its menu's Quit" });
      await host.stop({ keepFolders: true });
      host = await startHost({ folders, binary, env: { PENNOVA_CONSOLE: "1" } });
      await host.driver.navigate(home);
      await waitFor(() => host.execute("return document.readyState === 'complete'"), { what: "the start page" });
      await injectWorkspace(host, `orgId=${ORG}`);
      windowId = await showMain(host);
      const groceries = readNotes(host, ORG).find((row) => row.title === "Groceries");
      assert.equal(groceries.content, NOTES[0].paragraphs.join("\n\n"));
      assert.equal(readNotes(host, ORG).find((row) => row.id === trip.id).folder_id, travel.id);
      await clickSelector(host, windowId, `[data-sidebar-note-id="${groceries.id}"]`);
      await waitFor(() => host.execute(`return document.querySelectorAll('${CONTENT} > p').length === 3`), { what: "the note's text" });
      await checkStep(host, windowId, "5-after-restart", [`${CONTENT} > p`]);
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });
});
