import "./testing/dom";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "./tabs";

function renderTabs(variant?: "default" | "line", orientation?: "horizontal" | "vertical") {
  const onValueChange = vi.fn();
  render(
    <Tabs defaultValue="general" onValueChange={onValueChange} orientation={orientation}>
      <TabsList variant={variant}>
        <TabsTrigger value="general">General</TabsTrigger>
        <TabsTrigger value="sync">Sync</TabsTrigger>
        <TabsTrigger value="about">About</TabsTrigger>
      </TabsList>
      <TabsContent value="general">General page</TabsContent>
      <TabsContent value="sync">Sync page</TabsContent>
      <TabsContent value="about">About page</TabsContent>
    </Tabs>,
  );
  return onValueChange;
}

describe("Tabs", () => {
  it("selects a tab on press and shows only its panel", async () => {
    const onValueChange = renderTabs();
    expect(screen.getByRole("tabpanel")).toHaveTextContent("General page");
    await userEvent.click(screen.getByRole("tab", { name: "Sync" }));
    expect(onValueChange).toHaveBeenCalledWith("sync", expect.anything());
    expect(screen.getByRole("tab", { name: "Sync" })).toHaveAttribute("data-active");
    expect(screen.getByRole("tabpanel")).toHaveTextContent("Sync page");
  });

  it.each([
    ["horizontal", "{ArrowRight}", "{ArrowLeft}"],
    ["vertical", "{ArrowDown}", "{ArrowUp}"],
  ] as const)("%s: arrow keys move the focus with wrapping and Enter selects", async (orientation, next, previous) => {
    renderTabs("default", orientation);
    screen.getByRole("tab", { name: "General" }).focus();
    await userEvent.keyboard(previous);
    expect(screen.getByRole("tab", { name: "About" })).toHaveFocus();
    await userEvent.keyboard(next);
    await userEvent.keyboard(next);
    expect(screen.getByRole("tab", { name: "Sync" })).toHaveFocus();
    await userEvent.keyboard("{Enter}");
    expect(screen.getByRole("tabpanel")).toHaveTextContent("Sync page");
  });

  it.each(["default", "line"] as const)("writes the %s variant and the orientation", (variant) => {
    renderTabs(variant);
    expect(screen.getByRole("tablist")).toHaveAttribute("data-variant", variant);
    expect(screen.getByRole("tablist").closest("[data-slot=tabs]")).toHaveAttribute("data-orientation", "horizontal");
  });
});
