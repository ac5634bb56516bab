import "./testing/dom";
import { render, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { BlockIcon } from "./block-icon";
import { Icon } from "./icon";
import { Spinner } from "./spinner";

describe("Icon", () => {
  it("draws a named icon at 20 px by default once loaded", async () => {
    const { container } = render(<Icon icon="check" className="extra" />);
    expect(container.querySelector("svg")).toBeNull();
    await waitFor(() => expect(container.querySelector("svg")).not.toBeNull());
    const svg = container.querySelector("svg")!;
    expect(svg).toHaveAttribute("width", "20");
    expect(svg).toHaveAttribute("height", "20");
    expect(svg.classList).toContain("lucide-check");
    expect(svg.classList).toContain("extra");
  });

  it.each(["no-such-icon", "constructor", "__proto__"])("logs an error and draws nothing for %s", async (name) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = render(<Icon icon={name} />);
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(String(error.mock.calls[0][0])).toContain(name);
    expect(container.innerHTML).toBe("");
  });

  it("keeps the previous drawing until the new one arrives", async () => {
    const { container, rerender } = render(<Icon icon="check" size={12} />);
    await waitFor(() => expect(container.querySelector(".lucide-check")).not.toBeNull());
    rerender(<Icon icon="lock" size={12} />);
    expect(container.querySelector(".lucide-check")).not.toBeNull();
    await waitFor(() => expect(container.querySelector(".lucide-lock")).not.toBeNull());
    expect(container.querySelector("svg")).toHaveAttribute("width", "12");
  });
});

describe("Spinner", () => {
  it("is announced as Loading", () => {
    const { getByRole } = render(<Spinner />);
    expect(getByRole("status", { name: "Loading" }).classList).toContain("animate-spin");
  });
});

describe("BlockIcon", () => {
  it.each([
    ["heading-1", "H1"],
    ["heading-2", "H2"],
    ["collapsible-title", "H2"],
    ["heading-3", "H3"],
  ])("%s is the text %s", (id, text) => {
    const { container } = render(<BlockIcon id={id} size={12} />);
    expect(container.textContent).toBe(text);
    expect(container.querySelector("svg")).toBeNull();
  });

  it.each([
    ["bullet-list", "lucide-list"],
    ["ordered-list", "lucide-list-ordered"],
    ["task-list", "lucide-list-checks"],
    ["blockquote", "lucide-quote"],
    ["notice", "lucide-info"],
    ["link", "lucide-link"],
    ["note-link", "lucide-file-text"],
    ["highlight", "lucide-highlighter"],
    ["code-block", "lucide-code"],
    ["horizontal-rule", "lucide-minus"],
  ])("%s draws %s", (id, cls) => {
    const { container } = render(<BlockIcon id={id} size={12} strokeWidth={1.75} />);
    const svg = container.querySelector("svg")!;
    expect(svg.classList).toContain(cls);
    expect(svg).toHaveAttribute("width", "12");
    expect(svg).toHaveAttribute("stroke-width", "1.75");
  });

  it("leaves size and stroke to the icon set when not given", () => {
    const { container } = render(<BlockIcon id="link" />);
    expect(container.querySelector("svg")).toHaveAttribute("width", "24");
    expect(container.querySelector("svg")).toHaveAttribute("stroke-width", "2");
  });
});
