import { act, render, screen } from "@testing-library/react";
import { toast } from "sonner";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ThemeProvider } from "@/ui/theme";
import { Toaster } from "./toaster";

beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
});

describe("Toaster", () => {
  it.each(["dark", "light", "system"] as const)("takes the theme choice %s and the window's toast looks", async (theme) => {
    render(
      <ThemeProvider defaultTheme={theme}>
        <Toaster />
      </ThemeProvider>,
    );
    act(() => {
      toast.error("Failed to save note.");
    });
    const item = await screen.findByText("Failed to save note.");
    const list = item.closest("[data-sonner-toaster]")!;
    expect(list.getAttribute("data-sonner-theme")).toBe(theme === "system" ? "light" : theme);
    expect(list.className.split(" ")).toEqual(expect.arrayContaining(["toaster", "group"]));
    expect(list.getAttribute("style")).toContain("--normal-bg: var(--popover)");
    expect(list.getAttribute("style")).toContain("--offset-bottom: 12px");
    expect(item.closest("[data-sonner-toast]")!.className).toContain("cn-toast");
    act(() => toast.dismiss());
  });
});
