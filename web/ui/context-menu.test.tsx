import "./testing/dom";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuSub,
  ContextMenuSubContent,
  ContextMenuSubTrigger,
  ContextMenuTrigger,
} from "./context-menu";

function renderMenu(onOpen = vi.fn()) {
  render(
    <ContextMenu>
      <ContextMenuTrigger>Note row</ContextMenuTrigger>
      <ContextMenuContent>
        <ContextMenuItem onClick={onOpen}>Open</ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem variant="destructive">Delete</ContextMenuItem>
        <ContextMenuSub>
          <ContextMenuSubTrigger inset>Move to</ContextMenuSubTrigger>
          <ContextMenuSubContent>
            <ContextMenuItem>Inbox</ContextMenuItem>
          </ContextMenuSubContent>
        </ContextMenuSub>
      </ContextMenuContent>
    </ContextMenu>,
  );
}

describe("ContextMenu", () => {
  it("opens on a right click at the trigger, with every part marked", async () => {
    renderMenu();
    expect(screen.queryByRole("menu")).toBeNull();
    await userEvent.pointer({ keys: "[MouseRight]", target: screen.getByText("Note row") });
    const menu = await screen.findByRole("menu");
    expect(menu).toHaveAttribute("data-slot", "context-menu-content");
    expect(screen.getByText("Note row")).toHaveAttribute("data-slot", "context-menu-trigger");
    expect(screen.getByRole("menuitem", { name: "Open" })).toHaveAttribute("data-slot", "context-menu-item");
    expect(screen.getByRole("separator")).toHaveAttribute("data-slot", "context-menu-separator");
    const sub = screen.getByRole("menuitem", { name: "Move to" });
    expect(sub).toHaveAttribute("data-slot", "context-menu-sub-trigger");
    expect(sub).toHaveAttribute("data-inset", "");
    expect(screen.getByRole("menuitem", { name: "Delete" })).toHaveAttribute("data-variant", "destructive");
  });

  it("does not open on a primary click", async () => {
    renderMenu();
    await userEvent.click(screen.getByText("Note row"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("runs an item and closes", async () => {
    const onOpen = vi.fn();
    renderMenu(onOpen);
    fireEvent.contextMenu(screen.getByText("Note row"), { clientX: 40, clientY: 40 });
    await userEvent.click(await screen.findByRole("menuitem", { name: "Open" }));
    expect(onOpen).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });

  it("closes on Escape", async () => {
    renderMenu();
    fireEvent.contextMenu(screen.getByText("Note row"), { clientX: 40, clientY: 40 });
    await screen.findByRole("menu");
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });

  it("opens its submenu with the arrow key", async () => {
    renderMenu();
    fireEvent.contextMenu(screen.getByText("Note row"), { clientX: 40, clientY: 40 });
    const trigger = await screen.findByRole("menuitem", { name: "Move to" });
    trigger.focus();
    await userEvent.keyboard("{ArrowRight}");
    const inbox = await screen.findByRole("menuitem", { name: "Inbox" });
    expect(inbox.closest("[data-slot=context-menu-sub-content]")).not.toBeNull();
  });
});
