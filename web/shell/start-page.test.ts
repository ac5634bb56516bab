import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const html = readFileSync(join(process.cwd(), "assets/index.html"), "utf8");
const page = new DOMParser().parseFromString(html, "text/html");
const prePaint = Array.from(page.head.querySelectorAll("script")).find((s) => !s.type && !s.src)!.textContent!;

function runPrePaint({ path, stored, systemDark }: { path: string; stored: string | null; systemDark: boolean }) {
  window.history.replaceState(null, "", path);
  if (stored !== null) localStorage.setItem("ui-theme", stored);
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: query === "(prefers-color-scheme: dark)" && systemDark }));
  new Function(prePaint)();
}

const root = document.documentElement;

beforeEach(() => {
  localStorage.clear();
  root.className = "";
  root.style.colorScheme = "";
});
afterEach(() => {
  vi.unstubAllGlobals();
  window.history.replaceState(null, "", "/");
});

describe("start page pre-paint script", () => {
  it.each([
    // stored theme, system dark, class and colour scheme
    ["dark", false, "dark"],
    ["light", true, "light"],
    [null, true, "dark"],
    [null, false, "light"],
    ["system", true, "dark"],
    ["sepia", false, "light"],
    ["sepia", true, "dark"],
    ["", true, "dark"],
    ["dark mode", false, "light"],
  ])("stored %j with a dark system %s paints %s", (stored, systemDark, resolved) => {
    runPrePaint({ path: "/", stored, systemDark });
    expect(Array.from(root.classList)).toEqual([resolved]);
    expect(root.style.colorScheme).toBe(resolved);
  });

  it.each([
    ["/focused/abc/bubble", true],
    ["/focused/abc/bubble/", true],
    ["/focused/abc%20d/bubble?orgId=o", true],
    ["/focused//bubble", false],
    ["/focused/abc/bubble/x", false],
    ["/focused/abc", false],
    ["/", false],
  ])("path %s marks a bubble page: %s", (path, bubble) => {
    runPrePaint({ path, stored: "dark", systemDark: false });
    expect(root.classList.contains("focused-bubble-document")).toBe(bubble);
    expect(root.classList.contains("dark")).toBe(true);
  });

  it("stops quietly when local storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(() => runPrePaint({ path: "/", stored: null, systemDark: true })).toThrow("denied");
    expect(root.className).toBe("");
  });
});

describe("start page document", () => {
  it("orders the head as the web view needs it", () => {
    const head = Array.from(page.head.children).map((el) => {
      if (el.tagName === "META") return el.getAttribute("charset") ? "charset" : el.getAttribute("name");
      if (el.tagName === "LINK") return `${el.getAttribute("rel")}:${el.getAttribute("type")}:${el.getAttribute("href")}`;
      if (el.tagName === "SCRIPT") return (el as HTMLScriptElement).type === "module" ? "module" : "pre-paint";
      return el.tagName.toLowerCase();
    });
    expect(head).toEqual([
      "charset",
      "icon:image/svg+xml:/app-icon-dark-rounded-xl.svg",
      "viewport",
      "referrer",
      "pre-paint",
      "style",
      "title",
      "module",
    ]);
    expect(page.title).toBe("Pennova");
    expect(page.querySelector('meta[name="referrer"]')!.getAttribute("content")).toBe("strict-origin-when-cross-origin");
  });

  it("holds the mount element with the startup placeholder", () => {
    expect(page.documentElement.getAttribute("lang")).toBe("en");
    expect(page.body.className).toBe("relative overflow-hidden overscroll-none");
    expect(page.body.children).toHaveLength(1);
    const mount = page.getElementById("root")!;
    expect(mount.className).toBe("relative");
    expect(mount.innerHTML).toBe('<div id="startup-shell" aria-hidden="true"></div>');
  });

  it("declares the start colours", () => {
    const style = page.head.querySelector("style")!.textContent!;
    for (const [name, value] of [
      ["--startup-bg-light", "oklch(1 0 0)"],
      ["--startup-bg-dark", "oklch(0.13 0.028 261.692)"],
      ["--startup-fg-light", "oklch(0.147 0.004 49.25)"],
      ["--startup-fg-dark", "oklch(0.985 0.002 247.839)"],
    ]) {
      expect(style).toContain(`${name}: ${value};`);
    }
  });
});
