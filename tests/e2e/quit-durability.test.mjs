// What was typed is there after every way of quitting: the menu's Quit, Ctrl+Q,
// SIGTERM (what logout, shutdown and service managers send) and SIGINT. A
// sentence is typed with real keys (xdotool) into a note of the workspace, the
// program is told to quit as soon as the sentence shows, and once it has ended
// the sentence is in notes.db and in the editor of a fresh start on the same
// data folder. The host tells every window and waits for its saves.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { waitFor } from "./harness/host.mjs";
import { storedContent } from "./harness/editor-page.mjs";
import { buildWorkspacePage, clickSelector, openWorkspaceWithNote } from "./harness/workspace-page.mjs";
import { windowOrigin } from "./harness/drag.mjs";
import { floatingWindows } from "./harness/x-windows.mjs";

const ORG = "e2e-org";
const binary = process.env.PENNOVA_HOST_BINARY || undefined;
const CONTENT = '[data-testid="pennova-editor-content"]';
const SENTENCE = " Typed just before quitting.";

/**
 * Starts the program with a note "Start" titled `title`, opens it in the editor and puts the
 * caret at the end of its text, with real clicks. Answers the host, its main window and the note.
 */
async function openNoteForTyping(title) {
  buildWorkspacePage();
  const opened = await openWorkspaceWithNote({ org: ORG, title, content: "Start", binary });
  const { host, windowId, noteId } = opened;
  await clickSelector(host, windowId, `[data-sidebar-note-id="${noteId}"]`);
  await waitFor(() => host.execute(`return document.querySelector('${CONTENT}')?.textContent === "Start"`), {
    what: "the note in the editor",
  });
  await clickSelector(host, windowId, `${CONTENT} p`);
  await host.run("xdotool", ["key", "ctrl+End"]);
  return opened;
}

/** Starts the program again on the same data folder; the note's editor shows `text`. Answers the new host. */
async function restartShowing(host, noteId, text) {
  const folders = host.folders;
  await host.stop({ keepFolders: true });
  const restarted = await openWorkspaceWithNote({ org: ORG, folders, binary });
  await clickSelector(restarted.host, restarted.windowId, `[data-sidebar-note-id="${noteId}"]`);
  await waitFor(() => restarted.host.execute(`return document.querySelector('${CONTENT}')?.textContent === arguments[0]`, text), {
    what: `${JSON.stringify(text)} in the editor after the restart`,
  });
  return restarted.host;
}

// Pennova › Quit with the pointer: the bar's first menu, then its last item.
async function quitFromMenu(host, windowId) {
  const origin = await windowOrigin(host, windowId);
  await host.run("xdotool", ["mousemove", "--sync", String(origin.x + 30), String(origin.y + 12), "click", "1"]);
  const menu = await waitFor(async () => (await floatingWindows(host)).find((w) => w.height > 100), { what: "the application menu open" });
  await host.run("xdotool", ["mousemove", "--sync", String(menu.x + menu.width / 2), String(menu.y + menu.height - 24), "click", "1"]);
}

const signal = (name) => async (host) => {
  const pid = await host.pid();
  assert.ok(pid, "the host runs");
  process.kill(pid, name);
};

const ways = [
  { name: "Pennova › Quit in the menu", quit: quitFromMenu },
  { name: "Ctrl+Q", quit: (host) => host.run("xdotool", ["key", "--clearmodifiers", "ctrl+q"]) },
  { name: "SIGTERM", quit: signal("SIGTERM") },
  { name: "SIGINT", quit: signal("SIGINT") },
];

describe("quitting keeps what was typed", { timeout: 240_000 }, () => {
  for (const way of ways) {
    it(`${way.name}: a sentence typed just before is there after a restart`, async () => {
      const opened = await openNoteForTyping("Quit");
      let { host } = opened;
      const { windowId, noteId } = opened;
      try {
        await host.run("xdotool", ["type", "--delay", "15", SENTENCE]);
        // As soon as the user sees the sentence, they quit.
        await waitFor(() => host.execute(`return document.querySelector('${CONTENT}')?.textContent.endsWith(arguments[0])`, SENTENCE), {
          timeout: 5000,
          interval: 20,
          what: "the sentence on screen",
        });
        const pid = await host.pid();
        await way.quit(host, windowId);
        await waitFor(async () => (await host.pid()) !== pid, { timeout: 10_000, what: `the host to end after ${way.name}` });
        assert.equal(storedContent(host, noteId), `Start${SENTENCE}`);
        assert.doesNotMatch(host.output(), /did not answer/);

        host = await restartShowing(host, noteId, `Start${SENTENCE}`);
      } finally {
        await host.stop();
      }
    });
  }
});

// Typing that never pauses is still written every few seconds: a kill -9 in the
// middle of it loses at most what was typed in the last 2 s.
describe("continuous typing is saved while it goes on", { timeout: 180_000 }, () => {
  it("typing without a pause for 6 s, killed at the 5th second: at most the last 2 s of text is missing", async () => {
    const opened = await openNoteForTyping("Burst");
    let { host } = opened;
    const { noteId } = opened;
    try {
      const pid = await host.pid();
      // 120 letters, one every 50 ms: 6 s of typing.
      const words = " the quick brown fox jumps over a lazy dog and runs on".repeat(3).slice(0, 120);
      const started = Date.now();
      const typing = host.run("xdotool", ["type", "--delay", "50", words], { timeout: 30_000 });
      // What the editor showed, and by when (the time its answer came back).
      const shown = [];
      while (Date.now() - started < 5000) {
        const text = await host.execute(`return document.querySelector('${CONTENT}')?.textContent ?? ""`);
        shown.push({ at: Date.now() - started, text });
      }
      process.kill(pid, "SIGKILL");
      const killedAt = Date.now() - started;
      await typing;
      const stored = storedContent(host, noteId);
      const twoSecondsBefore = shown.filter((s) => s.at <= killedAt - 2000).at(-1);
      assert.ok(
        twoSecondsBefore && twoSecondsBefore.text.length > "Start".length + 20,
        `typing had begun: ${JSON.stringify(shown.slice(0, 5))}`,
      );
      assert.ok(
        stored.startsWith(twoSecondsBefore.text.trimEnd()),
        `notes.db holds ${JSON.stringify(stored)}; 2 s before the kill (at ${killedAt} ms) the editor showed ${JSON.stringify(twoSecondsBefore.text)}`,
      );

      host = await restartShowing(host, noteId, stored);
    } finally {
      await host.stop();
    }
  });
});
