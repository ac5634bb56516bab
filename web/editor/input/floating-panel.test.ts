import { afterEach, describe, expect, it, vi } from "vitest";
import { placeFloatingPanel } from "./floating-panel";

afterEach(() => vi.unstubAllGlobals());

describe("placeFloatingPanel in a 1000 x 800 window", () => {
  it.each([
    ["below the anchor when there is room", { x: 100, y: 0 }, { top: 100, bottom: 120 }, { left: 100, top: 128 }],
    ["above the anchor near the bottom", { x: 100, y: 0 }, { top: 700, bottom: 720 }, { left: 100, top: 700 - 320 - 8 }],
    ["clamped to the right edge", { x: 900, y: 0 }, { top: 100, bottom: 120 }, { left: 1000 - 320, top: 128 }],
    ["kept off the left edge", { x: -50, y: 0 }, { top: 100, bottom: 120 }, { left: 8, top: 128 }],
    ["clamped to the top without an anchor", { x: 100, y: -30 }, null, { left: 100, top: 8 }],
  ])("%s", (_name, point, anchorRect, expected) => {
    vi.stubGlobal("innerWidth", 1000);
    vi.stubGlobal("innerHeight", 800);
    expect(placeFloatingPanel({ point, size: { width: 320, height: 320 }, anchorRect, gap: 8, padding: 8 })).toEqual(expected);
  });
});
