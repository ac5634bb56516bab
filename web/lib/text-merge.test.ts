import { describe, expect, it } from "vitest";
import { mergeTexts } from "./text-merge";

describe("mergeTexts", () => {
  it.each([
    ["changes in different paragraphs", "One.\n\nTwo.", "One alpha.\n\nTwo.", "One.\n\nTwo beta.", "One alpha.\n\nTwo beta."],
    [
      "changes of different words of one line",
      "red green blue",
      "dark red green blue",
      "red green light blue",
      "dark red green light blue",
    ],
    ["only one side changed", "base text", "base text", "their text", "their text"],
    ["both made the same change", "a b", "a b c", "a b c", "a b c"],
    [
      "a deletion beside an insertion elsewhere",
      "keep drop keep\n\nend",
      "keep keep\n\nend",
      "keep drop keep\n\nend, more",
      "keep keep\n\nend, more",
    ],
    ["a closing line break one side adds", "Top.\n\nEnd.", "Top. a\n\nEnd.\n", "Top.\n\nEnd. b", "Top. a\n\nEnd. b\n"],
    ["texts with accents and marks", "Café: 1.", "Café: 1, 2.", "Le Café: 1.", "Le Café: 1, 2."],
  ])("merges %s", (_, base, ours, theirs, expected) => {
    expect(mergeTexts(base, ours, theirs)).toEqual({ text: expected, clean: true });
  });

  it("leaves an overlap unmerged and answers our text", () => {
    expect(mergeTexts("the cat sat", "the dog sat", "the bird sat")).toEqual({ text: "the dog sat", clean: false });
  });
});
