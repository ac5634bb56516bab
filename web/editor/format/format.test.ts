import type { Node as PMNode } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { parseMarkdown, serializeMarkdown } from "./index";
import {
  a,
  at,
  b,
  br,
  c,
  card,
  code,
  doc,
  file,
  h,
  hr,
  i,
  img,
  li,
  looseUl,
  mark,
  notice,
  ol,
  p,
  quote,
  s,
  task,
  tasks,
  u,
  ul,
  video,
} from "./testing/builders";

const ORIGIN = "pennova-app://localhost";
const write = (node: PMNode) => serializeMarkdown(node, { origin: ORIGIN });

// Each case: the document, the text it is stored as, and (when reading changes it on
// purpose) the document read back; otherwise reading gives the same document.
const roundTrips: Array<[string, PMNode, string, PMNode?]> = [
  ["empty document", doc(p()), ""],
  ["paragraphs one blank line apart", doc(p("a"), p("b")), "a\n\nb"],
  ["headings of every level", doc(h(1, "A"), h(6, "F")), "# A\n\n###### F"],
  ["emphasis marks", doc(p(b("bold"), " ", i("it"), " ", s("gone"))), "**bold** *it* ~~gone~~"],
  [
    "underline and highlight as HTML",
    doc(p(u("under"), " ", mark("lit"))),
    '<u>under</u> <mark class="rounded-sm bg-blue-500/25 px-0.5 text-blue-900 dark:text-blue-200">lit</mark>',
  ],
  ["bold and italic together", doc(p(b(i("both")))), "***both***"],
  ["blanks written outside the delimiters", doc(p("a", b(" b "), "c")), "a **b** c", doc(p("a ", b("b"), " c"))],
  ["bracketed bold after a letter moves the parenthesis out", doc(p("x", b("(a)"), " y")), "x(**a)** y", doc(p("x(", b("a)"), " y"))],
  ["bold ending in a period before a letter", doc(p(b("a."), "b")), "**a**.b", doc(p(b("a"), ".b"))],
  ["inline code with backticks", doc(p(c("a`b"))), "`` a`b ``"],
  ["inline code padded with blanks keeps them", doc(p("x", c(" a "), "y")), "x`  a  `y"],
  ["code inside a link", doc(p(a("https://e.com", c("x")))), "[`x`](https://e.com)"],
  ["link with title", doc(p(at("https://e.com/a(b)", 'say "hi"', "t"))), '[t](https://e.com/a\\(b\\) "say \\"hi\\"")'],
  ["autolink", doc(p(a("https://e.com/a~b", "https://e.com/a~b"))), "<https://e.com/a~b>"],
  ["note link", doc(p(a("/notes/n1#intro", "see"))), "[see](/notes/n1#intro)"],
  ["exclamation before a link", doc(p("wow!", a("https://e.com", "x"))), "wow\\![x](https://e.com)"],
  ["escaped inline characters", doc(p("a*b_c [d] `e` ~f \\ <g> snake_case")), "a\\*b_c \\[d\\] \\`e\\` \\~f \\\\ &lt;g&gt; snake_case"],
  ["entity reference text", doc(p("&amp; & &#35; AT&T")), "\\&amp; & \\&#35; AT&T"],
  [
    "line-start escapes",
    doc(p("- a"), p("+ b"), p("# c"), p("1. d"), p("2) e"), p("=")),
    "\\- a\n\n\\+ b\n\n\\# c\n\n1\\. d\n\n2\\) e\n\n\\=",
  ],
  ["line-start escapes after a hard break", doc(p("x", br(), "- a", br(), "1) b", br(), "===")), "x\\\n\\- a\\\n1\\) b\\\n\\==="],
  ["hard breaks at the end are dropped", doc(p("a", br(), br())), "a", doc(p("a"))],
  ["heading ending in a hash keeps it", doc(h(2, "C #")), "## C \\#"],
  ["hard break in a heading becomes a space", doc(h(1, "a", br(), "b")), "# a b", doc(h(1, "a b"))],
  ["heading text is not line-start escaped", doc(h(3, "1. one")), "### 1. one"],
  ["quote with two paragraphs", doc(quote(p("a"), p(b("b")))), "> a\n>\n> **b**"],
  ["nested quote", doc(quote(quote(p("a"), p("b")))), "> > a\n> >\n> > b"],
  ["notice with two paragraphs", doc(notice(p("one"), p("two"))), "> [!notice]\n> one\n>\n> two"],
  ["notice starting with a list", doc(notice(p(), ul(li(p("a"))))), "> [!notice]\n>\n> - a", doc(notice(ul(li(p("a")))))],
  ["tight bullet list with nested list", doc(ul(li(p("a"), ul(li(p("b")))), li(p("c")))), "- a\n  - b\n- c"],
  ["loose bullet list", doc(looseUl(li(p("a")), li(p("b")))), "- a\n\n- b"],
  ["adjacent bullet lists stay apart", doc(ul(li(p("a"))), ul(li(p("b")))), "- a\n\n\n* b"],
  ["adjacent ordered lists stay apart", doc(ol(1, li(p("a"))), ol(1, li(p("b")))), "1. a\n\n\n1) b"],
  [
    "ordered list aligned to its widest number",
    doc(ol(1, ...Array.from({ length: 10 }, (_, n) => li(p(`n${n}`))))),
    Array.from({ length: 10 }, (_, n) => `${String(n + 1).padStart(2)}. n${n}`).join("\n"),
  ],
  ["ordered list starting at 0", doc(ol(0, li(p("zero")), li(p("one")))), "0. zero\n1. one"],
  ["ordered list starting at 7", doc(ol(7, li(p("a")))), "7. a"],
  ["task list", doc(tasks(task(true, p("done")), task(false, p("open")))), "- [x] done\n\n- [ ] open"],
  ["empty task item keeps its checkbox", doc(tasks(task(false, p()))), "- [ ] "],
  ["nested task list", doc(tasks(task(false, p("a"), tasks(task(true, p("b")))))), "- [ ] a\n\n  - [x] b"],
  ["plain item reading like a task", doc(ul(li(p("[ ] not a task")))), "- \\[ \\] not a task"],
  ["code block with language", doc(code("ts", "let a = 1;")), "```ts\nlet a = 1;\n```"],
  ["empty code block", doc(code(null, "")), "```\n```"],
  ["code block holding a fence", doc(code(null, "```\nx")), "````\n```\nx\n````"],
  ["code block keeps a trailing line feed", doc(code(null, "a\n")), "```\na\n\n```"],
  ["code block in a list item", doc(looseUl(li(p("a"), code(null, "x\n\ny")))), "- a\n\n  ```\n  x\n\n  y\n  ```"],
  ["horizontal rule", doc(p("a"), hr(), p("b")), "a\n\n---\n\nb"],
  ["image in markdown form", doc(img({ src: "https://e.com/a.png", alt: "A *b*", title: "T" })), '![A \\*b\\*](https://e.com/a.png "T")'],
  [
    "image with width in HTML form",
    doc(img({ src: "https://e.com/a.png", alt: "", width: 320 })),
    '<img src="https://e.com/a.png" alt="" width="320">',
  ],
  ["image source with parentheses", doc(img({ src: "https://e.com/a(1).png", alt: "x" })), "![x](https://e.com/a\\(1\\).png)"],
  [
    "image source with a blank",
    doc(img({ src: "https://e.com/a b.png", alt: "x" })),
    "![x](https://e.com/a%20b.png)",
    doc(img({ src: "https://e.com/a%20b.png", alt: "x" })),
  ],
  ["data image", doc(img({ src: "data:image/png;base64,AAAA", alt: "" })), "![](data:image/png;base64,AAAA)"],
  [
    "link card",
    doc(card({ url: "https://www.e.com/x", title: 'A "q" }', fetchedAt: "1700000000" })),
    '::link-card{url="https://www.e.com/x" title="A \\"q\\" }" siteName="e.com" fetchedAt="1700000000"}\n::',
    doc(card({ url: "https://www.e.com/x", title: 'A "q" }', siteName: "e.com", fetchedAt: "1700000000" })),
  ],
  [
    "file attachment",
    doc(file({ id: "f1", name: "a.pdf", type: "application/pdf", size: 2048 })),
    '::file{id="f1" name="a.pdf" type="application/pdf" size="2048"}\n::',
  ],
  ["file attachment in a quote", doc(quote(p("x"), file({ id: "f1" }))), '> x\n>\n> ::file{id="f1"}\n> ::'],
  ["file attachment in a list item", doc(looseUl(li(p("x"), file({ id: "f1" })), li(p("y")))), '- x\n\n  ::file{id="f1"}\n  ::\n\n- y'],
  [
    "uploading attachment writes nothing",
    doc(p("a"), file({ id: "pending:1", status: "uploading" }), p("b")),
    "a\n\nb",
    doc(p("a"), p("b")),
  ],
  [
    "video embed at the top level",
    doc(video({ src: "https://www.youtube-nocookie.com/embed/abc", start: 0, width: 640, height: 480 })),
    '<div data-youtube-video="">\n<iframe class="border rounded-md" loading="lazy" referrerpolicy="strict-origin-when-cross-origin" width="640" height="480" allowfullscreen="true" autoplay="false" disablekbcontrols="false" enableiframeapi="false" endtime="0" ivloadpolicy="0" loop="false" modestbranding="true" origin="pennova-app://localhost" playlist="" rel="1" src="https://www.youtube-nocookie.com/embed/abc" start="0"></iframe>\n</div>',
  ],
];

describe("note format round trip", () => {
  it.each(roundTrips)("%s", (_name, document, text, readBack) => {
    expect(write(document)).toBe(text);
    expect(parseMarkdown(text).toJSON()).toEqual((readBack ?? document).toJSON());
  });
});
