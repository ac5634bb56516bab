import "./testing/dom";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { FolderCombobox } from "./testing/fixtures";

function renderCombobox(onValueChange = vi.fn()) {
  render(<FolderCombobox onValueChange={onValueChange} />);
  return onValueChange;
}

const options = () => screen.queryAllByRole("option").map((option) => option.textContent);

describe("Combobox", () => {
  it.each([
    ["re", ["Recipes", "Research"]],
    ["i", ["Inbox", "Ideas", "Recipes"]],
    ["journal", ["Journal"]],
  ])("typing %s leaves %o", async (text, expected) => {
    renderCombobox();
    await userEvent.type(screen.getByRole("combobox", { name: "Folder" }), text);
    await waitFor(() => expect(options()).toEqual(expected));
  });

  it("shows the empty message when nothing matches", async () => {
    renderCombobox();
    await userEvent.type(screen.getByRole("combobox"), "zzz");
    await waitFor(() => expect(options()).toEqual([]));
    expect(screen.getByText("No folders found.")).toBeVisible();
  });

  it("chooses the highlighted option with the keyboard and marks it", async () => {
    const onValueChange = renderCombobox();
    const input = screen.getByRole("combobox");
    await userEvent.type(input, "res");
    await waitFor(() => expect(options()).toEqual(["Research"]));
    await userEvent.keyboard("{ArrowDown}");
    const option = screen.getByRole("option", { name: "Research" });
    await waitFor(() => expect(option).toHaveAttribute("data-highlighted"));
    await userEvent.keyboard("{Enter}");
    expect(onValueChange).toHaveBeenCalledWith("Research", expect.anything());
    expect(input).toHaveValue("Research");
  });

  it("marks the popup and its input group", async () => {
    renderCombobox();
    await userEvent.type(screen.getByRole("combobox"), "i");
    const popup = await waitFor(() => document.querySelector("[data-slot=combobox-content]")!);
    expect(popup).toHaveAttribute("data-chips", "false");
    expect(screen.getByRole("combobox").closest("[data-slot=input-group]")).not.toBeNull();
  });
});
