import "./testing/dom";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Button } from "./button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from "./dropdown-menu";
import { MenuChoices } from "./testing/fixtures";

function Menu({ onSelect, withSub = true }: { onSelect: () => void; withSub?: boolean }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger render={<Button />}>Options</DropdownMenuTrigger>
      <DropdownMenuContent>
        <DropdownMenuItem onClick={onSelect}>Rename</DropdownMenuItem>
        <DropdownMenuItem variant="destructive" inset>
          Delete
        </DropdownMenuItem>
        <MenuChoices />
        {withSub && (
          <DropdownMenuSub>
            <DropdownMenuSubTrigger>Move to</DropdownMenuSubTrigger>
            <DropdownMenuSubContent>
              <DropdownMenuItem>Inbox</DropdownMenuItem>
            </DropdownMenuSubContent>
          </DropdownMenuSub>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

async function open(onSelect = vi.fn()) {
  render(<Menu onSelect={onSelect} />);
  await userEvent.click(screen.getByRole("button", { name: "Options" }));
  return screen.findByRole("menu");
}

describe("DropdownMenu", () => {
  it("toggles a checkbox item and stays open", async () => {
    await open();
    const item = screen.getByRole("menuitemcheckbox", { name: "Pinned" });
    expect(item).toHaveAttribute("aria-checked", "false");
    expect(item.querySelector("svg")).toBeNull();
    await userEvent.click(item);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    expect(item).toHaveAttribute("aria-checked", "true");
    expect(item.querySelector("[data-slot=dropdown-menu-checkbox-item-indicator] svg")).not.toBeNull();
    await userEvent.click(item);
    expect(item).toHaveAttribute("aria-checked", "false");
  });

  it("selects a radio item, shows the check mark and stays open", async () => {
    await open();
    const date = screen.getByRole("menuitemradio", { name: "By date" });
    await userEvent.click(date);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    expect(date).toHaveAttribute("aria-checked", "true");
    expect(date.querySelector("[data-slot=dropdown-menu-radio-item-indicator] svg.lucide-check")).not.toBeNull();
    expect(screen.getByRole("menuitemradio", { name: "By title" })).toHaveAttribute("aria-checked", "false");
  });

  it("closes when an ordinary item is chosen and returns focus to the trigger", async () => {
    const onSelect = vi.fn();
    await open(onSelect);
    await userEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    expect(onSelect).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(screen.getByRole("button", { name: "Options" })).toHaveFocus();
  });

  it("moves with the arrow keys and closes on Escape", async () => {
    render(<Menu onSelect={vi.fn()} withSub={false} />);
    screen.getByRole("button", { name: "Options" }).focus();
    await userEvent.keyboard("{Enter}");
    await screen.findByRole("menu");
    await waitFor(() => expect(screen.getByRole("menuitem", { name: "Rename" })).toHaveFocus());
    const seen: string[] = [];
    for (const key of ["{ArrowDown}", "{ArrowDown}", "{ArrowUp}"]) {
      await userEvent.keyboard(key);
      seen.push(document.activeElement?.textContent ?? "");
    }
    expect(seen).toEqual(["Delete", "Pinned", "Delete"]);
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(screen.getByRole("button", { name: "Options" })).toHaveFocus();
  });

  it("opens a submenu with the arrow key pointing into it", async () => {
    await open();
    const trigger = screen.getByRole("menuitem", { name: "Move to" });
    trigger.focus();
    await userEvent.keyboard("{ArrowRight}");
    const inbox = await screen.findByRole("menuitem", { name: "Inbox" });
    expect(inbox.closest("[data-slot=dropdown-menu-sub-content]")).not.toBeNull();
    expect(trigger).toHaveAttribute("data-popup-open");
  });

  it("marks variant and inset on items", async () => {
    await open();
    const item = screen.getByRole("menuitem", { name: "Delete" });
    expect(item).toHaveAttribute("data-variant", "destructive");
    expect(item).toHaveAttribute("data-inset", "");
    expect(screen.getByRole("menuitem", { name: "Rename" })).not.toHaveAttribute("data-inset");
  });
});
