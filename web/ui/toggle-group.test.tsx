import "./testing/dom";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ToggleGroup, ToggleGroupItem, type ToggleGroupProps } from "./toggle-group";

function renderGroup(props: Partial<ToggleGroupProps> = {}) {
  const onValueChange = vi.fn();
  render(
    <ToggleGroup aria-label="align" onValueChange={onValueChange} {...props}>
      <ToggleGroupItem value="left">Left</ToggleGroupItem>
      <ToggleGroupItem value="center">Center</ToggleGroupItem>
      <ToggleGroupItem value="right">Right</ToggleGroupItem>
    </ToggleGroup>,
  );
  return onValueChange;
}

const pressed = () =>
  screen
    .getAllByRole("button")
    .filter((b) => b.getAttribute("aria-pressed") === "true")
    .map((b) => b.textContent);

describe("ToggleGroup values", () => {
  it.each([
    ["single", false, ["Left", "Center", "Center"], [["left"], ["center"], []], []],
    ["multiple", true, ["Left", "Center", "Left"], [["left"], ["left", "center"], ["center"]], ["Center"]],
  ])("%s: presses give the expected lists", async (_name, multiple, clicks, lists, finallyPressed) => {
    const onValueChange = renderGroup({ multiple });
    for (const name of clicks) await userEvent.click(screen.getByRole("button", { name }));
    expect(onValueChange.mock.calls.map((call) => call[0])).toEqual(lists);
    expect(pressed()).toEqual(finallyPressed);
  });

  it("follows a controlled value", async () => {
    const onValueChange = renderGroup({ value: ["right"] });
    await userEvent.click(screen.getByRole("button", { name: "Left" }));
    expect(onValueChange).toHaveBeenCalledWith(["left"], expect.anything());
    expect(pressed()).toEqual(["Right"]);
  });

  it("wraps arrow-key focus from the last item to the first", async () => {
    renderGroup();
    screen.getByRole("button", { name: "Right" }).focus();
    await userEvent.keyboard("{ArrowRight}");
    expect(screen.getByRole("button", { name: "Left" })).toHaveFocus();
  });
});

describe("ToggleGroup styles", () => {
  it.each([
    ["the group's variant wins over the item's", "outline", "default", "outline"],
    ["without a group variant each item keeps its own", undefined, "outline", "outline"],
    ["without either the default applies", undefined, undefined, "default"],
  ] as const)("%s", (_name, groupVariant, itemVariant, effective) => {
    render(
      <ToggleGroup variant={groupVariant}>
        <ToggleGroupItem value="a" variant={itemVariant}>
          A
        </ToggleGroupItem>
      </ToggleGroup>,
    );
    const item = screen.getByRole("button", { name: "A" });
    expect(item).toHaveAttribute("data-variant", effective);
    expect(item.className.includes("border-input")).toBe(effective === "outline");
  });

  it("hands spacing and orientation to the group and its items", () => {
    render(
      <ToggleGroup spacing={2} orientation="vertical" size="sm">
        <ToggleGroupItem value="a">A</ToggleGroupItem>
      </ToggleGroup>,
    );
    const group = screen.getByRole("group");
    expect(group).toHaveAttribute("data-spacing", "2");
    expect(group).toHaveAttribute("data-orientation", "vertical");
    expect(group.style.getPropertyValue("--gap")).toBe("2");
    const item = screen.getByRole("button");
    expect(item).toHaveAttribute("data-spacing", "2");
    expect(item).toHaveAttribute("data-size", "sm");
  });
});
