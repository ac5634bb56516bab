// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  countWords,
  dedupeHeadingSlugs,
  fileDirectiveRefs,
  mergeCollapsedSections,
  noteLinkUrl,
  parseNoteLink,
  readCollapsedSections,
  slugifyHeading,
} from "./note-text";

describe("collapsed sections in metadata", () => {
  it.each([
    ["no note", undefined, {}],
    ["an array of keys, one blank", { editor: { collapsedSections: ["l1:a:1", "  "] } }, { "l1:a:1": true }],
    ["an object with trimmed keys", { editor: { collapsedSections: { " l1:a:1 ": false, "": true } } }, { "l1:a:1": false }],
    ["a string value", { editor: { collapsedSections: { "l1:a:1": "yes" } } }, {}],
    ["an editor entry that is no object", { editor: 3 }, {}],
  ])("reads %s", (_name, metadata, expected) => {
    expect(readCollapsedSections(metadata === undefined ? null : { metadata })).toEqual(expected);
  });

  it("merges into metadata keeping its other entries", () => {
    expect(
      mergeCollapsedSections({ pinnedAt: 1, editor: { zoom: 2, collapsedSections: { old: true } } }, { " k ": true, "": false }),
    ).toEqual({
      pinnedAt: 1,
      editor: { zoom: 2, collapsedSections: { k: true } },
    });
    expect(mergeCollapsedSections({ editor: "x" }, { k: false })).toEqual({ editor: { collapsedSections: { k: false } } });
  });
});

describe("heading slugs", () => {
  it.each([
    ["Café Menu", "cafe-menu"],
    ["!!!", "section"],
    ["Привет мир", "привет-мир"],
    ["見出し 2", "見出し-2"],
    ["  Spaced   out ", "spaced-out"],
  ])("slugs %j as %j", (text, slug) => {
    expect(slugifyHeading(text)).toBe(slug);
  });

  it("numbers repeats from 2", () => {
    expect(dedupeHeadingSlugs([{ text: "Intro" }, { text: "intro" }, { text: "INTRO" }, { text: "?" }])).toEqual([
      "intro",
      "intro-2",
      "intro-3",
      "section",
    ]);
  });
});

describe("note links", () => {
  it.each([
    [{ noteId: "a b" }, "/notes/a%20b"],
    [{ noteId: "n1", headingId: "#intro" }, "/notes/n1#intro"],
    [{ noteId: "  " }, "/notes"],
  ])("writes %j as %s", (target, url) => {
    expect(noteLinkUrl(target)).toBe(url);
  });

  it.each([
    ["/notes/n1#intro", undefined, { noteId: "n1", headingId: "intro" }],
    ["/notes/a%20b#", undefined, { noteId: "a b" }],
    ["/notes/n1/extra", undefined, null],
    ["/other/n1", undefined, null],
    ["pennova-app://localhost/notes/n2", "pennova-app://localhost", { noteId: "n2" }],
    ["https://e.com/notes/n2", "pennova-app://localhost", null],
    ["notes/n2", undefined, null],
    ["   ", undefined, null],
  ])("reads %s", (text, origin, target) => {
    expect(parseNoteLink(text, { origin })).toEqual(target);
  });
});

describe("file directive references", () => {
  it("lists each attachment once in text order", () => {
    const text =
      '::file{id="b" name=" B " size="12.5"}\r\n::\n\ntext\n\n> ::file{id="a" type="image/png"}\n> ::\n::file{id="b" name="again"}\n::\n::file{name="no id"}\n::';
    expect(fileDirectiveRefs(text)).toEqual([{ id: "b", name: "B", size: 13 }]);
    expect(fileDirectiveRefs('  ::file{id="a" type="image/png"}\n::')).toEqual([{ id: "a", type: "image/png" }]);
    expect(fileDirectiveRefs("  ")).toEqual([]);
  });
});

describe("word count", () => {
  it.each([
    ["**two words**\n\n```\nlots of code here\n```", 2],
    ["# Title\n\n[link text](https://e.com) ![img](x.png) `code`", 3],
    ["", 0],
  ])("counts %j", (text, words) => {
    expect(countWords(text).words).toBe(words);
  });

  it("counts characters in UTF-16 units", () => {
    expect(countWords("a 😀")).toEqual({ words: 2, characters: 4 });
  });
});
