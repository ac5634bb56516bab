import "./testing/dom";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import {
  Command,
  CommandDialog,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandItemIcon,
  CommandList,
  CommandShortcut,
} from "./command";

function Commands({ onSelect = vi.fn() }: { onSelect?: (value: string) => void }) {
  return (
    <>
      <CommandInput placeholder="Type a command" />
      <CommandList>
        <CommandEmpty>No results found.</CommandEmpty>
        <CommandGroup heading="Blocks">
          <CommandItem onSelect={onSelect} value="Heading 1">
            <CommandItemIcon id="heading-1" />
            Heading 1
          </CommandItem>
          <CommandItem onSelect={onSelect} value="Bullet list">
            <CommandItemIcon id="bullet-list" />
            Bullet list
          </CommandItem>
          <CommandItem onSelect={onSelect} value="Code block" data-checked="true">
            Code block
          </CommandItem>
          <CommandItem onSelect={onSelect} value="Settings" data-checked="true">
            Settings
            <CommandShortcut>Ctrl+,</CommandShortcut>
          </CommandItem>
        </CommandGroup>
      </CommandList>
    </>
  );
}

describe("CommandDialog", () => {
  it("is named Command Palette and described by default", async () => {
    render(
      <CommandDialog open>
        <Commands />
      </CommandDialog>,
    );
    const dialog = await screen.findByRole("dialog", { name: "Command Palette" });
    expect(dialog).toHaveAccessibleDescription("Search for a command to run...");
    expect(dialog.querySelector("[data-slot=dialog-close]")).toBeNull();
  });

  it("takes its own title and description", async () => {
    render(
      <CommandDialog open title="Insert block" description="Pick a block">
        <Commands />
      </CommandDialog>,
    );
    const dialog = await screen.findByRole("dialog", { name: "Insert block" });
    expect(dialog).toHaveAccessibleDescription("Pick a block");
  });

  it("closes on Escape through onOpenChange", async () => {
    const onOpenChange = vi.fn();
    render(
      <CommandDialog open onOpenChange={onOpenChange}>
        <Commands />
      </CommandDialog>,
    );
    await screen.findByRole("dialog");
    await userEvent.keyboard("{Escape}");
    expect(onOpenChange).toHaveBeenCalledWith(false, expect.anything());
  });
});

const items = () => [...document.querySelectorAll("[data-slot=command-item]")].map((item) => item.textContent);

describe("Command", () => {
  it("filters by the typed text and runs the selected item on Enter", async () => {
    const onSelect = vi.fn();
    render(
      <Command>
        <Commands onSelect={onSelect} />
      </Command>,
    );
    await userEvent.type(screen.getByPlaceholderText("Type a command"), "bul");
    await waitFor(() => expect(items()).toEqual(["Bullet list"]));
    await userEvent.keyboard("{Enter}");
    expect(onSelect).toHaveBeenCalledWith("Bullet list");
  });

  it("moves the selection with the arrow keys", async () => {
    render(
      <Command>
        <Commands />
      </Command>,
    );
    screen.getByPlaceholderText("Type a command").focus();
    const selected = () => document.querySelector("[data-selected=true]")?.textContent;
    expect(selected()).toContain("Heading 1");
    await userEvent.keyboard("{ArrowDown}");
    expect(selected()).toContain("Bullet list");
  });

  it("shows the empty message when nothing matches", async () => {
    render(
      <Command>
        <Commands />
      </Command>,
    );
    await userEvent.type(screen.getByPlaceholderText("Type a command"), "zzzz");
    await waitFor(() => expect(screen.getByText("No results found.")).toBeInTheDocument());
  });

  it("never shows the check mark beside a shortcut", () => {
    render(
      <Command>
        <Commands />
      </Command>,
    );
    const [code, settings] = ["Code block", "Settings"].map((name) =>
      [...document.querySelectorAll("[data-slot=command-item]")].find((el) => el.textContent?.startsWith(name))!,
    );
    const check = (item: Element) => item.querySelector(":scope > svg.lucide-check")!;
    expect(check(code).getAttribute("class")).toContain("group-data-[checked=true]/command-item:opacity-100");
    expect(check(settings).getAttribute("class")).toContain("group-has-data-[slot=command-shortcut]/command-item:hidden");
    expect(settings.querySelector("[data-slot=command-shortcut]")).toHaveTextContent("Ctrl+,");
  });

  it("draws block marks in its item icons", () => {
    render(
      <Command>
        <Commands />
      </Command>,
    );
    const icons = document.querySelectorAll("[data-slot=command-item-icon]");
    expect(icons[0]).toHaveTextContent("H1");
    expect(icons[1].querySelector("svg")).toHaveAttribute("width", "12");
  });
});
