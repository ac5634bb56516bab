import { describe, expect, it } from "vitest";

describe("toolchain", () => {
  it("runs TypeScript tests in a DOM", () => {
    const el = document.createElement("div");
    el.dataset.slot = "x";
    expect(el.getAttribute("data-slot")).toBe("x");
  });
});
