import { describe, expect, it, vi } from "vitest";
import { parseMarkdown, serializeMarkdown } from "../format";
import { roundTrips } from "../format/testing/round-trips";
import { createAutoFormatter, formatMarkdownDocument, formatNoteMarkdown, removeBareListMarkers } from "./auto-format";

const rewrite = (text: string) => serializeMarkdown(parseMarkdown(text));

describe("formatMarkdownDocument", () => {
  it.each([
    ["bullet markers and emphasis", "*   a\n*   __b__", "- a\n- **b**"],
    ["line breaks inside paragraphs stay", "one\ntwo\n\n\n\nthree", "one\ntwo\n\nthree"],
    ["bare list markers go, a rule stays", "a\n\n-\n1.\n- [ ]\n \u00a0+\u3000\n\n---\n\nb", "a\n\n---\n\nb"],
    ["fenced code is left as written", "```diff\n-\n+\n42.\n*   x\n```", "```diff\n-\n+\n42.\n*   x\n```"],
    ["code in a quote is left as written", "> ```\n> -\n> a  =  1\n> ```", "> ```\n> -\n> a  =  1\n> ```"],
    ["CR LF and lone CR become LF", "a\r\nb\rc\r\n", "a\nb\nc"],
    [
      "directives keep their syntax",
      '::link-card{url="https://e.com/a_b" title="*x*"}\n::\n\n*  y',
      '::link-card{url="https://e.com/a_b" title="*x*"}\n::\n\n- y',
    ],
    [
      "directives inside a list item",
      '*   x\n\n    ::file{id="f_1" name="a*b.pdf"}\n    ::',
      '- x\n\n  ::file{id="f_1" name="a*b.pdf"}\n  ::',
    ],
    ["a notice keeps its marker", "> [!notice]\n> *a*", "> [!notice]\n> _a_"],
    [
      "HTML blocks keep their layout",
      '<div  data-x="1">\n    <p>*a*</p>\n</div>\n\n*  b',
      '<div  data-x="1">\n    <p>*a*</p>\n</div>\n\n- b',
    ],
    ["a line opening with HTML is kept as written", '<u>a</u>  <mark class="x">b</mark>', '<u>a</u>  <mark class="x">b</mark>'],
    [
      "placeholder-like words in the text survive",
      'PNVKEEP0Z ::file{id="a"}\n\n::file{id="b"}\n::',
      'PNVKEEP0Z ::file{id="a"}\n\n::file{id="b"}\n::',
    ],
  ])("%s", async (_name, input, expected) => {
    const formatted = await formatMarkdownDocument(input);
    expect(formatted).toBe(expected);
    expect(await formatMarkdownDocument(formatted)).toBe(formatted);
  });

  it("leaves marker-only lines inside fences while removing them outside", () => {
    expect(removeBareListMarkers("-\n~~~\n-\n~~~\n1)")).toBe("~~~\n-\n~~~");
  });
});

describe("auto-format over the note format's round-trip cases", () => {
  it.each(roundTrips)("%s", async (_name, _document, text) => {
    // What the editor holds is always the writer's text: formatting it changes nothing
    // beyond dropping lines that hold only a list marker (an empty task item).
    const stored = rewrite(text);
    const formatted = await formatNoteMarkdown(stored);
    expect(formatted).toBe(rewrite(removeBareListMarkers(stored)));
    expect(await formatNoteMarkdown(formatted)).toBe(formatted);
    // The prettier layout alone is stable too, and reads back as the same document.
    const once = await formatMarkdownDocument(text);
    expect(await formatMarkdownDocument(once)).toBe(once);
    expect(rewrite(once)).toBe(formatted);
  });

  it.each([
    "*   a\n\n-\n*   b\n\n1.\n\ntext  \nbreak",
    '> [!notice]\n> one\n\n::file{id="f1"}\n::\n\n<u>x</u> y',
    "Title\n===\n\n+ [ ] task\n+ [x] done\n\n```js\nlet  a\n```",
  ])("formatted text survives the editor's reader and writer: %j", async (input) => {
    const formatted = await formatNoteMarkdown(input);
    expect(rewrite(formatted)).toBe(formatted);
    expect(await formatNoteMarkdown(formatted)).toBe(formatted);
  });
});

describe("createAutoFormatter", () => {
  const target = (initial: string) => {
    let text = initial;
    return {
      getMarkdownContent: vi.fn(() => text),
      setMarkdownContent: vi.fn((markdown: string) => {
        text = markdown;
        return true;
      }),
      onChange: vi.fn(),
      edit: (next: string) => (text = next),
    };
  };

  it("replaces the note and reports the formatted text once", async () => {
    const note = target("*   a\n-\n*   b");
    const run = createAutoFormatter(() => note);
    expect(await run()).toBe(true);
    expect(note.onChange).toHaveBeenCalledExactlyOnceWith("- a\n- b");
    expect(note.getMarkdownContent()).toBe("- a\n- b");
    expect(await run()).toBe(false);
    expect(note.onChange).toHaveBeenCalledOnce();
  });

  it("refuses a second request while one runs", async () => {
    const note = target("*   a");
    const run = createAutoFormatter(() => note);
    const [first, second] = await Promise.all([run(), run()]);
    expect([first, second]).toEqual([true, false]);
  });

  it("keeps edits made while the formatter runs", async () => {
    const note = target("*   a");
    const run = createAutoFormatter(() => note);
    const pending = run();
    note.edit("typed meanwhile");
    expect(await pending).toBe(false);
    expect(note.setMarkdownContent).not.toHaveBeenCalled();
    expect(note.getMarkdownContent()).toBe("typed meanwhile");
  });

  it("gives false without an editor or when the editor refuses the text", async () => {
    expect(await createAutoFormatter(() => null)()).toBe(false);
    const note = target("*   a");
    note.setMarkdownContent.mockReturnValue(false);
    expect(await createAutoFormatter(() => note)()).toBe(false);
    expect(note.onChange).not.toHaveBeenCalled();
  });

  it("passes a failure to the caller and can run again", async () => {
    const note = target("*   a");
    note.getMarkdownContent.mockImplementationOnce(() => {
      throw new Error("boom");
    });
    const run = createAutoFormatter(() => note);
    await expect(run()).rejects.toThrow("boom");
    expect(await run()).toBe(true);
  });
});
