// Typed and pasted text is painted: paragraphs typed with real keys (xdotool) and pasted
// from the system clipboard into a note of the workspace are read back from the screen
// as the X server holds it (not a fresh rendering of the page), and each paragraph's box
// must hold ink rather than only the background, in the light and the dark theme.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { repoRoot, runProcess, startHost, waitFor } from "./harness/host.mjs";
import { storedContent } from "./harness/editor-page.mjs";
import { expectPainted, showTheme } from "./harness/screen.mjs";
import { buildWorkspacePage, clickSelector, injectWorkspace, showMain } from "./harness/workspace-page.mjs";

const ORG = "e2e-org";
const CONTENT = '[data-testid="pennova-editor-content"]';
const shotDir = path.join(repoRoot, "build", "paint-screenshots");
const binary = process.env.PENNOVA_HOST_BINARY || undefined;
const PARAGRAPHS = [
  "The first paragraph typed with real keys.",
  "A second one, typed after Enter.",
  "Then a third, to see every new block.",
  "And a fourth, the last of them.",
];
const PASTED = ["A pasted paragraph.", "And another one pasted."];

describe("typed paragraphs are painted in the real host", () => {
  let host;
  let windowId;
  let home;

  before(async () => {
    buildWorkspacePage();
    mkdirSync(shotDir, { recursive: true });
    host = await startHost({ binary });
    home = await host.driver.currentUrl();
    await injectWorkspace(host, `orgId=${ORG}`);
    windowId = await showMain(host);
  });

  after(async () => {
    await host?.stop();
  });

  for (const theme of ["light", "dark"]) {
    it(`shows every typed and pasted paragraph on screen (${theme})`, async () => {
      const noteId = await host.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__wsPage.noteService.create({ organizationId: arguments[0], title: arguments[1], content: "Start" })
           .then((note) => done(note.id), (error) => done("error: " + error.message));`,
        ORG,
        `Typed ${theme}`,
      );
      assert.doesNotMatch(noteId, /^error/);
      await host.driver.navigate(home);
      await waitFor(() => host.execute("return document.readyState === 'complete'"), { what: "the start page" });
      await injectWorkspace(host, `orgId=${ORG}&theme=${theme}`);
      await clickSelector(host, windowId, `[data-sidebar-note-id="${noteId}"]`);
      await waitFor(() => host.execute(`return document.querySelector('${CONTENT}')?.textContent === "Start"`), { what: "the note" });
      // Set once the workspace has mounted: its theme provider applies the stored choice first.
      await showTheme(host, theme);
      await clickSelector(host, windowId, `${CONTENT} p`);
      await host.run("xdotool", ["key", "ctrl+End"]);
      for (const text of PARAGRAPHS) {
        await host.run("xdotool", ["key", "Return"]);
        await host.run("xdotool", ["type", "--delay", "25", text]);
      }
      // Two more paragraphs pasted from the system clipboard (xclip keeps serving it after it returns).
      const put = await runProcess("sh", ["-c", 'printf "%s" "$CLIP_TEXT" | xclip -selection clipboard -t text/plain >/dev/null 2>&1'], {
        env: host.sessionEnv({ CLIP_TEXT: PASTED.join("\n\n") }),
      });
      assert.equal(put.code, 0, put.stderr);
      await waitFor(async () => (await host.run("xclip", ["-selection", "clipboard", "-o"])).stdout === PASTED.join("\n\n"), {
        what: "the text on the clipboard",
      });
      await host.run("xdotool", ["key", "Return", "ctrl+v"]);
      const expected = ["Start", ...PARAGRAPHS, ...PASTED].join("\n\n");
      await waitFor(() => storedContent(host, noteId) === expected, { what: "the typed text in notes.db" }).catch(() =>
        assert.equal(storedContent(host, noteId), expected),
      );
      assert.deepEqual(await host.execute(`return [...document.querySelectorAll('${CONTENT} > p')].map((p) => p.textContent)`), [
        "Start",
        ...PARAGRAPHS,
        ...PASTED,
      ]);
      // The screen as the user sees it after typing: a blank gap is never filled in later by itself.
      await expectPainted(host, windowId, path.join(shotDir, `typed-paragraphs-${theme}.png`), [`${CONTENT} > p`], theme);
    });
  }
});
