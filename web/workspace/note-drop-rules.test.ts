// @vitest-environment node
import { describe, expect, it } from "vitest";
import { closestTabEdge, folderDropTargetData, sidebarAutoScrollSpeed, tabDropAt, tabDropFromTarget, type TabBox } from "./note-drop-rules";

describe("tab strip drops", () => {
  it.each([
    [100, "left"],
    [149, "left"],
    [150, "right"],
    [199, "right"],
    [Number.NaN, "right"],
  ] as const)("pointer at x=%d over a tab from 100 to 200 is nearer its %s edge", (x, edge) => {
    expect(closestTabEdge({ left: 100, width: 100 }, x)).toBe(edge);
  });

  it.each([
    ["the left edge of the third tab", { type: "note-tab-drop-target", noteId: "c", index: 2, edge: "left" }, 2],
    ["the right edge of the third tab", { type: "note-tab-drop-target", noteId: "c", index: 2, edge: "right" }, 3],
    ["the strip's end", { type: "note-tab-strip-drop-target", insertIndex: 3 }, 3],
  ])("a drop on %s inserts at %s", (_name, data, index) => {
    expect(tabDropFromTarget(data)?.index).toBe(index);
  });

  it("answers nothing for targets of other kinds", () => {
    expect(tabDropFromTarget(folderDropTargetData("f", "trigger"))).toBeNull();
    expect(tabDropFromTarget({ type: "note-tab-drop-target", noteId: "a", index: 0, edge: "top" })).toBeNull();
  });

  const tabs: TabBox[] = [
    { noteId: "a", left: 0, right: 100 },
    { noteId: "b", left: 104, right: 204 },
    { noteId: "c", left: 208, right: 308 },
  ];
  it.each([
    ["left of everything", -5, 0, { noteId: "a", edge: "left" }],
    ["the left half of the first tab", 20, 0, { noteId: "a", edge: "left" }],
    ["the right half of the first tab", 80, 1, { noteId: "b", edge: "left" }],
    ["the gap between the first two tabs", 102, 1, { noteId: "b", edge: "left" }],
    ["the right half of the last tab", 300, 3, { noteId: "c", edge: "right" }],
    ["past the last tab", 400, 3, "end"],
  ] as const)("another window's drag over %s inserts at %i", (_name, x, index, indicator) => {
    expect(tabDropAt(tabs, x)).toEqual({ index, indicator });
  });

  it("puts another window's drop over an empty strip at its end", () => {
    expect(tabDropAt([], 50)).toEqual({ index: 0, indicator: "end" });
  });
});

describe("sidebar scrolling during note drags", () => {
  // Content from y=100 to y=700.
  it.each([
    ["28 px below the top edge", 128, -7],
    ["at the top edge", 100, -14],
    ["above the top edge", 80, -14],
    ["56 px below the top edge", 156, 0],
    ["in the middle", 400, 0],
    ["28 px above the bottom edge", 672, 7],
    ["14 px above the bottom edge", 686, 10.5],
    ["below the bottom edge", 720, 14],
  ])("%s: %d px per frame", (_name, y, speed) => {
    expect(sidebarAutoScrollSpeed(y, 100, 700)).toBeCloseTo(speed);
  });

  it("scrolls towards the nearer edge in content lower than both zones together", () => {
    expect(sidebarAutoScrollSpeed(120, 100, 180)).toBeLessThan(0);
    expect(sidebarAutoScrollSpeed(170, 100, 180)).toBeGreaterThan(0);
  });

  it("does not scroll for a position that is not finite", () => {
    expect(sidebarAutoScrollSpeed(Number.NaN, 100, 700)).toBe(0);
  });
});
