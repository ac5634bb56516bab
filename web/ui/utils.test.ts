import "./testing/dom";
import { describe, expect, it } from "vitest";
import { cn } from "./utils";

describe("cn", () => {
  it.each([
    ["all-side padding after horizontal padding replaces it", ["px-2", "p-3"], "p-3"],
    ["horizontal padding after all-side padding keeps both", ["p-3", "px-2"], "p-3 px-2"],
    ["a single-side padding is covered by a later all-side one", ["pl-2 pt-1", "p-4"], "p-4"],
    ["hover and plain background colours stand side by side", ["bg-primary", "hover:bg-muted"], "bg-primary hover:bg-muted"],
    ["two plain background colours leave the later one", ["bg-primary", "bg-muted"], "bg-muted"],
    ["a later height replaces an earlier one", ["h-7 px-2", "h-10"], "px-2 h-10"],
    ["a square size covers width and height", ["w-4 h-4", "size-6"], "size-6"],
    ["font size with line height covers a line height", ["leading-6", "text-xs/relaxed"], "text-xs/relaxed"],
    ["different conditions are compared as a set", ["dark:hover:bg-muted", "hover:dark:bg-accent"], "hover:dark:bg-accent"],
    ["importance keeps both", ["h-4", "h-5!"], "h-4 h-5!"],
    ["unknown classes are kept", ["zv-mark", "other-thing", "zv-mark"], "zv-mark other-thing zv-mark"],
    ["ring widths conflict", ["ring-2", "ring-0"], "ring-0"],
  ])("%s", (_name, input, expected) => {
    expect(cn(...input)).toBe(expected);
  });

  it.each([
    ["false, null, undefined, 0 and empty texts", ["a", false, null, undefined, 0, "", "b"], "a b"],
    ["the same inside lists", [["a", [false, ["b", null]], 0, ""]], "a b"],
    ["records contribute their truthy keys in order", [{ a: true, b: false, c: 1 }], "a c"],
    ["numbers other than 0 contribute their digits", [1, 0, "x"], "1 x"],
  ])("ignores %s", (_name, input, expected) => {
    expect(cn(...(input as Parameters<typeof cn>))).toBe(expected);
  });

  it("answers a repeated string the same way", () => {
    // The order of the given classes is part of what is tested.
    // prettier-ignore
    const once = cn("px-2 py-1 px-4");
    // prettier-ignore
    expect(cn("px-2 py-1 px-4")).toBe(once);
    expect(once).toBe("py-1 px-4");
  });
});
