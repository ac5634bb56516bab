// The note editor in the real host: a note of the host's notes.db opened in the editor
// (injected into the application's page, whose content policy admits no other origin),
// typed into with real X input (xdotool), saved through the store and found by search.
// Also: a 5 MB note loads without hanging, and screenshots of a note using every block.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { pageOffsetInWindow, repoRoot, startHost, waitFor } from "./harness/host.mjs";
import { buildEditorPage, injectEditor, openNote, storedContent } from "./harness/editor-page.mjs";
import { showMain } from "./harness/workspace-page.mjs";

const ORG = "e2e-org";
const shotDir = path.join(repoRoot, "build", "editor-screenshots");
const binary = process.env.PENNOVA_HOST_BINARY || undefined;

const everyBlock = [
  "# Weekly plan",
  "Some **bold**, *italic*, ~~struck~~, <u>underlined</u>, `code` and a [link](https://example.com).",
  "## Checklist",
  "- [ ] Write the report\n\n- [ ] Call the printer shop\n\n- [x] Book the room",
  "## Lists",
  "- First point\n  - Nested point\n- Second point",
  "1. One\n2. Two",
  "> A quote worth keeping.",
  "> [!notice]\n> Remember to back up the notes folder.",
  "```ts\nconst total = items.reduce((sum, item) => sum + item.price, 0);\n```",
  "---",
  '::link-card{url="https://example.com/article" title="An article" siteName="example.com"}\n::',
  '::file{id="att-1" name="Quarterly report.pdf" type="application/pdf" size="48213"}\n::',
  "![A tiny picture](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==)",
].join("\n\n");

describe("note editor in the real host", () => {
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

  it("saves typed text through the store and finds it by search", async () => {
    await injectEditor(host, `orgId=${ORG}`);
    const noteId = await openNote(host, "Typed note", "Start of the note");
    assert.doesNotMatch(String(noteId), /^error/);
    await waitFor(() => host.execute(`return !!document.querySelector('[data-testid="pennova-editor-content"] p')`), {
      what: "the editor",
    });
    // A real click at the end of the first paragraph, then real key presses.
    const box = await host.execute(
      `const p = document.querySelector('[data-testid="pennova-editor-content"] p');
       const r = p.getBoundingClientRect(); return { x: r.right - 2, y: r.y + r.height / 2 };`,
    );
    const offset = await pageOffsetInWindow(host);
    const [x, y] = [Math.round(box.x + offset.x), Math.round(box.y + offset.y)];
    await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", "1"]);
    await waitFor(() => host.execute(`return document.activeElement?.closest('[data-testid="pennova-editor-content"]') != null`), {
      what: "the editor focused by the click",
    });
    await host.run("xdotool", ["key", "End"]);
    await host.run("xdotool", ["type", "--delay", "30", " with zebrafinch words"]);
    const saved = await waitFor(
      () => {
        const content = storedContent(host, noteId);
        // Saves may land while the keys still arrive: wait for the last word.
        return content?.includes("zebrafinch words") ? content : null;
      },
      { what: "the typed text in notes.db" },
    );
    assert.equal(saved, "Start of the note with zebrafinch words");
    const found = await host.executeAsync(`const done = arguments[arguments.length - 1]; window.__edPage.search("zebrafinch").then(done);`);
    assert.deepEqual(found, [noteId]);
  });

  it("loads a 5 MB note without running its HTML or hanging", async () => {
    await injectEditor(host, `orgId=${ORG}`);
    const paragraph = 'Plain words <img src=x onerror="window.__hostileRan=true"> and **bold** text. '.repeat(8);
    const blocks = [];
    for (let size = 0; size < 5 * 1024 * 1024; size += paragraph.length + 2) blocks.push(paragraph);
    const started = Date.now();
    const noteId = await openNote(host, "Huge note", blocks.join("\n\n"));
    assert.doesNotMatch(String(noteId), /^error/);
    await waitFor(() => host.execute(`return document.querySelectorAll('[data-testid="pennova-editor-content"] > p').length > 1000`), {
      timeout: 120000,
      what: "the large note drawn",
    });
    console.log(`5 MB note opened in ${Date.now() - started} ms`);
    assert.equal(await host.execute("return window.__hostileRan === true"), false);
    assert.equal(await host.execute(`return document.querySelectorAll('[data-testid="pennova-editor-content"] img').length`), 0);
  });

  for (const theme of ["light", "dark"]) {
    it(`draws a note using every block (${theme})`, async () => {
      await injectEditor(host, `orgId=${ORG}&theme=${theme}`);
      const noteId = await openNote(host, "Weekly plan", everyBlock);
      assert.doesNotMatch(String(noteId), /^error/);
      await waitFor(() => host.execute(`return !!document.querySelector('[data-testid="pennova-editor-content"] pre')`), {
        what: "the note drawn",
      });
      const expectedTexts = ["Weekly plan", "Write the report", "Remember to back up", "Quarterly report.pdf", "An article"];
      const drawnText = () => host.execute(`return document.querySelector('[data-testid="pennova-editor-content"]').innerText`);
      const text = await waitFor(
        async () => {
          const now = await drawnText();
          return expectedTexts.every((expected) => now.includes(expected)) ? now : null;
        },
        { what: "every block's text" },
      ).catch(drawnText);
      for (const expected of expectedTexts) {
        assert.ok(text.includes(expected), `missing ${expected}`);
      }
      await host.executeAsync("const done = arguments[arguments.length - 1]; document.fonts.ready.then(() => done());");
      mkdirSync(shotDir, { recursive: true });
      writeFileSync(path.join(shotDir, `every-block-${theme}.png`), await host.screenshot());
    });
  }
});
