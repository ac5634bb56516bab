// The notes workspace in the real host: the workspace tree is injected into
// the application's page (its content policy admits no other origin) and
// works on the host's notes.db. Typing is real X input (xdotool).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";
import Database from "better-sqlite3";
import { pageOffsetInWindow, repoRoot, sleep, startHost, waitFor } from "./harness/host.mjs";
import { buildWorkspacePage, injectWorkspace, showMain } from "./harness/workspace-page.mjs";

const workspaceShotDir = path.join(repoRoot, "build", "workspace-screenshots");
const ORG = "e2e-org";
// A host built in another folder may stand in for build/pennova.
const binary = process.env.PENNOVA_HOST_BINARY || undefined;

/** A real click in the middle of the element that `selector` finds. */
async function click(host, windowId, selector) {
  const box = await waitFor(
    () =>
      host.execute(
        `const e = document.querySelector(arguments[0]); if (!e) return null;
         const r = e.getBoundingClientRect(); return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;`,
        selector,
      ),
    { what: selector },
  );
  const offset = await pageOffsetInWindow(host);
  const [x, y] = [Math.round(box.x + offset.x), Math.round(box.y + offset.y)];
  await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", "1"]);
}

const TITLE = '[data-testid="pennova-editor-title-input"]';
const CONTENT = '[data-testid="pennova-editor-content"]';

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

function readNotes(host) {
  const db = new Database(path.join(host.appData, "notes.db"));
  try {
    return db.prepare("SELECT id, title, content, folder_id FROM notes WHERE organization_id = ? AND deleted_at IS NULL").all(ORG);
  } finally {
    db.close();
  }
}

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
      // 600 ms after the page received the last keystroke (not after xdotool returned).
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
      const notes = readNotes(host);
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
        await host.driver.navigate(home);
        await waitFor(() => host.execute("return document.readyState === 'complete'"), { what: "the start page" });
        await injectWorkspace(host, `orgId=${ORG}&theme=${theme}`);
        if (theme === "light") {
          await click(host, id, '[data-slot="welcome-empty-state"] button');
          await waitFor(() => host.execute('return Boolean(document.querySelector("[data-sidebar-note-id]"))'), { what: "a row" });
          await click(host, id, 'button[aria-label="New folder"]');
          await waitFor(() => host.execute('return document.activeElement?.getAttribute("aria-label") === "Folder name"'), {
            what: "the folder's name field",
          });
          await host.run("xdotool", ["key", "ctrl+a"]);
          await type(host, "Projects");
          await host.run("xdotool", ["key", "Return"]);
          await click(host, id, 'button[aria-label="Create note"]');
          await waitForFocus(host, TITLE, "the new note's title");
          await host.run("xdotool", ["key", "ctrl+a"]);
          await type(host, "Roadmap");
          await host.run("xdotool", ["key", "Return"]);
          await waitForFocus(host, CONTENT, "the note's text");
          await type(host, "Ship the workspace.");
          await sleep(800);
        }
        await waitFor(() => host.execute('return document.querySelectorAll("[data-sidebar-note-id]").length === 2'), {
          what: "two rows",
        });
        await click(host, id, "[data-sidebar-note-id]:last-of-type");
        await host.execute('document.querySelector("[data-sidebar-note-id]").click()');
        await sleep(400);
        writeFileSync(path.join(workspaceShotDir, `workspace-${theme}.png`), await host.screenshot());
      }
      const notes = readNotes(host);
      assert.deepEqual(notes.map((n) => n.title).sort(), ["Roadmap", "Welcome to Pennova 👋"]);
      assert.equal(notes.find((n) => n.title === "Roadmap").content, "Ship the workspace.");
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });
});
