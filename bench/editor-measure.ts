// The measurements of the editor benchmark, shared by the jsdom run (vitest) and the
// Chromium run (browser-editor-format.mjs).
import { Editor } from "@tiptap/core";
import { DOMParser as PMDOMParser } from "@tiptap/pm/model";
import { markdownToHtml, noteSchema, parseMarkdown, sanitizeNoteHtml, serializeMarkdown } from "../web/editor/format";
import { buildEditorExtensions } from "../web/editor/extensions";

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

/** A note mixing the blocks people write: marked text and links, headings, lists, checklists, quotes, code. */
export function makeNote(bytes: number): string {
  const next = random(7);
  const words = ["note", "editor", "markdown", "sync", "table", "window", "search", "list", "item", "code"];
  const sentence = () =>
    Array.from({ length: 12 }, (_, i) => {
      const word = words[Math.floor(next() * words.length)];
      if (i === 3) return `**${word}**`;
      if (i === 7) return `[${word}](https://example.com/${word})`;
      if (i === 9) return `\`${word}\``;
      return word;
    }).join(" ") + ".";
  const blocks: string[] = [];
  let size = 0;
  for (let n = 0; size < bytes; n++) {
    const kind = n % 12;
    const block =
      kind === 0
        ? `## Section ${n}`
        : kind === 4
          ? `- ${sentence()}\n- ${sentence()}`
          : kind === 6
            ? `- [ ] ${sentence()}\n\n- [x] ${sentence()}`
            : kind === 8
              ? `> ${sentence()}`
              : kind === 10
                ? "```ts\nconst value = compute(1, 2);\nconsole.log(value);\n```"
                : `${sentence()} ${sentence()}`;
    blocks.push(block);
    size += block.length + 2;
  }
  return blocks.join("\n\n");
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(runs: number, run: () => void): number {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    run();
    samples.push(performance.now() - start);
  }
  return Math.round(median(samples) * 100) / 100;
}

export function measureFormat() {
  const results: Record<string, Record<string, number>> = {};
  for (const [label, bytes, runs] of [
    ["50 KB", 50 * 1024, 15],
    ["1 MB", 1024 * 1024, 3],
  ] as const) {
    const text = makeNote(bytes);
    const html = markdownToHtml(text);
    const body = sanitizeNoteHtml(html);
    const doc = parseMarkdown(text);
    const parser = PMDOMParser.fromSchema(noteSchema());
    results[label] = {
      markdownToHtml: time(runs, () => markdownToHtml(text)),
      sanitise: time(runs, () => sanitizeNoteHtml(html)),
      buildDocument: time(runs, () => parser.parse(body)),
      readTotal: time(runs, () => parseMarkdown(text)),
      // The same read with every text sanitised (what a note holding raw HTML costs).
      readTotalSanitised: time(runs, () => parseMarkdown(text, undefined, true)),
      write: time(runs, () => serializeMarkdown(doc)),
    };
  }
  return results;
}

/** One keystroke in a 10,000-paragraph note, with the editor mounted in `host` (drawn). */
export function measureKeystroke(host?: HTMLElement) {
  const text = Array.from({ length: 10_000 }, (_, i) => `Paragraph ${i} with some words in it.`).join("\n\n");
  const editor = new Editor({
    element: host,
    extensions: buildEditorExtensions({ isApplyingContent: () => false, getOptions: () => ({}) }),
    editorProps: { attributes: { class: "pennova-editor-content" } },
  });
  const open = time(1, () => editor.commands.setContent(parseMarkdown(text, editor.schema).toJSON()));
  let pos = Math.floor(editor.state.doc.content.size / 2);
  const keystroke = time(200, () => {
    editor.view.dispatch(editor.state.tr.insertText("a", pos));
    pos += 1;
  });
  const report = time(5, () => serializeMarkdown(editor.state.doc));
  // Opening a 50 KB note as the editor does: read it and put it in the drawn document.
  const note = makeNote(50 * 1024);
  const openNote = time(9, () => {
    const doc = parseMarkdown(note, editor.schema);
    editor.view.dispatch(editor.state.tr.replaceWith(0, editor.state.doc.content.size, doc.content).setMeta("addToHistory", false));
  });
  editor.destroy();
  return { openTenThousandParagraphs: open, keystroke, changeReportSerialise: report, openFiftyKilobyteNote: openNote };
}
