// The editor's input tools in the real host with real X input (xdotool): the slash menu
// picked with the keyboard, the format toolbar and block menu drawn over a note, and find
// and replace opened with Ctrl+F and closed with Escape.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { repoRoot, runProcess, sleep, startHost, waitFor } from "./harness/host.mjs";
import { buildEditorPage, injectEditor, openNote, storedContent, windowPoint } from "./harness/editor-page.mjs";
import { showMain } from "./harness/workspace-page.mjs";

const ORG = "e2e-org";
const shotDir = path.join(repoRoot, "build", "editor-screenshots");
const binary = process.env.PENNOVA_HOST_BINARY || undefined;
const CONTENT = '[data-testid="pennova-editor-content"]';

/** Runs a program in the host's session with extra environment (xclip keeps serving the clipboard after it returns). */
function runInSession(host, program, args, extra) {
  return runProcess(program, args, { env: host.sessionEnv(extra) });
}

describe("editor input tools in the real host", () => {
  let host;
  let windowId;

  before(async () => {
    buildEditorPage();
    host = await startHost({ binary });
    windowId = await showMain(host);
  });

  after(async () => {
    await host?.stop();
  });

  async function openAndClickEnd(title, content, theme = "light") {
    await injectEditor(host, `orgId=${ORG}&theme=${theme}`);
    const noteId = await openNote(host, title, content);
    assert.doesNotMatch(String(noteId), /^error/);
    await waitFor(() => host.execute(`return !!document.querySelector('${CONTENT} p')`), { what: "the editor" });
    const [x, y] = await windowPoint(
      host,
      `const blocks = document.querySelectorAll('${CONTENT} > *');
       const r = blocks[blocks.length - 1].getBoundingClientRect(); return { x: r.right - 2, y: r.y + r.height / 2 };`,
    );
    await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", "1"]);
    await sleep(200);
    await host.run("xdotool", ["key", "ctrl+End"]);
    return noteId;
  }

  const shot = async (name) => {
    mkdirSync(shotDir, { recursive: true });
    writeFileSync(path.join(shotDir, name), await host.screenshot());
  };

  for (const theme of ["light", "dark"]) {
    it(`turns a line into a heading through the slash menu picked with the keyboard (${theme})`, async () => {
      const noteId = await openAndClickEnd("Slash note", "First line", theme);
      await host.run("xdotool", ["key", "Return"]);
      await host.run("xdotool", ["type", "--delay", "40", "/"]);
      const labels = await waitFor(
        () =>
          host.execute(`const m = document.querySelector('[data-markdown-slash-menu="true"]');
          return m ? Array.from(m.querySelectorAll('[data-command-label]')).map((e) => e.textContent) : null;`),
        { what: "the slash menu" },
      );
      assert.equal(labels.length, 14);
      await shot(`slash-menu-${theme}.png`);
      await host.run("xdotool", ["key", "Down", "Up", "Return"]);
      await host.run("xdotool", ["type", "--delay", "30", "Plans ahead"]);
      const saved = await waitFor(
        () => {
          const content = storedContent(host, noteId);
          return content?.includes("Plans ahead") ? content : null;
        },
        { what: "the heading in notes.db" },
      );
      assert.equal(saved, "First line\n\n# Plans ahead");
      assert.equal(await host.execute(`return document.querySelector('[data-markdown-slash-menu="true"]')`), null);
    });
  }

  it("keeps Enter a line break after a slash word that matches no command", async () => {
    const noteId = await openAndClickEnd("No command", "Start");
    await host.run("xdotool", ["type", "--delay", "40", " see /tmp"]);
    await host.run("xdotool", ["key", "Return"]);
    await host.run("xdotool", ["type", "--delay", "30", "next"]);
    const saved = await waitFor(
      () => {
        const content = storedContent(host, noteId);
        return content?.includes("next") ? content : null;
      },
      { what: "the typed lines in notes.db" },
    );
    assert.equal(saved, "Start see /tmp\n\nnext");
  });

  for (const theme of ["light", "dark"]) {
    it(`shows the format toolbar over a selection and the block menu on right-click (${theme})`, async () => {
      await openAndClickEnd("Toolbar note", "Select these words in a line", theme);
      await host.run("xdotool", ["key", "shift+Home"]);
      await waitFor(
        () =>
          host.execute(`const t = document.querySelector('[data-markdown-editor-floating="true"]');
        return t && t.getAttribute('aria-hidden') !== 'true';`),
        { what: "the toolbar" },
      );
      await sleep(300);
      await shot(`format-toolbar-${theme}.png`);
      const [x, y] = await windowPoint(
        host,
        `const r = document.querySelector('${CONTENT} p').getBoundingClientRect(); return { x: r.x + 30, y: r.y + r.height / 2 };`,
      );
      await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", "3"]);
      await waitFor(() => host.execute(`return !!document.querySelector('[data-markdown-context-menu="true"]')`), {
        what: "the block menu",
      });
      await sleep(200);
      await shot(`block-menu-${theme}.png`);
      await host.run("xdotool", ["key", "Escape"]);
      await waitFor(() => host.execute(`return !document.querySelector('[data-markdown-context-menu="true"]')`), {
        what: "the block menu closed",
      });
    });
  }

  for (const theme of ["light", "dark"]) {
    it(`finds with Ctrl+F and closes with Escape (${theme})`, async () => {
      await openAndClickEnd("Find note", "Alpha beta\n\nanother alpha line", theme);
      await host.run("xdotool", ["key", "ctrl+f"]);
      await waitFor(() => host.execute(`return !!document.querySelector('[data-testid="pennova-find-replace-bar"]')`), {
        what: "the find bar",
      });
      await host.run("xdotool", ["type", "--delay", "40", "alpha"]);
      const status = await waitFor(
        () =>
          host.execute(`return document.querySelector('[data-testid="pennova-find-replace-bar"] [role="status"]')?.textContent || null`),
        {
          what: "the match count",
        },
      );
      assert.equal(status, "1 of 2");
      await host.run("xdotool", ["key", "Return"]);
      await waitFor(
        () =>
          host.execute(
            `return document.querySelector('[data-testid="pennova-find-replace-bar"] [role="status"]')?.textContent === "2 of 2"`,
          ),
        {
          what: "the second match current",
        },
      );
      assert.equal(await host.execute(`return document.querySelectorAll('${CONTENT} .pennova-find-match').length`), 2);
      await shot(`find-bar-${theme}.png`);
      await host.run("xdotool", ["key", "Escape"]);
      await waitFor(() => host.execute(`return !document.querySelector('[data-testid="pennova-find-replace-bar"]')`), {
        what: "the find bar closed",
      });
      assert.equal(await host.execute(`return document.querySelectorAll('${CONTENT} .pennova-find-match').length`), 0);
    });
  }

  for (const [name, type, text, expected] of [
    ["markdown text", "text/plain", "# Pasted title\n\n- one\n-\n- two", "Start\n\n# Pasted title\n\n- one\n- two"],
    ["HTML from a browser", "text/html", "<meta charset=utf-8><p>From <b>the web</b></p>", "Start\n\nFrom **the web**"],
  ]) {
    it(`pastes ${name} from the system clipboard`, async () => {
      const noteId = await openAndClickEnd(`Paste ${name}`, "Start");
      await host.run("xdotool", ["key", "Return"]);
      const done = await runInSession(
        host,
        "sh",
        ["-c", 'printf "%s" "$CLIP_TEXT" | xclip -selection clipboard -t "$CLIP_TYPE" >/dev/null 2>&1'],
        {
          CLIP_TEXT: text,
          CLIP_TYPE: type,
        },
      );
      assert.equal(done.code, 0, done.stderr);
      await sleep(200);
      await host.run("xdotool", ["key", "ctrl+v"]);
      const saved = await waitFor(
        () => {
          const content = storedContent(host, noteId);
          return content && content !== "Start" ? content : null;
        },
        { what: "the pasted text in notes.db" },
      );
      assert.equal(saved, expected);
    });
  }
});
