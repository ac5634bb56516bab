// Two workspace windows of one organisation in the real host: the main window
// and a second window with its own window session, each showing the workspace
// on the host's one notes.db. Typing, renaming and deleting are real X input
// (xdotool) into whichever window the step is about.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";
import Database from "better-sqlite3";
import { pageOffsetInWindow, repoRoot, startHost, waitFor } from "./harness/host.mjs";
import { buildWorkspacePage, injectWorkspace } from "./harness/workspace-page.mjs";

const ORG = "e2e-org";
const SECOND_SESSION = "e2e-second-window";
const binary = process.env.PENNOVA_HOST_BINARY || undefined;
const shotDir = path.join(repoRoot, "build", "workspace-screenshots");

const TITLE = '[data-testid="pennova-editor-title-input"]';
const CONTENT = '[data-testid="pennova-editor-content"]';

function readNotes(host) {
  const db = new Database(path.join(host.appData, "notes.db"), { readonly: true });
  try {
    return db.prepare("SELECT id, title, content, folder_id, deleted_at FROM notes WHERE organization_id = ?").all(ORG);
  } finally {
    db.close();
  }
}

/**
 * The two windows: each with its WebDriver handle (scripts run in the page of
 * the window last switched to) and its X window for real input.
 */
class Windows {
  constructor(host) {
    this.host = host;
    this.current = null;
    this.byName = new Map();
  }

  add(name, handle, xid) {
    this.byName.set(name, { handle, xid });
  }

  async use(name) {
    if (this.current === name) return this.byName.get(name);
    const target = this.byName.get(name);
    await this.host.driver.request("POST", this.host.driver.session("/window"), { handle: target.handle });
    this.current = name;
    return target;
  }

  /** Scripts in `name`'s page. */
  async execute(name, script, ...args) {
    await this.use(name);
    return this.host.execute(script, ...args);
  }

  /** Raises `name` and gives it the keyboard. */
  async activate(name) {
    const { xid } = await this.use(name);
    await this.host.run("xdotool", ["windowraise", xid]);
    await this.host.run("xdotool", ["windowfocus", "--sync", xid]);
    await waitFor(() => this.host.execute("return document.hasFocus()"), { what: `the keyboard in the ${name} window` });
  }

  /**
   * A real click in the middle of the element `selector` finds in `name`'s page (raised and focused first);
   * with `atTextEnd`, just after its text's last character instead.
   */
  async click(name, selector, button = "1", { atTextEnd = false } = {}) {
    await this.activate(name);
    const box = await waitFor(
      () =>
        this.host.execute(
          `const e = document.querySelector(arguments[0]); if (!e) return null;
           if (arguments[1]) {
             const range = document.createRange();
             range.selectNodeContents(e);
             const rects = [...range.getClientRects()].filter((r) => r.width > 0);
             const last = rects[rects.length - 1];
             return last ? { x: last.right + 2, y: last.y + last.height / 2 } : null;
           }
           const r = e.getBoundingClientRect(); return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`,
          selector,
          atTextEnd,
        ),
      { what: `${selector} in the ${name} window` },
    );
    const offset = await pageOffsetInWindow(this.host);
    const { xid } = this.byName.get(name);
    const [x, y] = [Math.round(box.x + offset.x), Math.round(box.y + offset.y)];
    await this.host.run("xdotool", ["mousemove", "--window", xid, String(x), String(y), "click", button]);
  }

  /** A real click on the menu item or button whose text is `text`. */
  async clickText(name, selector, text) {
    await waitFor(
      () =>
        this.execute(
          name,
          `const found = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
           if (!found) return false;
           document.querySelectorAll("[data-e2e-target]").forEach((e) => e.removeAttribute("data-e2e-target"));
           found.setAttribute("data-e2e-target", "true");
           return true;`,
          selector,
          text,
        ),
      { what: `"${text}" in the ${name} window` },
    );
    await this.click(name, '[data-e2e-target="true"]');
  }

  /** Waits until the focus is inside what `selector` finds in `name`'s page. */
  async waitForFocus(name, selector) {
    await waitFor(() => this.execute(name, "return Boolean(document.activeElement?.closest(arguments[0]))", selector), {
      what: `the focus in ${selector} of the ${name} window`,
    });
  }

  async type(text) {
    await this.host.run("xdotool", ["type", "--delay", "40", text]);
  }

  async key(...keys) {
    await this.host.run("xdotool", ["key", ...keys]);
  }

  rowIds(name) {
    return this.execute(name, 'return [...document.querySelectorAll("[data-sidebar-note-id]")].map((e) => e.dataset.sidebarNoteId)');
  }

  async shot(name, file) {
    await this.use(name);
    writeFileSync(path.join(shotDir, file), await this.host.screenshot());
  }
}

/** Waits for the injected workspace's sidebar in `name`'s window. */
async function waitForWorkspace(windows, name) {
  await waitFor(() => windows.execute(name, 'return Boolean(document.querySelector("[data-slot=left-sidebar]"))'), {
    timeout: 30000,
    what: `the workspace in the ${name} window`,
  });
}

/**
 * The main window (left half of the screen) and a second window of the application
 * with its own window session like a focused window (right half), both showing the
 * workspace.
 */
async function openTwoWindows(host, home) {
  await host.driver.navigate(home);
  await waitFor(() => host.execute("return document.readyState === 'complete' && Boolean(window.__PENNOVA__)"), {
    what: "the start page",
  });
  await injectWorkspace(host, `orgId=${ORG}`);
  assert.equal((await host.invoke("plugin:window|show", { label: "main" })).ok, true);
  const driver = host.driver;
  const windows = new Windows(host);
  const mainHandle = await driver.request("GET", driver.session("/window"));
  const xids = async () =>
    (await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"])).stdout.trim().split("\n").filter(Boolean).map(Number);
  const [mainXid] = (await waitFor(xids, { what: "the main window" })).sort((a, b) => a - b);
  windows.add("main", mainHandle, String(mainXid));
  windows.current = "main";

  const { handle: secondHandle } = await driver.request("POST", driver.session("/window/new"), { type: "window" });
  const secondXid = await waitFor(async () => (await xids()).find((id) => id !== mainXid), { what: "the second window" });
  windows.add("second", secondHandle, String(secondXid));
  await windows.use("second");
  await waitFor(() => host.execute("return document.readyState === 'complete' && Boolean(window.__PENNOVA__)"), {
    timeout: 30000,
    what: "the second window's start page",
  });
  await injectWorkspace(host, `orgId=${ORG}&session=${SECOND_SESSION}`);
  for (const [xid, x] of [
    [mainXid, 0],
    [secondXid, 640],
  ]) {
    await host.run("xdotool", ["windowsize", "--sync", String(xid), "800", "760"]);
    await host.run("xdotool", ["windowmove", "--sync", String(xid), String(x), "0"]);
  }
  await waitForWorkspace(windows, "main");
  await waitForWorkspace(windows, "second");
  return windows;
}

describe("two workspace windows on one organisation", () => {
  before(() => {
    buildWorkspacePage();
    mkdirSync(shotDir, { recursive: true });
  });

  it("keeps text typed in both windows and follows a folder deleted in the other", async () => {
    const host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      // The notes: one outside folders, and a folder of two.
      await injectWorkspace(host, `orgId=${ORG}&mount=0`);
      const seeded = await host.executeAsync(
        `const [org, done] = arguments;
         const { noteService, folderService } = window.__wsPage;
         (async () => {
           const shared = await noteService.create({ organizationId: org, title: "Shared", content: "Start." });
           const folder = await folderService.create({ organizationId: org, title: "Errands" });
           const filed = [];
           for (const title of ["Milk", "Bread"]) {
             const note = await noteService.create({ organizationId: org, title, content: title + " text." });
             await noteService.updateCore({ organizationId: org, noteId: note.id, title, content: note.content, folderId: folder.id });
             filed.push(note.id);
           }
           return { shared: shared.id, folder: folder.id, filed };
         })().then(done, (error) => done({ error: error.message }));`,
        ORG,
      );
      assert.equal(seeded.error, undefined, seeded.error);

      const windows = await openTwoWindows(host, home);

      // Both windows show the shared note.
      for (const name of ["main", "second"]) {
        await windows.click(name, `[data-sidebar-note-id="${seeded.shared}"]`);
        await waitFor(() => windows.execute(name, "return document.querySelector(arguments[0])?.textContent === 'Start.'", CONTENT), {
          what: `the shared note in the ${name} window`,
        });
      }

      // The second window types into the note's text and, before its save,
      // the main window renames the same note: the rename reaches the second
      // window while its text is unsaved, and neither change is lost.
      await windows.click("second", `${CONTENT} p`);
      await windows.waitForFocus("second", CONTENT);
      await windows.key("End");
      await windows.type(" Typed in the second window.");
      await windows.click("main", TITLE);
      await windows.waitForFocus("main", TITLE);
      await windows.key("ctrl+a");
      await windows.type("Renamed in main");
      await windows.key("Return");

      const expectedText = "Start. Typed in the second window.";
      const shared = await waitFor(
        () => readNotes(host).find((n) => n.id === seeded.shared && n.title === "Renamed in main" && n.content === expectedText),
        {
          what: "the rename and the typed text together in notes.db",
        },
      ).catch(async (error) => {
        const shown = [];
        for (const name of ["main", "second"]) {
          shown.push(
            await windows.execute(
              name,
              "return [document.querySelector(arguments[0])?.value, document.querySelector(arguments[1])?.textContent]",
              TITLE,
              CONTENT,
            ),
          );
        }
        throw new Error(
          `${error.message}: stored ${JSON.stringify(readNotes(host).find((n) => n.id === seeded.shared))}, shown ${JSON.stringify(shown)}`,
        );
      });
      assert.ok(shared);
      // Each window shows both changes.
      for (const name of ["main", "second"]) {
        await waitFor(
          () =>
            windows.execute(
              name,
              `return document.querySelector(arguments[0])?.value === "Renamed in main" &&
                 document.querySelector(arguments[1])?.textContent === arguments[2];`,
              TITLE,
              CONTENT,
              expectedText,
            ),
          { what: `both changes in the ${name} window` },
        );
      }

      // Text typed afterwards in the main window reaches the second window's editor.
      await windows.click("main", `${CONTENT} p`);
      await windows.waitForFocus("main", CONTENT);
      await windows.key("End");
      await windows.type(" And in main.");
      const finalText = `${expectedText} And in main.`;
      await waitFor(() => readNotes(host).find((n) => n.id === seeded.shared)?.content === finalText, {
        what: "the main window's text in notes.db",
      });
      await waitFor(
        () => windows.execute("second", "return document.querySelector(arguments[0])?.textContent === arguments[1]", CONTENT, finalText),
        {
          what: "the main window's text in the second window",
        },
      );

      // The folder, opened in the second window, is deleted in the main one.
      await windows.click("second", `[data-folder-id="${seeded.folder}"] [role="button"]`);
      await waitFor(
        async () => {
          const rows = await windows.rowIds("second");
          return seeded.filed.every((id) => rows.includes(id));
        },
        {
          what: "the folder's notes in the second window",
        },
      );
      await windows.shot("second", "two-windows-second-before-delete.png");
      await windows.click("main", `[data-folder-id="${seeded.folder}"] [role="button"]`, "3");
      await windows.clickText("main", '[role="menuitem"]', "Delete folder");
      await windows.clickText("main", '[role="alertdialog"] button, [role="dialog"] button', "Delete");
      await waitFor(() => readNotes(host).filter((n) => seeded.filed.includes(n.id) && n.deleted_at === null).length === 0, {
        what: "the folder's notes deleted in notes.db",
      });
      await waitFor(async () => !(await windows.rowIds("second")).some((id) => seeded.filed.includes(id)), {
        what: "the folder's notes gone from the second window's list",
      });
      await waitFor(
        () => windows.execute("second", "return !document.querySelector(arguments[0])", `[data-folder-id="${seeded.folder}"]`),
        {
          what: "the folder gone from the second window's tree",
        },
      );
      assert.deepEqual(await windows.rowIds("second"), [seeded.shared]);
      assert.deepEqual(await windows.rowIds("main"), [seeded.shared]);
      await windows.shot("second", "two-windows-second-after-delete.png");
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });

  // A blank typed at a paragraph's end writes out as nothing until the next word, so the
  // other window's merged text often arrives while the editor holds a blank no text shows.
  // With the saves interleaved, an editor often reports while it still shows a text from
  // before the other window's words: the report says which text it was made from.
  it("keeps every word typed into one note by both windows in turn, before either has saved", async () => {
    const host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      await injectWorkspace(host, `orgId=${ORG}&mount=0`);
      const noteId = await host.executeAsync(
        `const [org, done] = arguments;
         window.__wsPage.noteService
           .create({ organizationId: org, title: "Together", content: "Top line.\\n\\nBottom line." })
           .then((note) => done(note.id), (error) => done({ error: error.message }));`,
        ORG,
      );
      assert.equal(typeof noteId, "string", JSON.stringify(noteId));
      const windows = await openTwoWindows(host, home);
      for (const name of ["main", "second"]) {
        await windows.click(name, `[data-sidebar-note-id="${noteId}"]`);
        await waitFor(() => windows.execute(name, "return document.querySelectorAll(arguments[0]).length === 2", `${CONTENT} p`), {
          what: `the note's two paragraphs in the ${name} window`,
        });
      }
      // The main window writes at the end of the first paragraph, the second window at the end of the last.

      const mainWords = [];
      const secondWords = [];
      const typeAtEnd = async (name, paragraph, word) => {
        // A click at the paragraph's end gives the window the keyboard there (a raised window
        // does not always give it back to the text it had). A click in the middle of the
        // line would put the caret inside a word once the line is long, and the page may take
        // that caret after the End key.
        await windows.click(name, `${CONTENT} p:${paragraph}-of-type`, "1", { atTextEnd: true });
        await windows.waitForFocus(name, CONTENT);
        await windows.key("End");
        await windows.host.run("xdotool", ["type", "--delay", "15", ` ${word}`]);
      };
      for (let round = 1; round <= 5; round += 1) {
        // One word in each window, one right after the other: neither window has saved
        // (500 ms after its last key) when the other types.
        await typeAtEnd("main", "first", `main${round}`);
        mainWords.push(`main${round}`);
        await typeAtEnd("second", "last", `second${round}`);
        secondWords.push(`second${round}`);
      }

      const expected = `Top line. ${mainWords.join(" ")}\n\nBottom line. ${secondWords.join(" ")}`;
      const shown = async () => {
        const texts = {};
        for (const name of ["main", "second"]) {
          texts[name] = await windows.execute(
            name,
            "return [...document.querySelectorAll(arguments[0])].map((p) => p.textContent).join('\\n\\n')",
            `${CONTENT} p`,
          );
        }
        return texts;
      };
      const stored = () => readNotes(host).find((note) => note.id === noteId)?.content;
      await waitFor(async () => stored() === expected && Object.values(await shown()).every((text) => text === expected), {
        timeout: 20000,
        what: "every word in notes.db and in both windows",
      }).catch(async (error) => {
        const notes = readNotes(host).map((note) => [note.title, note.content]);
        throw new Error(`${error.message}: stored ${JSON.stringify(notes)}, shown ${JSON.stringify(await shown())}`);
      });
      // Nothing overlapped, so nothing was set aside as a conflict copy.
      assert.deepEqual(
        readNotes(host).filter((note) => note.title.includes("conflict copy")),
        [],
      );
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });
});
