// @vitest-environment node
import { Fragment, Slice } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { noteSchema } from "../format";
import {
  dedentAndDropBareListMarkers,
  looksLikeMarkdown,
  normalizeMarkdownClipboardText,
  readSingleTaskLine,
  resolvePasteMode,
  rewriteDirectivesAsLinks,
  toPortablePlainText,
  transformCopiedSlice,
} from "./clipboard-modes";

const editorHtml = '<p data-pm-slice="1 1 []">Some <strong>bold</strong></p>';
const browserHtml = "<p>Some <b>bold</b> words</p>";

describe("resolvePasteMode", () => {
  it.each([
    ["editor HTML that also looks like markdown", "# Title", editorHtml, false, "formatted"],
    ["a link card from the editor", "x", '<div data-type="link-card"></div>', false, "formatted"],
    ["directives beside HTML", '::file{id="a"}\n::', browserHtml, false, "formatted"],
    ["directives in text alone", '::link-card{url="https://a.example"}\n::', "", false, "markdown"],
    ["one bold word without HTML", "A **bold** word", "", false, "markdown"],
    ["markdown beside browser HTML", "- item one\n- item two", browserHtml, false, "markdown"],
    ["prose beside browser HTML", "Plain words", browserHtml, false, "formatted"],
    ["prose alone", "Plain words", "", false, "plain"],
    ["no text at all", "", browserHtml, false, "formatted"],
    ["anything in a code block", "# Title", editorHtml, true, "plain"],
  ] as const)("%s -> %s", (_name, plainText, html, inCodeBlock, expected) => {
    expect(resolvePasteMode({ preferredMode: "auto", plainText, html, inCodeBlock })).toBe(expected);
  });

  it("returns a preferred mode as it is", () => {
    expect(resolvePasteMode({ preferredMode: "plain", plainText: "# x", html: "", inCodeBlock: false })).toBe("plain");
  });
});

describe("looksLikeMarkdown", () => {
  it.each([
    ["# Heading", true],
    ["#hashtag", false],
    ["  - [x] done", true],
    ["* item", true],
    ["12. twelve", true],
    ["> quoted", true],
    ["see [site](https://a.example)", true],
    ["a __strong__ word", true],
    ["an *emphasised* word", true],
    ["```", true],
    ["| a | b |\n| c | d |", true],
    ["plain words\nand more", false],
    ["   ", false],
    ["3 + 4 = 7", false],
  ])("%j -> %s", (text, expected) => {
    expect(looksLikeMarkdown(text)).toBe(expected);
  });
});

describe("dedentAndDropBareListMarkers", () => {
  it.each([
    ["line ends and outer line feeds", "\r\n\r\none\r\ntwo\rthree\n\n", "one\ntwo\nthree"],
    ["the common indent", "    - a\n      - b\n    - c", "- a\n  - b\n- c"],
    ["bare markers", "- a\n-\n1.\n2)\n* [ ]\n+\u00a0\n- b", "- a\n- b"],
    ["five line feeds become one blank line", "one\n\n\n\n\ntwo", "one\n\ntwo"],
    ["only blank lines", "\n\n", ""],
    ["fenced code stays as it is", "```diff\n-\n+\n42.\n\n\n\nx\n```\n-\nend", "```diff\n-\n+\n42.\n\n\n\nx\n```\nend"],
  ])("handles %s", (_name, input, expected) => {
    expect(dedentAndDropBareListMarkers(input)).toBe(expected);
  });
});

describe("rewriteDirectivesAsLinks", () => {
  it.each([
    ["a card with title", '::link-card{url="https://a.example/x" title="A page"}\n::', "[A page](https://a.example/x)"],
    ["a card with site name only", '::link-card{url="https://a.example/x" siteName="Example"}\n::', "[Example](https://a.example/x)"],
    ["a card without url stays", '::link-card{title="x"}\n::', '::link-card{title="x"}\n::'],
    ["a PNG file by name", '::file{id="att-1" name="photo.PNG"}\n::', "![photo.PNG](att-1)"],
    ["an image file by type", '::file{id="att-2" name="scan" type="image/jpeg"}\n::', "![scan](att-2)"],
    ["a PDF file", '::file{id="att-3" name="Report.pdf" type="application/pdf"}\n::', "[Report.pdf](att-3)"],
    ["a file without a name", '::file{id="att-4"}\n::', "[att-4](att-4)"],
    ["a file without id stays", '::file{name="x.pdf"}\n::', '::file{name="x.pdf"}\n::'],
    ["blanks after the brace", '::file{id="a" name="b.pdf"}   \n::', "[b.pdf](a)"],
    ["a directive in fenced code stays", '```\n::file{id="a"}\n::\n```', '```\n::file{id="a"}\n::\n```'],
  ])("rewrites %s", (_name, input, expected) => {
    expect(rewriteDirectivesAsLinks(input)).toBe(expected);
  });

  it("applies in portable mode only", () => {
    const text = 'See\n\n::file{id="att-1" name="a.png"}\n::';
    expect(normalizeMarkdownClipboardText(text, "default")).toBe(text);
    expect(normalizeMarkdownClipboardText(text, "pennovaPortable")).toBe("See\n\n[a.png](att-1)");
    expect(normalizeMarkdownClipboardText("![a](https://cdn.example/a.png)", "pennovaPortable")).toBe("![a](https://cdn.example/a.png)");
  });
});

describe("readSingleTaskLine", () => {
  it.each([
    ["- [x] Buy milk", { text: "Buy milk", checked: true }],
    ["  * [ ] Call back  ", { text: "Call back", checked: false }],
    ["+ [X] **Done**", { text: "**Done**", checked: true }],
    ["- [ ] one\n- [ ] two", null],
    ["- [ ]", null],
    ["Buy milk", null],
  ])("%j", (text, expected) => {
    expect(readSingleTaskLine(text)).toEqual(expected);
  });
});

describe("portable copy", () => {
  const schema = noteSchema();
  const slice = (...nodes: ReturnType<typeof schema.node>[]) => new Slice(Fragment.fromArray(nodes), 0, 0);
  const card = schema.node("linkCard", { url: "https://a.example/post", title: "A post", siteName: "Example" });
  const localImage = schema.node("fileAttachment", {
    id: "att-9",
    name: "photo.png",
    type: "image/png",
    src: "file:///home/me/.local/share/pennova/attachments/att-9.png",
  });
  const pdf = schema.node("fileAttachment", { id: "att-3", name: "Report.pdf", type: "application/pdf" });
  const remoteImage = schema.node("fileAttachment", { id: "att-5", name: "pic.jpg", src: "https://cdn.example/pic.jpg" });

  it("copies a link card as its title and, in HTML, a paragraph linking to its url", () => {
    expect(toPortablePlainText(slice(card), schema)).toBe("A post");
    const copied = transformCopiedSlice(slice(card), schema).content.firstChild!;
    expect(copied.type.name).toBe("paragraph");
    expect(copied.textContent).toBe("A post");
    expect(copied.firstChild!.marks[0].attrs.href).toBe("https://a.example/post");
  });

  it.each([
    ["a local image by its id, never the data-folder path", localImage, "image", "att-9"],
    ["a remote image by its address", remoteImage, "image", "https://cdn.example/pic.jpg"],
  ])("copies %s", (_name, node, type, src) => {
    const copied = transformCopiedSlice(slice(node), schema).content.firstChild!;
    expect(copied.type.name).toBe(type);
    expect(copied.attrs.src).toBe(src);
    expect(JSON.stringify(transformCopiedSlice(slice(node), schema).content.toJSON())).not.toContain("file://");
  });

  it("copies a PDF as a link named after the file", () => {
    const copied = transformCopiedSlice(slice(pdf), schema).content.firstChild!;
    expect(copied.textContent).toBe("Report.pdf");
    expect(copied.firstChild!.marks[0].attrs.href).toBe("att-3");
  });

  it("strips markdown syntax from the plain text", () => {
    const nodes = [
      schema.node("heading", { level: 2 }, schema.text("Plan")),
      schema.node("paragraph", null, [
        schema.text("Some "),
        schema.text("bold", [schema.marks.bold.create()]),
        schema.text(" and `code` *text*"),
      ]),
    ];
    expect(toPortablePlainText(slice(...nodes), schema)).toBe("Plan\n\nSome bold and code text");
  });
});
