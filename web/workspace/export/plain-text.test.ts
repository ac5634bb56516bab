// @vitest-environment node
import { describe, expect, it } from "vitest";
import { markdownToPlainText } from "./plain-text";

describe("markdownToPlainText", () => {
  it.each([
    ["heading and paragraph", "# Title\n\nSome *bold* and **strong** text", "Title\n\nSome bold and strong text"],
    ["links and images give their text", "See [the site](https://x.test) and ![a cat](cat.png)", "See the site and a cat"],
    ["escapes give the character, references stay", "a\\*b &amp; c &#35;", "a*b &amp; c &#35;"],
    ["inline HTML stays as written", "x <b>y</b> z", "x <b>y</b> z"],
    ["hard and soft breaks", "one  \ntwo\nthree", "one\ntwo\nthree"],
    ["bullet list", "- a\n- b", "- a\n- b"],
    ["ordered list from its start", "3. a\n4. b", "3. a\n4. b"],
    ["checklist", "- [ ] todo\n- [X] done", "- [ ] todo\n- [x] done"],
    ["item with more lines and a nested list", "1. first\n\n   more\n   - inner", "1. first\nmore\n- inner"],
    ["block quote", "> quoted\n>\n> again", "quoted\n\nagain"],
    ["code keeps its text", "```ts\nconst  x = 1;\n```", "const x = 1;"],
    ["breaks and HTML blocks give nothing", "a\n\n---\n\n<div>\nhidden\n</div>\n\nb", "a\n\nb"],
    ["file directives stay", '::file{id="att-1" name="a \\"b\\".pdf"}\n::', '::file{id="att-1" name="a \\"b\\".pdf"}\n::'],
    ["table rows", "| a | b |\n|---|---|\n| 1 | 2 |", "a | b\n1 | 2"],
    ["blanks collapse and lines are trimmed", "  a \t  b  ", "a b"],
    ["empty", "", ""],
  ])("%s", (_, markdown, expected) => {
    expect(markdownToPlainText(markdown)).toBe(expected);
  });
});
