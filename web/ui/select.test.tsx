import "./testing/dom";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./select";

const currencies = { USD: "US Dollars", EUR: "Euro", GBP: "Pound Sterling" };

function CurrencySelect({
  alignItemWithTrigger,
  ...props
}: {
  alignItemWithTrigger?: boolean;
  defaultValue?: string;
  defaultOpen?: boolean;
  onValueChange?: (value: string | null) => void;
}) {
  return (
    <Select items={currencies} {...props}>
      <SelectTrigger aria-label="Currency" size="sm">
        <SelectValue placeholder="Select a currency" />
      </SelectTrigger>
      <SelectContent alignItemWithTrigger={alignItemWithTrigger}>
        {Object.entries(currencies).map(([code, name]) => (
          <SelectItem key={code} value={code}>
            {name}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

function renderSelect(onValueChange = vi.fn(), alignItemWithTrigger?: boolean) {
  render(<CurrencySelect onValueChange={onValueChange} alignItemWithTrigger={alignItemWithTrigger} />);
  return onValueChange;
}

describe("Select", () => {
  it("shows the placeholder until an option is chosen", async () => {
    const onValueChange = renderSelect();
    const trigger = screen.getByRole("combobox", { name: "Currency" });
    expect(trigger).toHaveTextContent("Select a currency");
    expect(trigger).toHaveAttribute("data-placeholder");
    expect(trigger).toHaveAttribute("data-size", "sm");
    await userEvent.click(trigger);
    await userEvent.click(await screen.findByRole("option", { name: "Euro" }));
    expect(onValueChange).toHaveBeenCalledWith("EUR", expect.anything());
    await waitFor(() => expect(trigger).toHaveTextContent("Euro"));
    expect(trigger).not.toHaveAttribute("data-placeholder");
  });

  it.each([
    [undefined, "true"],
    [false, "false"],
  ])("with alignItemWithTrigger %s marks data-align-trigger %s", async (align, mark) => {
    renderSelect(vi.fn(), align);
    await userEvent.click(screen.getByRole("combobox"));
    const popup = await waitFor(() => document.querySelector("[data-slot=select-content]")!);
    expect(popup).toHaveAttribute("data-align-trigger", mark);
  });

  it("marks the chosen option with the check indicator", async () => {
    render(<CurrencySelect defaultValue="GBP" defaultOpen />);
    const chosen = await screen.findByRole("option", { name: "Pound Sterling" });
    expect(chosen.querySelector("svg.lucide-check")).not.toBeNull();
    expect(screen.getByRole("option", { name: "Euro" }).querySelector("svg")).toBeNull();
  });
});
