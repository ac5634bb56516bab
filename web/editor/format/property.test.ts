import fc from "fast-check";
import type { Node as PMNode } from "@tiptap/pm/model";
import { describe, expect, it } from "vitest";
import { parseMarkdown, serializeMarkdown } from "./index";
import {
  a,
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
} from "./testing/builders";

const save = (node: PMNode) => serializeMarkdown(node, { origin: "pennova-app://localhost" });

// Words mixing letters with the characters that carry meaning in markdown.
const word = fc.stringMatching(/^[a-zA-Z0-9 *_~`#>+\-=!.()[\]\\<&;:|"'é😀]{1,8}$/u);
const plainWord = fc.stringMatching(/^[a-z]{1,6}$/);

const inlineRun = fc.oneof(
  { weight: 4, arbitrary: word.map((text) => [text]) },
  { weight: 1, arbitrary: word.map((text) => b(text)) },
  { weight: 1, arbitrary: word.map((text) => i(text)) },
  { weight: 1, arbitrary: word.map((text) => s(text)) },
  { weight: 1, arbitrary: word.map((text) => b(i(text))) },
  { weight: 1, arbitrary: word.map((text) => u(text)) },
  { weight: 1, arbitrary: word.map((text) => mark(text)) },
  { weight: 1, arbitrary: word.map((text) => c(text)) },
  { weight: 1, arbitrary: fc.tuple(plainWord, word).map(([host, text]) => a(`https://${host}.com/${host}`, text)) },
  { weight: 1, arbitrary: fc.tuple(plainWord, word).map(([host, text]) => a(`https://${host}.com`, b(text))) },
  { weight: 1, arbitrary: fc.constant([br()]) },
);

const paragraph = fc.array(inlineRun, { minLength: 1, maxLength: 6 }).map((runs) => p(...runs.flat()));
const heading = fc
  .tuple(fc.integer({ min: 1, max: 6 }), fc.array(inlineRun, { minLength: 1, maxLength: 3 }))
  .map(([level, runs]) => h(level, ...runs.flat().filter((n) => typeof n === "string" || !n.type.name.startsWith("hard"))));

const leaf = fc.oneof(
  paragraph,
  heading,
  fc.tuple(fc.option(plainWord, { nil: null }), fc.stringMatching(/^[a-z`~ \n{}<>]{0,20}$/)).map(([lang, text]) => code(lang, text)),
  fc.constant(hr()),
  fc.tuple(plainWord, word).map(([name, alt]) => img({ src: `https://e.com/${name}.png`, alt })),
  fc.tuple(plainWord, fc.integer({ min: 1, max: 900 })).map(([name, width]) => img({ src: `https://e.com/${name}.png`, alt: "", width })),
  fc.tuple(plainWord, word).map(([host, title]) => card({ url: `https://${host}.com`, title, siteName: `${host}.com` })),
  fc.tuple(plainWord, word).map(([id, name]) => file({ id, name })),
);

const { block } = fc.letrec((tie) => ({
  block: fc.oneof(
    { depthSize: "small", withCrossShrink: true },
    { weight: 5, arbitrary: leaf },
    { weight: 1, arbitrary: fc.array(tie("block"), { minLength: 1, maxLength: 3 }).map((blocks) => quote(...(blocks as PMNode[]))) },
    { weight: 1, arbitrary: fc.array(tie("block"), { minLength: 1, maxLength: 3 }).map((blocks) => notice(...(blocks as PMNode[]))) },
    { weight: 1, arbitrary: fc.array(tie("item"), { minLength: 1, maxLength: 3 }).map((items) => ul(...(items as PMNode[]))) },
    { weight: 1, arbitrary: fc.array(tie("item"), { minLength: 1, maxLength: 3 }).map((items) => looseUl(...(items as PMNode[]))) },
    {
      weight: 1,
      arbitrary: fc
        .tuple(fc.integer({ min: 0, max: 12 }), fc.array(tie("item"), { minLength: 1, maxLength: 3 }))
        .map(([start, items]) => ol(start, ...(items as PMNode[]))),
    },
    {
      weight: 1,
      arbitrary: fc
        .array(fc.tuple(fc.boolean(), paragraph, fc.array(tie("block"), { maxLength: 1 })), { minLength: 1, maxLength: 3 })
        .map((items) => tasks(...items.map(([checked, first, rest]) => task(checked, first, ...(rest as PMNode[]))))),
    },
  ),
  item: fc.tuple(paragraph, fc.array(tie("block"), { maxLength: 2 })).map(([first, rest]) => li(first, ...(rest as PMNode[]))),
}));

const documents = fc.array(block, { minLength: 1, maxLength: 5 }).map((blocks) => doc(...(blocks as PMNode[])));

// Plain text as a user types it: letters, digits, the emphasis and code characters, and
// punctuation, in words one space apart (the format keeps no run of blanks in text).
// Words from a small alphabet make the delimiter runs that go wrong likely.
const plainText = fc
  .array(fc.oneof(fc.stringMatching(/^[a-zA-Z0-9_*~`!"#$%&'()+,\-./:;<=>?@[\\\]^{|}é]{1,10}$/), fc.stringMatching(/^[a1_*~`.(]{1,8}$/)), {
    minLength: 1,
    maxLength: 8,
  })
  .map((words) => words.join(" "));

describe("plain text", () => {
  it.each([
    ["self.__init__()"],
    ["obj.__dict__"],
    ["x __y__ z"],
    ["__bold__ and *not* ~~struck~~ _it_"],
    ["a*b*c a_b_c a~~b~~c"],
    ["`code` ``two`` x`y"],
    ["**_~`"],
    ["1. item"],
  ])("%j reads back unchanged", (text) => {
    expect(parseMarkdown(save(doc(p(text)))).toJSON()).toEqual(doc(p(text)).toJSON());
  });

  // Inline code keeps every blank it holds, wherever it stands in its line.
  it.each([
    ["at the end of a paragraph", doc(p("x ", c("a ")))],
    ["alone in a paragraph", doc(p(c("a  ")))],
    ["all blanks, at the end", doc(p("x", c(" ")))],
    ["with backticks and blanks at its edges", doc(p("x ", c("`a ")))],
    ["blanks on both sides", doc(p(c(" a ")))],
    ["before a hard break", doc(p(c("a "), br(), "y"))],
    ["at the end of a heading", doc(h(2, "t ", c("b ")))],
    ["at the end of a list item", doc(ul(li(p("x ", c("a ")))))],
  ])("inline code %s reads back unchanged", (_, document) => {
    expect(parseMarkdown(save(document)).toJSON()).toEqual(document.toJSON());
  });

  it("any plain text reads back unchanged, in a paragraph and in a list item", () => {
    fc.assert(
      fc.property(plainText, (text) => {
        for (const document of [doc(p(text)), doc(ul(li(p("x"), ul(li(p(text))))))]) {
          const written = save(document);
          const read = parseMarkdown(written);
          if (JSON.stringify(read.toJSON()) !== JSON.stringify(document.toJSON())) {
            throw new Error(
              `text ${JSON.stringify(text)} was written ${JSON.stringify(written)} and read as ${JSON.stringify(read.textContent)}`,
            );
          }
        }
      }),
      { numRuns: Number(process.env.FORMAT_PROPERTY_RUNS ?? 300) },
    );
  }, 120_000);
});

describe("note format property", () => {
  // A run the property once found: bold and italic around nothing but a space,
  // which is written as HTML and reads back as a plain space.
  it("a formatted space after a link: the second save equals the first", () => {
    const first = save(doc(p(a("https://a.com", b(":")), b(i(" ")), "😀")));
    expect(save(parseMarkdown(first))).toBe(first);
  });

  it("a document's second save equals its first", () => {
    fc.assert(
      fc.property(documents, (document) => {
        const first = save(document);
        const second = save(parseMarkdown(first));
        if (second !== first) throw new Error(`first:\n${first}\n---- second:\n${second}\n----`);
      }),
      { numRuns: Number(process.env.FORMAT_PROPERTY_RUNS ?? 300) },
    );
  }, 120_000);

  it("a saved document reads the same with and without the sanitiser", () => {
    fc.assert(
      fc.property(documents, (document) => {
        const text = save(document);
        expect(parseMarkdown(text).toJSON()).toEqual(parseMarkdown(text, undefined, true).toJSON());
      }),
      { numRuns: Math.ceil(Number(process.env.FORMAT_PROPERTY_RUNS ?? 300) / 3) },
    );
  }, 120_000);
});
