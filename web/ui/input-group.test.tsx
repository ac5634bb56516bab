import "./testing/dom";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { SearchIcon } from "lucide-react";
import { describe, expect, it } from "vitest";
import { InputGroup, InputGroupAddon, InputGroupButton, InputGroupInput, InputGroupTextarea } from "./input-group";

describe("InputGroupAddon", () => {
  it.each([
    ["the addon's icon", "icon", true],
    ["the addon's text", "text", true],
    ["a button inside the addon", "button", false],
  ])("a click on %s focuses the input: %s", async (_name, target, focuses) => {
    render(
      <InputGroup>
        <InputGroupInput aria-label="query" />
        <InputGroupAddon>
          <SearchIcon data-testid="icon" />
          <span>text</span>
          <InputGroupButton>button</InputGroupButton>
        </InputGroupAddon>
      </InputGroup>,
    );
    const element =
      target === "icon" ? screen.getByTestId("icon") : target === "text" ? screen.getByText("text") : screen.getByRole("button");
    await userEvent.click(element);
    if (focuses) expect(screen.getByLabelText("query")).toHaveFocus();
    else expect(screen.getByLabelText("query")).not.toHaveFocus();
  });

  it("moves no focus in a group whose control is a text area", async () => {
    render(
      <InputGroup>
        <InputGroupTextarea aria-label="body" />
        <InputGroupAddon align="block-end">hint</InputGroupAddon>
      </InputGroup>,
    );
    await userEvent.click(screen.getByText("hint"));
    expect(screen.getByLabelText("body")).not.toHaveFocus();
    expect(document.body).toHaveFocus();
  });

  it.each(["inline-start", "inline-end", "block-start", "block-end"] as const)("writes align %s as data-align", (align) => {
    render(<InputGroupAddon align={align}>a</InputGroupAddon>);
    expect(screen.getByText("a")).toHaveAttribute("data-align", align);
  });

  it("defaults to inline-start", () => {
    render(<InputGroupAddon>a</InputGroupAddon>);
    expect(screen.getByText("a")).toHaveAttribute("data-align", "inline-start");
  });
});

describe("InputGroupButton", () => {
  it.each([
    ["xs", "h-5"],
    ["sm", "h-7"],
    ["icon-xs", "size-6"],
    ["icon-sm", "size-7"],
  ] as const)("size %s lays %s over the button's default size", (size, mark) => {
    render(<InputGroupButton size={size}>b</InputGroupButton>);
    const button = screen.getByRole("button");
    expect(button).toHaveAttribute("data-size", size);
    expect(button).toHaveAttribute("data-slot", "button");
    expect(button).toHaveAttribute("type", "button");
    expect(button.className.split(" ")).toContain(mark);
  });

  it("turns an Input into the group's control", () => {
    render(<InputGroupInput aria-label="q" aria-invalid="true" />);
    const input = screen.getByLabelText("q");
    expect(input).toHaveAttribute("data-slot", "input-group-control");
    expect(input.className.split(" ")).toEqual(expect.arrayContaining(["border-0", "ring-0", "aria-invalid:ring-0"]));
  });
});
