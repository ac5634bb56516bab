import { EditorState } from "@tiptap/pm/state";
import { describe, expect, it } from "vitest";
import { loadMarkdown, noteSchema, serializeMarkdown } from "../format";
import { findTextMatches, replaceMatch } from "./find-replace";

const stateOf = (markdown: string) => EditorState.create({ doc: loadMarkdown(markdown, noteSchema()).doc });
const texts = (state: EditorState, query: string, caseSensitive = false) =>
  findTextMatches(state, query, caseSensitive).map((match) => state.doc.textBetween(match.from, match.to));

describe("findTextMatches", () => {
  it.each([
    ["finds a lower-case word in any letter case", "Plan plan PLAN", "plan", false, ["Plan", "plan", "PLAN"]],
    ["keeps to the letter case with match case on", "Plan plan PLAN", "plan", true, ["plan"]],
    ["trims the query", "a word here", "  word ", false, ["word"]],
    ["finds nothing for spaces only", "a b c", "   ", false, []],
    ["never overlaps matches (three in four)", "aaaa", "aaa", false, ["aaa"]],
    ["does not find a half-bold word by its full text", "**hal**f and half", "half", false, ["half"]],
    ["searches every block", "# one\n\n- one\n\n> one", "one", false, ["one", "one", "one"]],
    ["treats the query as plain text", "a.b axb (x)", ".b", false, [".b"]],
  ])("%s", (_name, markdown, query, caseSensitive, expected) => {
    expect(texts(stateOf(markdown), query, caseSensitive)).toEqual(expected);
  });
});

describe("replaceMatch", () => {
  it.each([
    ["plain text", "Hello world", "world", "there", "Hello there"],
    ["an empty replacement deletes the match", "Hello world", " world", "", "Hello"],
    ["a line break becomes a hard break", "Hello world", "world", "one\ntwo", "Hello one\\\ntwo"],
    ["a line break in code stays a line feed", "```\nold\n```", "old", "one\ntwo", "```\none\ntwo\n```"],
    ["keeps the marks of the match", "**bold word**", "word", "text", "**bold text**"],
  ])("%s", (_name, markdown, query, replacement, expected) => {
    const state = stateOf(markdown);
    const [match] = findTextMatches(state, query, true);
    const tr = state.tr;
    replaceMatch(tr, match, replacement);
    const written = serializeMarkdown(state.apply(tr).doc);
    expect(written).toBe(expected);
    // What is written reads back the same way (a raw line feed would come back as a space).
    expect(serializeMarkdown(loadMarkdown(written, noteSchema()).doc)).toBe(expected);
  });
});
