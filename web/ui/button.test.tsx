import "./testing/dom";
import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Button, buttonVariants } from "./button";

const variants = ["default", "outline", "secondary", "ghost", "destructive", "link"] as const;
const sizes = ["default", "xs", "sm", "lg", "icon", "icon-xs", "icon-sm", "icon-lg"] as const;

const variantMark: Record<(typeof variants)[number], string> = {
  default: "bg-primary",
  outline: "border-border",
  secondary: "bg-secondary",
  ghost: "hover:bg-muted",
  destructive: "bg-destructive/10",
  link: "text-primary",
};

const sizeMark: Record<(typeof sizes)[number], string> = {
  default: "h-7",
  xs: "h-5",
  sm: "h-6",
  lg: "h-8",
  icon: "size-7",
  "icon-xs": "size-5",
  "icon-sm": "size-6",
  "icon-lg": "size-8",
};

const combinations = variants.flatMap((variant) => sizes.map((size) => [variant, size] as const));

describe("buttonVariants", () => {
  it.each(combinations)("variant %s with size %s carries both options' classes", (variant, size) => {
    const classes = buttonVariants({ variant, size }).split(" ");
    expect(classes).toContain("inline-flex");
    expect(classes).toContain(variantMark[variant]);
    expect(classes).toContain(sizeMark[size]);
    for (const other of variants) {
      if (variantMark[other] !== variantMark[variant]) expect(classes).not.toContain(variantMark[other]);
    }
  });

  it("uses the default variant and size when none is asked for", () => {
    expect(buttonVariants()).toBe(buttonVariants({ variant: "default", size: "default" }));
  });

  it("gives only the base and the size classes for variant null", () => {
    const classes = buttonVariants({ variant: null, size: "sm" }).split(" ");
    for (const mark of Object.values(variantMark)) expect(classes).not.toContain(mark);
    expect(classes).toContain("h-6");
  });

  it("appends the caller's classes last", () => {
    expect(buttonVariants({ className: "caller" }).split(" ").at(-1)).toBe("caller");
  });
});

describe("Button", () => {
  it("does not submit its form without a type, and does with type submit", async () => {
    const onSubmit = vi.fn((event: React.FormEvent) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button>Plain</Button>
        <Button type="submit">Send</Button>
      </form>,
    );
    const plain = screen.getByRole("button", { name: "Plain" });
    expect(plain).toHaveAttribute("type", "button");
    await userEvent.click(plain);
    expect(onSubmit).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it("does not respond to clicks, Enter or Space while disabled", async () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        Off
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Off" });
    await userEvent.click(button);
    button.focus();
    await userEvent.keyboard("{Enter}[Space]");
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it("stays in the focus order when focusableWhenDisabled, still without responding", async () => {
    const onClick = vi.fn();
    render(
      <>
        <input aria-label="before" />
        <Button disabled focusableWhenDisabled onClick={onClick}>
          Waiting
        </Button>
      </>,
    );
    screen.getByLabelText("before").focus();
    await userEvent.tab();
    const button = screen.getByRole("button", { name: "Waiting" });
    expect(button).toHaveFocus();
    expect(button).toHaveAttribute("aria-disabled", "true");
    expect(button.className).toContain("aria-disabled:opacity-50");
    await userEvent.keyboard("{Enter}[Space]");
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it("lets the caller's height replace the size's height", () => {
    render(<Button className="h-12">Tall</Button>);
    const classes = screen.getByRole("button").className.split(" ");
    expect(classes).toContain("h-12");
    expect(classes).not.toContain("h-7");
  });

  it("acts as a button when rendered as another element", async () => {
    const onClick = vi.fn();
    render(
      <Button render={<span />} nativeButton={false} onClick={onClick}>
        Span
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Span" });
    expect(button.tagName).toBe("SPAN");
    expect(button).not.toHaveAttribute("type");
    button.focus();
    await userEvent.keyboard("{Enter}");
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
