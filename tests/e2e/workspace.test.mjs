// The notes workspace in the real host: the workspace tree is injected into
// the application's page (its content policy admits no other origin) and
// works on the host's notes.db. Typing is real X input (xdotool).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";
import Database from "better-sqlite3";
import { pageAtRest, pageOffsetInWindow, repoRoot, sleep, startHost, waitFor } from "./harness/host.mjs";
import { drag } from "./harness/drag.mjs";
import { readFolders, readNotes } from "./harness/notes-db.mjs";
import { encodePng } from "./harness/png.mjs";
import { assertThemeBackground } from "./harness/screen.mjs";
import { buildWorkspacePage, clickSelector, injectWorkspace, injectWorkspaceInTheme, showMain } from "./harness/workspace-page.mjs";

const workspaceShotDir = path.join(repoRoot, "build", "workspace-screenshots");
const ORG = "e2e-org";
// A host built in another folder may stand in for build/pennova.
const binary = process.env.PENNOVA_HOST_BINARY || undefined;

const click = clickSelector;

const TITLE = '[data-testid="pennova-editor-title-input"]';
const CONTENT = '[data-testid="pennova-editor-content"]';
/** A folder's name in the sidebar (its row, not its notes). */
const FOLDER_NAME = "[data-folder-id] [aria-expanded] > span";

/** Waits until the focus is in the element that `selector` finds. */
async function waitForFocus(host, selector, what) {
  await waitFor(() => host.execute("return Boolean(document.activeElement?.closest(arguments[0]))", selector), { what });
}

async function type(host, text) {
  await host.run("xdotool", ["type", "--delay", "40", text]);
}

function hostPid(host) {
  const list = execFileSync("ps", ["-o", "pid=,comm=", "-g", String(host.proc.pid)], { encoding: "utf8" });
  const line = list.split("\n").find((entry) => /\bpennova$/.test(entry.trim()));
  if (!line) throw new Error(`no host process in group ${host.proc.pid}:\n${list}`);
  return Number(line.trim().split(/\s+/)[0]);
}

/** A small PNG (a soft two-colour gradient) as a data address, for the image block. */
function gradientPng(width = 240, height = 120) {
  const png = encodePng(width, height, (x, y) => [
    70 + Math.round((120 * x) / width),
    130 + Math.round((60 * y) / height),
    200 - Math.round((80 * x) / width),
  ]);
  return `data:image/png;base64,${png.toString("base64")}`;
}

const everyBlock = [
  "# Weekly plan",
  "Some **bold**, *italic*, ~~struck~~, <u>underlined</u>, `code` and a [link](https://example.com).",
  "## Checklist",
  "- [ ] Write the report\n- [ ] Call the printer shop\n- [x] Book the room",
  "## Lists",
  "- First point\n  - Nested point\n- Second point",
  "1. One\n2. Two",
  "### Details",
  "> A quote worth keeping.",
  "> [!notice]\n> Remember to back up the notes folder.",
  "```ts\nconst total = items.reduce((sum, item) => sum + item.price, 0);\n```",
  // Tables have no block of their own: their cells show as text.
  "| Item | Count | Note |\n| --- | --- | --- |\n| Pens | 3 | blue |\n| Paper | 500 | A4 |",
  `![A gradient](${gradientPng()})`,
  "---",
  "The end.",
].join("\n\n");

/** A real right-click, then a real click on the menu item named `name`. */
async function contextMenuItem(host, windowId, selector, name) {
  const box = await host.execute(
    "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };",
    selector,
  );
  const offset = await pageOffsetInWindow(host);
  await host.run("xdotool", [
    "mousemove",
    "--window",
    windowId,
    String(Math.round(box.x + offset.x)),
    String(Math.round(box.y + offset.y)),
    "click",
    "3",
  ]);
  await waitFor(
    () =>
      host.execute(`return [...document.querySelectorAll('[role="menuitem"]')].some((e) => e.textContent.trim() === arguments[0])`, name),
    { what: `the menu item ${name}` },
  );
  // The menu opens with a transition: measured before it ends, the item's
  // place is not where it comes to rest, and the click lands beside it.
  await pageAtRest(host, { what: "the context menu at rest" });
  await host.execute(
    `const item = [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent.trim() === arguments[0]);
     item.setAttribute("data-e2e-target", "true");`,
    name,
  );
  await click(host, windowId, '[data-e2e-target="true"]');
}

const rowIds = (host) =>
  host.execute('return [...document.querySelectorAll("[data-sidebar-note-id]")].map((e) => e.dataset.sidebarNoteId)');
const tabIds = (host) => host.execute('return [...document.querySelectorAll("[data-note-tab-id]")].map((e) => e.dataset.noteTabId)');

describe("workspace in the real host", () => {
  before(() => {
    buildWorkspacePage();
    mkdirSync(workspaceShotDir, { recursive: true });
  });

  it("keeps text typed 600 ms before the host is killed", async () => {
    const host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      await host.driver.navigate(home);
      await injectWorkspace(host, `orgId=${ORG}`);
      const id = await showMain(host);
      await click(host, id, 'button[aria-label="Create note"]');
      await waitForFocus(host, TITLE, "the new note's title");
      await host.run("xdotool", ["key", "Return"]);
      await waitForFocus(host, CONTENT, "the note's text");
      await host.execute('document.addEventListener("input", () => (window.__lastInput = performance.now()), true)');
      await type(host, "Typed before the kill.");
      // 600 ms after the page received the last keystroke (not after xdotool
      // returned): the kill that long after typing is the behaviour under test.
      const sinceLast = await waitFor(
        () =>
          host.execute(
            `const text = document.querySelector(arguments[0]).textContent;
             return text.endsWith("Typed before the kill.") ? performance.now() - window.__lastInput : null;`,
            CONTENT,
          ),
        { what: "the typed text in the editor" },
      );
      await sleep(Math.max(0, 600 - sinceLast));
      process.kill(hostPid(host), "SIGKILL");
      await host.stop({ keepFolders: true });
      const notes = readNotes(host, ORG);
      assert.equal(notes.length, 1);
      assert.equal(notes[0].content, "Typed before the kill.");
    } finally {
      await host.stop();
    }
  });

  it("shows sidebar, folders, tabs and a note in light and dark", async () => {
    const host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      const id = await showMain(host);
      for (const theme of ["light", "dark"]) {
        // The theme as the device's stored choice, so the application's own page agrees with it.
        await injectWorkspaceInTheme(host, home, `orgId=${ORG}`, theme);
        if (theme === "light") {
          await click(host, id, '[data-slot="welcome-empty-state"] button');
          await waitFor(() => host.execute('return Boolean(document.querySelector("[data-sidebar-note-id]"))'), { what: "a row" });
          // At once, as a user would: the new note asks for the caret as it opens, and must not
          // take it from the folder's name field the user has moved to by then.
          await click(host, id, 'button[aria-label="New folder"]');
          await waitFor(() => host.execute('return document.activeElement?.getAttribute("aria-label") === "Folder name"'), {
            what: "the folder's name field",
          });
          await host.run("xdotool", ["key", "ctrl+a"]);
          await type(host, "Projects");
          await host.run("xdotool", ["key", "Return"]);
          await waitFor(() => readFolders(host, ORG).some((f) => f.title === "Projects"), {
            what: 'the folder "Projects" in notes.db',
            shown: () => JSON.stringify(readFolders(host, ORG).map((f) => f.title)),
          });
          assert.deepEqual(
            readFolders(host, ORG).map((f) => f.title),
            ["Projects"],
          );
          const folderNames = () =>
            host.execute(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, FOLDER_NAME);
          await waitFor(async () => JSON.stringify(await folderNames()) === '["Projects"]', {
            what: 'the folder "Projects" in the sidebar',
            shown: folderNames,
          });
          await click(host, id, 'button[aria-label="Create note"]');
          await waitForFocus(host, TITLE, "the new note's title");
          await host.run("xdotool", ["key", "ctrl+a"]);
          await type(host, "Roadmap");
          await host.run("xdotool", ["key", "Return"]);
          await waitForFocus(host, CONTENT, "the note's text");
          await type(host, "Ship the workspace.");
          await waitFor(() => readNotes(host, ORG).some((n) => n.title === "Roadmap" && n.content.includes("Ship the workspace.")), {
            what: "the typed note in notes.db",
            shown: () => JSON.stringify(readNotes(host, ORG).map((n) => [n.title, n.content])),
          });
        }
        await waitFor(() => host.execute('return document.querySelectorAll("[data-sidebar-note-id]").length === 2'), {
          what: "two rows",
        });
        await click(host, id, "[data-sidebar-note-id]:last-of-type");
        await host.execute('document.querySelector("[data-sidebar-note-id]").click()');
        await pageAtRest(host);
        const shot = await host.screenshot();
        writeFileSync(path.join(workspaceShotDir, `workspace-${theme}.png`), shot);
        assertThemeBackground(shot, theme, `workspace-${theme}.png`);
      }
      const notes = readNotes(host, ORG);
      assert.deepEqual(notes.map((n) => n.title).sort(), ["Roadmap", "Welcome to Pennova 👋"]);
      assert.equal(notes.find((n) => n.title === "Roadmap").content, "Ship the workspace.");
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });

  it("walks through a day's work with real input, and all of it is there after a restart", async () => {
    let host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      await host.driver.navigate(home);
      await injectWorkspace(host, `orgId=${ORG}`);
      let id = await showMain(host);

      // A note from the sidebar: its title, then its text, typed into the editor.
      await click(host, id, 'button[aria-label="Create note"]');
      await waitForFocus(host, TITLE, "the new note's title");
      await host.run("xdotool", ["key", "ctrl+a"]);
      await type(host, "Trip plan");
      await host.run("xdotool", ["key", "Return"]);
      await waitForFocus(host, CONTENT, "the note's text");
      await type(host, "Pack the tent and the stove.");
      const trip = await waitFor(
        () => readNotes(host, ORG).find((n) => n.title === "Trip plan" && n.content === "Pack the tent and the stove."),
        { what: "the typed note in notes.db" },
      );

      // A folder.
      await click(host, id, 'button[aria-label="New folder"]');
      await waitForFocus(host, '[aria-label="Folder name"]', "the folder's name field");
      await host.run("xdotool", ["key", "ctrl+a"]);
      await type(host, "Travel");
      await host.run("xdotool", ["key", "Return"]);
      await waitFor(() => readFolders(host, ORG).some((f) => f.title === "Travel"), { what: "the folder in notes.db" });

      // "New Note" through the menu bar's accelerator.
      await waitFor(() => host.execute("return !document.activeElement?.closest(\"[aria-label='Folder name']\")"), {
        what: "the name field closed",
      });
      await host.run("xdotool", ["key", "--clearmodifiers", "ctrl+n"]);
      const untitled = await waitFor(() => readNotes(host, ORG).find((n) => n.id !== trip.id), { what: "the note made with Ctrl+N" });
      await waitFor(async () => (await rowIds(host)).length === 2, { what: "two rows" });
      // The new note takes the caret into its title before anything else is clicked.
      await waitForFocus(host, TITLE, "the title of the note made with Ctrl+N");

      // Search finds the first note by a word of its text.
      await click(host, id, 'input[placeholder="Search..."]');
      await type(host, "tent");
      await waitFor(async () => JSON.stringify(await rowIds(host)) === JSON.stringify([trip.id]), { what: "the search result" }).catch(
        async (error) => {
          writeFileSync(path.join(workspaceShotDir, "walkthrough-search-failed.png"), await host.screenshot());
          throw new Error(
            `${error.message}: rows ${JSON.stringify(await rowIds(host))}, trip ${trip.id}, search ${await host.execute("return document.querySelector(\"input[placeholder='Search...']\")?.value")}`,
          );
        },
      );

      // Opened in a second tab from its menu.
      await contextMenuItem(host, id, `[data-sidebar-note-id="${trip.id}"]`, "Open in New Tab");
      await waitFor(async () => (await tabIds(host)).includes(trip.id) && (await tabIds(host)).includes(untitled.id), {
        what: "both notes in tabs",
        shown: async () => `tabs ${JSON.stringify(await tabIds(host))}, trip ${trip.id}, untitled ${untitled.id}`,
      });
      await click(host, id, `[data-note-tab-id="${trip.id}"]`);
      await waitFor(
        () =>
          host.execute(
            "return document.querySelector(arguments[0])?.textContent === arguments[1]",
            CONTENT,
            "Pack the tent and the stove.",
          ),
        {
          what: "the note in the editor",
        },
      );
      await host.run("xdotool", ["key", "Escape"]);

      // The note dragged into the folder with the pointer, the search emptied first.
      if (await host.execute(`return Boolean(document.querySelector("input[placeholder='Search...']")?.value)`)) {
        await click(host, id, 'input[placeholder="Search..."]');
        await host.run("xdotool", ["key", "Escape"]);
        await waitFor(() => host.execute(`return !document.querySelector("input[placeholder='Search...']")?.value`), {
          what: "the search emptied",
        });
      }
      const travel = readFolders(host, ORG).find((f) => f.title === "Travel");
      await drag(host, id, `[data-sidebar-note-id="${trip.id}"]`, `[data-folder-id="${travel.id}"] > [role="button"]`);
      await waitFor(() => readNotes(host, ORG).find((n) => n.id === trip.id)?.folder_id === travel.id, {
        what: "the note in the folder in notes.db",
      });
      writeFileSync(path.join(workspaceShotDir, "walkthrough-before-restart.png"), await host.screenshot());
      const tabsBefore = await tabIds(host);

      // After a restart everything is where it was: the window's tabs are
      // stored before it quits.
      const storedTabs = () => {
        const db = new Database(path.join(host.appData, "notes.db"), { readonly: true });
        try {
          const rows = db.prepare("SELECT tabs_json FROM window_sessions WHERE organization_id = ? AND kind = 'main'").all(ORG);
          return rows.map((row) => JSON.stringify(JSON.parse(row.tabs_json)));
        } finally {
          db.close();
        }
      };
      await waitFor(() => storedTabs().includes(JSON.stringify(tabsBefore)), {
        what: "the window's tabs stored",
        shown: () => JSON.stringify({ stored: storedTabs(), shown: tabsBefore }),
      });
      const folders = host.folders;
      await host.stop({ keepFolders: true });
      host = await startHost({ folders, binary, env: { PENNOVA_CONSOLE: "1" } });
      await host.driver.navigate(await host.driver.currentUrl());
      await injectWorkspace(host, `orgId=${ORG}`);
      id = await showMain(host);
      // The note in the folder shows once the folder is open.
      await waitFor(async () => (await rowIds(host)).includes(untitled.id), { what: "the loose note's row after the restart" });
      if (!(await rowIds(host)).includes(trip.id)) await click(host, id, `[data-folder-id="${travel.id}"] > [role="button"]`);
      await waitFor(async () => (await rowIds(host)).length === 2, { what: "both rows after the restart" });
      await waitFor(async () => JSON.stringify(await tabIds(host)) === JSON.stringify(tabsBefore), { what: "the tabs after the restart" });
      assert.ok(await host.execute('return [...document.querySelectorAll("button, span")].some((e) => e.textContent.trim() === "Travel")'));
      const notes = readNotes(host, ORG);
      assert.deepEqual(notes.map((n) => n.title).sort(), ["Trip plan", "Untitled"]);
      assert.equal(notes.find((n) => n.id === trip.id).content, "Pack the tent and the stove.");
      assert.equal(notes.find((n) => n.id === trip.id).folder_id, travel.id);
      assert.deepEqual(
        readFolders(host, ORG).map((f) => f.title),
        ["Travel"],
      );
      writeFileSync(path.join(workspaceShotDir, "walkthrough-after-restart.png"), await host.screenshot());
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });

  it("shows a note with every kind of block in the editor, light and dark", async () => {
    const host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      const id = await showMain(host);
      await injectWorkspace(host, `orgId=${ORG}`);
      const noteId = await host.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__wsPage.noteService.create({ organizationId: arguments[0], title: "Every block", content: arguments[1] })
           .then((note) => done(note.id), (error) => done("error: " + error.message));`,
        ORG,
        everyBlock,
      );
      assert.doesNotMatch(noteId, /^error/);
      for (const theme of ["light", "dark"]) {
        await host.driver.navigate(home);
        await waitFor(() => host.execute("return document.readyState === 'complete'"), { what: "the start page" });
        await injectWorkspace(host, `orgId=${ORG}&theme=${theme}`);
        await click(host, id, `[data-sidebar-note-id="${noteId}"]`);
        const blocks = await waitFor(
          () =>
            host.execute(
              `const root = document.querySelector(arguments[0]);
               if (!root?.querySelector("img")) return null;
               return ["h1", "h2", "h3", "ul", "ol", '[data-type="taskList"]', "pre code", '[data-type="notice"]', "img", "blockquote", "hr"]
                 .filter((selector) => !root.querySelector(selector));`,
              CONTENT,
            ),
          { what: "the note's blocks" },
        );
        assert.deepEqual(blocks, [], `blocks missing: ${blocks}`);
        await pageAtRest(host);
        writeFileSync(path.join(workspaceShotDir, `every-block-${theme}.png`), await host.screenshot());
        // The note's "..." menu beside its title, opened with a real click.
        await click(host, id, 'button[aria-label="Note actions"]');
        await waitFor(() => host.execute('return document.querySelectorAll("[role=menuitem]").length > 5'), { what: "the note's menu" });
        await pageAtRest(host);
        writeFileSync(path.join(workspaceShotDir, `note-menu-${theme}.png`), await host.screenshot());
        await host.run("xdotool", ["key", "Escape"]);
        await waitFor(() => host.execute('return document.querySelectorAll("[role=menuitem]").length === 0'), { what: "the menu closed" });
        await host.execute("document.querySelector('[data-editor-scroll-surface=\"true\"]').scrollTop = 100000");
        await pageAtRest(host);
        writeFileSync(path.join(workspaceShotDir, `every-block-${theme}-end.png`), await host.screenshot());
      }
      // Showing the note wrote nothing back.
      assert.equal(readNotes(host, ORG).find((n) => n.id === noteId).content, everyBlock);
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });
});
