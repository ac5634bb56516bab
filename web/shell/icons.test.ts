import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const publicFile = (name: string) => readFileSync(join(process.cwd(), "assets/public", name));
const svg = (name: string) => new DOMParser().parseFromString(publicFile(name).toString("utf8"), "image/svg+xml").documentElement;

describe("icons and logos", () => {
  it.each([
    ["icon-dark.svg", "793", "491", "0 0 793 491", "#1F1F1F"],
    ["icon-light.svg", "793", "491", "0 0 793 491", "#FFFFFF"],
    ["pennova-logo-black.svg", "1000", "400", "0 0 750 307.92", "#000000"],
    ["pennova-logo-white.svg", "1000", "400", "0 0 750 307.92", "#ffffff"],
  ])("%s is %sx%s, filled shapes only", (name, width, height, viewBox, fill) => {
    const root = svg(name);
    expect([root.getAttribute("width"), root.getAttribute("height"), root.getAttribute("viewBox")]).toEqual([width, height, viewBox]);
    expect(root.querySelector("text, [stroke]")).toBeNull();
    expect(root.querySelector(`[fill="${fill}"]`)).not.toBeNull();
  });

  it.each([
    ["app-icon-dark-rounded-xl.svg", "200", false],
    ["app-icon-dark-rounded.svg", "100", false],
    ["app-icon-dark.svg", "0", true],
  ])("%s is the 1024 application icon with corner radius %s", (name, radius, shadow) => {
    const root = svg(name);
    expect([root.getAttribute("width"), root.getAttribute("height")]).toEqual(["1024", "1024"]);
    expect(root.querySelector("rect")!.getAttribute("rx")).toBe(radius);
    expect(Array.from(root.querySelectorAll("stop"), (s) => s.getAttribute("stop-color"))).toEqual([
      "#314CA5",
      "#1E3A8A",
      "#172554",
      "#FFFFFF",
      "#DBEAFE",
    ]);
    expect(root.querySelector('g[transform="translate(116 267)"]')).not.toBeNull();
    expect(root.querySelector("#mark-shadow") !== null).toBe(shadow);
  });

  it("ships a favicon with 16 and 32 pixel images", () => {
    const ico = publicFile("favicon.ico");
    expect(ico.readUInt16LE(2)).toBe(1);
    expect(ico.readUInt16LE(4)).toBe(2);
    expect([ico[6], ico[6 + 16]].sort((a, b) => a - b)).toEqual([16, 32]);
  });
});
