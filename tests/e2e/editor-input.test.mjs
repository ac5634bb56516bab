// The editor's input tools in the real host with real X input (xdotool): the slash menu
// picked with the keyboard, the format toolbar and block menu drawn over a note, find and
// replace opened with Ctrl+F and closed with Escape, the code block toolbar, and in the
// workspace's note view an image pasted from the system clipboard that is stored as an
// attachment and is still there after a restart.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { clipboardOffers, focusInside, pageAtRest, repoRoot, runProcess, startHost, waitFor } from "./harness/host.mjs";
import { buildEditorPage, injectEditor, openNote, storedContent, windowPoint } from "./harness/editor-page.mjs";
import Database from "better-sqlite3";
import { encodePng } from "./harness/png.mjs";
import { buildWorkspacePage, clickSelector, openWorkspaceWithNote, showMain } from "./harness/workspace-page.mjs";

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
    await focusInside(host, CONTENT, "the note's text");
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
      await pageAtRest(host);
      await shot(`format-toolbar-${theme}.png`);
      const [x, y] = await windowPoint(
        host,
        `const r = document.querySelector('${CONTENT} p').getBoundingClientRect(); return { x: r.x + 30, y: r.y + r.height / 2 };`,
      );
      await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", "3"]);
      await waitFor(() => host.execute(`return !!document.querySelector('[data-markdown-context-menu="true"]')`), {
        what: "the block menu",
      });
      await pageAtRest(host);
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
      // The count follows each key: wait for the one of the whole word.
      const status = () =>
        host.execute(`return document.querySelector('[data-testid="pennova-find-replace-bar"] [role="status"]')?.textContent || null`);
      await waitFor(async () => (await status()) === "1 of 2", { what: "the match count" }).catch(async (error) =>
        assert.equal(await status(), "1 of 2", error.message),
      );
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

  for (const theme of ["light", "dark"]) {
    it(`formats a code block from its toolbar under the pointer (${theme})`, async () => {
      const noteId = await openAndClickEnd("Code note", 'Data:\n\n```json\n{"name":"tent","sizes":[2,3]}\n```\n\nAfter', theme);
      const [x, y] = await windowPoint(
        host,
        `const r = document.querySelector('${CONTENT} pre code').getBoundingClientRect(); return { x: r.x + 20, y: r.y + r.height / 2 };`,
      );
      await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y)]);
      await host.run("xdotool", ["mousemove_relative", "--", "4", "0"]);
      await waitFor(() => host.execute(`return !!document.querySelector('[data-code-block-toolbar="true"] [aria-label="Format code"]')`), {
        what: "the code block toolbar",
      });
      await pageAtRest(host);
      await shot(`code-block-toolbar-${theme}.png`);
      await clickSelector(host, windowId, '[data-code-block-toolbar="true"] [aria-label="Format code"]');
      const saved = await waitFor(
        () => {
          const content = storedContent(host, noteId);
          return content?.includes('"name": "tent"') ? content : null;
        },
        { what: "the formatted code in notes.db" },
      );
      assert.equal(saved, 'Data:\n\n```json\n{\n  "name": "tent",\n  "sizes": [\n    2,\n    3\n  ]\n}\n```\n\nAfter');
      await clickSelector(host, windowId, '[data-code-block-toolbar="true"] [aria-label="Code language"]');
      await waitFor(() => host.execute(`return document.querySelectorAll('[role="menuitemcheckbox"]').length === 17`), {
        what: "the language menu",
      });
      await pageAtRest(host);
      await shot(`code-block-languages-${theme}.png`);
      await host.run("xdotool", ["key", "Escape"]);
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
      await clipboardOffers(host, type);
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

function readAttachments(host, noteId) {
  const db = new Database(path.join(host.appData, "notes.db"), { readonly: true });
  try {
    return db.prepare("SELECT id, file_name, mime_type, size_bytes, relative_path FROM note_attachments WHERE note_id = ?").all(noteId);
  } finally {
    db.close();
  }
}

/** Starts a host on the workspace, stores a note and opens it from the sidebar with a real click. */
const openWorkspaceNote = (title, content, folders) =>
  openWorkspaceWithNote({ org: ORG, title, content, folders, binary, env: { PENNOVA_CONSOLE: "1" } });

describe("the clipboard in the workspace's note view", () => {
  before(() => {
    buildWorkspacePage();
    mkdirSync(shotDir, { recursive: true });
  });

  it("copies a heading's link from the format toolbar and a selection as plain text", async () => {
    const { host, windowId, noteId } = await openWorkspaceNote(
      "Trip",
      "## Packing list\n\nTake **boots** and a [map](https://maps.example).",
    );
    try {
      await clickSelector(host, windowId, `[data-sidebar-note-id="${noteId}"]`);
      await clickSelector(host, windowId, `${CONTENT} h2`);
      await host.run("xdotool", ["key", "End", "shift+Home"]);
      await clickSelector(host, windowId, '[data-markdown-editor-floating="true"] [aria-label="Copy Heading Link"]');
      const clipboard = () => runInSession(host, "xclip", ["-selection", "clipboard", "-o"]).then((out) => out.stdout);
      await waitFor(async () => (await clipboard()) === `/notes/${noteId}#packing-list`, { what: "the heading link on the clipboard" });

      await host.run("xdotool", ["key", "ctrl+a", "ctrl+c"]);
      await waitFor(async () => (await clipboard()) === "Packing list\n\nTake boots and a map.", { what: "the note as plain text" });
    } finally {
      await host.stop();
    }
  });

  it("stores it as the note's attachment, which is still shown after a restart", async () => {
    let { host, windowId, noteId } = await openWorkspaceNote("Photos", "Before the picture");
    try {
      await clickSelector(host, windowId, `[data-sidebar-note-id="${noteId}"]`);
      await waitFor(() => host.execute(`return document.querySelector('${CONTENT}')?.textContent === "Before the picture"`), {
        what: "the note in the editor",
      });
      await clickSelector(host, windowId, `${CONTENT} p`);
      await host.run("xdotool", ["key", "ctrl+End"]);

      const png = encodePng(160, 90, () => [40, 150, 90]);
      const file = path.join(host.folders.root, "picture.png");
      writeFileSync(file, png);
      const done = await runInSession(host, "sh", ["-c", 'xclip -selection clipboard -t image/png -i "$CLIP_FILE" >/dev/null 2>&1'], {
        CLIP_FILE: file,
      });
      assert.equal(done.code, 0, done.stderr);
      await clipboardOffers(host, "image/png");
      await host.run("xdotool", ["key", "ctrl+v"]);

      const saved = await waitFor(
        () => {
          const content = storedContent(host, noteId);
          return content && /::file\{id="(?!pending:)[^"]+"/.test(content) ? content : null;
        },
        { what: "the stored attachment in the note's text" },
      );
      const [attachment] = readAttachments(host, noteId);
      assert.ok(attachment, "an attachment row for the note");
      assert.equal(attachment.mime_type, "image/png");
      assert.equal(attachment.size_bytes, png.length);
      assert.match(saved, new RegExp(`^Before the picture\\n\\n::file\\{id="${attachment.id}"`));
      assert.ok(readFileSync(path.join(host.appData, attachment.relative_path)).equals(png), "the stored bytes are the pasted image");
      await waitFor(() => host.execute(`return document.querySelector('${CONTENT} img')?.naturalWidth === 160`), {
        what: "the pasted image shown",
      });
      await pageAtRest(host);
      writeFileSync(path.join(shotDir, "pasted-image-before-restart.png"), await host.screenshot());

      const folders = host.folders;
      await host.stop({ keepFolders: true });
      ({ host, windowId } = await openWorkspaceNote("Photos", undefined, folders));
      await clickSelector(host, windowId, `[data-sidebar-note-id="${noteId}"]`);
      await waitFor(() => host.execute(`return document.querySelector('${CONTENT} img')?.naturalWidth === 160`), {
        what: "the image after the restart",
      });
      assert.equal(storedContent(host, noteId), saved);
      assert.ok(existsSync(path.join(host.appData, attachment.relative_path)));
      await pageAtRest(host);
      writeFileSync(path.join(shotDir, "pasted-image-after-restart.png"), await host.screenshot());
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });
});
