import { describe, expect, it, vi } from "vitest";
import * as reader from "./reader";
import { loadMarkdown, parseMarkdown, parseNoteHtml, serializeMarkdown } from "./index";
import { roundTrips } from "./testing/round-trips";

const save = (text: string) => serializeMarkdown(parseMarkdown(text), { origin: "pennova-app://localhost" });

describe("reader rules", () => {
  it.each([
    ["CR LF and lone CR line ends", "a\r\nb\rc", "a b c"],
    ["a soft line break as a space", "a\nb", "a b"],
    ["no typographic replacements", '"quoted" -- (c)', '"quoted" -- (c)'],
    ["bare addresses stay text", "see https://e.com", "see https://e.com"],
    ["a refused javascript destination stays text", "[x](javascript:alert(1))", "[x](javascript:alert(1))"],
    ["a table's cells kept as text", "| a | b |\n|---|---|\n| 1 | 2 |", "a | b1 | 2"],
    ["unknown HTML keeps only its text", "<span>kept</span> <script>gone()</script>", "kept"],
  ])("reads %s", (_name, text, plain) => {
    expect(parseMarkdown(text).textContent).toBe(plain);
  });

  it.each([
    ["notice", "> [!notice]\n> hi"],
    ["warning in capitals", "> [!WARNING] word"],
    ["info", "> [!info]\n> hi"],
  ])("reads a quote with the %s marker as a notice", (_name, text) => {
    const first = parseMarkdown(text).firstChild!;
    expect(first.type.name).toBe("notice");
    expect(first.textContent).toMatch(/^(hi|word)$/);
  });

  it("keeps a notice marker outside a quote's first paragraph as text", () => {
    const doc = parseMarkdown("> first\n>\n> [!notice] later");
    expect(doc.firstChild!.type.name).toBe("blockquote");
    expect(doc.textContent).toContain("[!notice] later");
  });

  it("reads a directive directly under paragraph text as a card", () => {
    const doc = parseMarkdown('text\n::link-card{url="https://e.com"}\n::');
    expect(doc.child(0).textContent).toBe("text");
    expect(doc.child(1).type.name).toBe("linkCard");
  });

  it("reads a directive without its closing line as text", () => {
    const doc = parseMarkdown('::link-card{url="https://e.com"}\nmore');
    expect(doc.firstChild!.type.name).toBe("paragraph");
  });

  it("reads a list mixing task and plain items as a task list", () => {
    const list = parseMarkdown("- [x] a\n- b").firstChild!;
    expect(list.type.name).toBe("taskList");
    expect(list.child(1).attrs.checked).toBe(false);
  });

  it("reads a tight list holding a loose nested list as loose", () => {
    expect(parseMarkdown("- a\n  - b\n\n  - c\n- d").firstChild!.attrs.tight).toBe(false);
  });

  it("reads an image with a width as an HTML image and keeps numbers only", () => {
    const image = parseMarkdown('<img src="https://e.com/a.png" alt="" width="320" height="x">').firstChild!;
    expect(image.attrs).toMatchObject({ src: "https://e.com/a.png", width: 320, height: null });
  });

  it("reads a video embed keeping the player address", () => {
    const html =
      '<div data-youtube-video="">\n<iframe src="https://www.youtube-nocookie.com/embed/x?start=5" start="5" width="320" height="200"></iframe>\n</div>';
    expect(parseMarkdown(html).firstChild!.attrs).toEqual({
      src: "https://www.youtube-nocookie.com/embed/x?start=5",
      start: 5,
      width: 320,
      height: 200,
    });
  });
});

// Texts written by other editors (or by hand) that the writer writes differently: after
// one save the text is stable.
const nonCanonical = [
  "__bold__ and _it_",
  "* star list\n* two",
  "Setext\n======\n\nSub\n---",
  "    indented code",
  "1) one\n2) two",
  "a  \nhard break by blanks",
  "<div>raw <b>html</b></div>",
  "| a | b |\n|---|---|\n| 1 | 2 |",
  "![](relative.png) and <img src=x onerror=alert(1)>",
  "[ref]\n\n[ref]: https://e.com",
  "~~~js\ncode\n~~~",
  "> [!warning] careful\n> more",
  "- [X] capital check\n\n- [ ] open",
  "***\n___",
  "&copy; &#169; &#xA9;",
  '::file{id="x" size="12.5"}\n::',
];

describe("saving twice", () => {
  it.each(nonCanonical)("writes %j the same way on the second save", (text) => {
    const first = save(text);
    expect(save(first)).toBe(first);
  });
});

describe("text that cannot be read", () => {
  it("loads line by line and says so instead of taking another path", () => {
    const render = vi.spyOn(reader.noteMarkdownIt(), "parse").mockImplementation(() => {
      throw new Error("broken");
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const loaded = loadMarkdown("**a**\r\n<b>b</b>");
    expect(loaded.fallback).toBe(true);
    expect(loaded.doc.childCount).toBe(2);
    expect(loaded.doc.child(0).textContent).toBe("**a**");
    expect(loaded.doc.child(1).textContent).toBe("<b>b</b>");
    expect(warn).toHaveBeenCalled();
    render.mockRestore();
  });
});

describe("pasted HTML", () => {
  it("reads the element table", () => {
    const doc = parseNoteHtml(
      '<h2>T</h2><ul data-type="taskList"><li data-type="taskItem" data-checked=""><p>x</p></li></ul><div data-type="file-attachment" data-id="f" data-size="3" data-src="asset://localhost/x"></div><p><u>u</u><mark class="c">m</mark><s>s</s> <del>d</del><b>b</b><i>i</i></p>',
    );
    expect(doc.child(1).child(0).attrs.checked).toBe(true);
    expect(doc.child(2).attrs).toMatchObject({ id: "f", size: 3, src: null });
    const marks = doc.child(3).content.content.map((node) => node.marks.map((mark) => mark.type.name).join());
    expect(marks).toEqual(["underline", "highlight", "strike", "", "strike", "bold", "italic"]);
  });
});

describe("reading without the sanitiser", () => {
  // Texts whose HTML holds only the reader's own markup skip the sanitiser; each must read
  // as it does through the sanitiser, addresses the sanitiser drops included.
  it.each([
    ...roundTrips.map(([name, , text]): [string, string] => [name, text]),
    ["text that looks like a tag", "a <b and 1 < 2 &amp; &copy; &#x41;"],
    ["a link with an unknown scheme", "[x](foo:bar) [y](vbscript:x) [z](data:text/html,x)"],
    ["a link with spaces and controls around its scheme", "[x](<java script:alert(1)>) [y](<\tjavascript:x>)"],
    ["relative, anchor and mail links", "[a](/notes/1) [b](#top) [c](mailto:a@b.c) [d](note) [e](a:b)"],
    ["an image with an unsafe source", "![alt](javascript:x) ![svg](data:image/svg+xml;base64,PHN2Zz4=) ![f](file:///etc)"],
    ["an image with a data source", "![d](data:image/png;base64,iVBORw0KGgo=)"],
    ["an attachment image", "![a](asset://localhost/abc)"],
    ["a link title with markup", '[x](https://e.com "a <b> & \\"c\\"")'],
    ["an ordered list from zero", "0. a\n1. b"],
  ] as Array<[string, string]>)("reads %s as the sanitiser does", (_name, text) => {
    expect(parseMarkdown(text).toJSON()).toEqual(parseMarkdown(text, undefined, true).toJSON());
  });
});
