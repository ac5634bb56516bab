// Note format and editor benchmark: reading (markdown to HTML, sanitising, document) and
// writing a 50 KB and a 1 MB note, and the main-thread cost of one keystroke in a
// 10,000-paragraph note (the transaction and the editor's update handling; the change
// report is serialised later, after the pause). Prints medians; never fails on a slow run.
import { Editor } from "@tiptap/core";
import { DOMParser as PMDOMParser } from "@tiptap/pm/model";
import { it } from "vitest";
import { markdownToHtml, noteSchema, parseMarkdown, sanitizeNoteHtml, serializeMarkdown } from "@/editor/format";
import { buildEditorExtensions } from "@/editor/extensions";

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// A note mixing the blocks people write: paragraphs with marks and links, headings, lists,
// checklists, quotes and code.
function makeNote(bytes: number): string {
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
      kind === 0 ? `## Section ${n}` :
      kind === 4 ? `- ${sentence()}\n- ${sentence()}` :
      kind === 6 ? `- [ ] ${sentence()}\n\n- [x] ${sentence()}` :
      kind === 8 ? `> ${sentence()}` :
      kind === 10 ? "```ts\nconst value = compute(1, 2);\nconsole.log(value);\n```" :
      `${sentence()} ${sentence()}`;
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
  return median(samples);
}

it("reads and writes notes", () => {
  for (const [label, bytes, runs] of [["50 KB", 50 * 1024, 15], ["1 MB", 1024 * 1024, 3]] as const) {
    const text = makeNote(bytes);
    const html = markdownToHtml(text);
    const body = sanitizeNoteHtml(html);
    const doc = parseMarkdown(text);
    const parser = PMDOMParser.fromSchema(noteSchema());
    const figures = {
      markdownToHtml: time(runs, () => markdownToHtml(text)),
      sanitise: time(runs, () => sanitizeNoteHtml(html)),
      buildDocument: time(runs, () => parser.parse(body)),
      readTotal: time(runs, () => parseMarkdown(text)),
      write: time(runs, () => serializeMarkdown(doc)),
    };
    console.log(`${label} note (${text.length} chars, ${doc.childCount} blocks):`, Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, `${v.toFixed(1)} ms`])));
  }
});

it("keystroke in a 10,000-paragraph note", () => {
  const text = Array.from({ length: 10_000 }, (_, i) => `Paragraph ${i} with some words in it.`).join("\n\n");
  const editor = new Editor({
    extensions: buildEditorExtensions({ isApplyingContent: () => false, getOptions: () => ({}) }),
  });
  editor.commands.setContent(parseMarkdown(text, editor.schema).toJSON());
  let pos = Math.floor(editor.state.doc.content.size / 2);
  const keystroke = time(200, () => {
    editor.view.dispatch(editor.state.tr.insertText("a", pos));
    pos += 1;
  });
  const report = time(5, () => serializeMarkdown(editor.state.doc));
  console.log(`10,000 paragraphs: keystroke ${keystroke.toFixed(2)} ms (median of 200); the later change report's serialisation ${report.toFixed(1)} ms`);
  editor.destroy();
});
