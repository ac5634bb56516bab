import "./testing/dom";
import { render, screen, waitFor } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { Button } from "./button";
import { FeedbackState, type FeedbackStateVariant } from "./feedback-state";

const rows: [FeedbackStateVariant, string, string, string | null][] = [
  ["default", "Default Feedback State", "Select a variant to display a feedback state", null],
  ["empty", "No results", "No data to display", null],
  ["error", "Error", "An error occured while loading data", "lucide-circle-x"],
  ["loading", "Loading", "Please wait while loading data", "lucide-loader-circle"],
  ["success", "Success", "Operation completed successfully", "lucide-check"],
  ["warning", "Warning", "Proceed with caution", "lucide-triangle-alert"],
  ["no_access", "No access", "You do not have access to this data", "lucide-ban"],
  ["not_found", "Not found", "The requested data was not found", "lucide-file-question-mark"],
  ["info", "Info", "Informational message", "lucide-info"],
];

const svgs = (root: HTMLElement) => [...root.querySelectorAll("svg")];

// The table of icons drawn by name loads with the first such icon; loading it here keeps that
// load (which can take seconds on a busy machine) out of the cases' waits.
beforeAll(async () => {
  await import("lucide-react/dynamicIconImports");
}, 60_000);

describe("FeedbackState", () => {
  it.each(rows)("variant %s shows %s, %s and its state icon", (variant, title, description, icon) => {
    const { container } = render(<FeedbackState variant={variant} />);
    const root = container.firstElementChild as HTMLElement;
    expect(root).toHaveAttribute("title", title);
    expect(root).toHaveAttribute("aria-label", title);
    expect(root).toHaveAttribute("aria-description", description);
    expect(screen.getByText(title).tagName).toBe("DIV");
    expect(screen.getByText(description).tagName).toBe("P");
    const icons = svgs(root);
    if (icon) {
      expect(icons).toHaveLength(1);
      expect(icons[0].classList).toContain(icon);
    } else {
      expect(icons).toHaveLength(0);
    }
  });

  it("replaces only the title when one is given", () => {
    render(<FeedbackState variant="error" title="Could not load" />);
    expect(screen.getByText("Could not load")).toBeInTheDocument();
    expect(screen.getByText("An error occured while loading data")).toBeInTheDocument();
    expect(screen.queryByText("Error")).toBeNull();
  });

  it("draws the error icon in the destructive colour at 30 px", () => {
    const { container } = render(<FeedbackState variant="error" />);
    const icon = svgs(container)[0];
    expect(icon.classList).toContain("text-destructive");
    expect(icon).toHaveAttribute("width", "30");
  });

  it("shows no icon at all with withIcon false, even with a custom icon", () => {
    const { container } = render(<FeedbackState variant="info" icon="check" withIcon={false} />);
    expect(svgs(container)).toHaveLength(0);
  });

  it("shows the custom icon before the state icon", async () => {
    const { container } = render(<FeedbackState variant="warning" icon="lock" />);
    await waitFor(() => expect(svgs(container)).toHaveLength(2));
    const [custom, state] = svgs(container);
    expect(custom.classList).toContain("lucide-lock");
    expect(custom.classList).toContain("size-10");
    expect(state.classList).toContain("lucide-triangle-alert");
  });

  it("gains a border and 1.5 rem padding as a card", () => {
    const { container } = render(<FeedbackState variant="empty" displayAs="card" />);
    const classes = (container.firstElementChild as HTMLElement).className.split(" ");
    expect(classes).toEqual(expect.arrayContaining(["border", "rounded-lg", "p-6"]));
    expect(classes).not.toContain("p-10");
  });

  it("leaves out the attributes without a variant or texts", () => {
    const { container } = render(<FeedbackState />);
    const root = container.firstElementChild as HTMLElement;
    for (const name of ["title", "aria-label", "aria-description"]) expect(root).not.toHaveAttribute(name);
    expect(svgs(root)).toHaveLength(0);
  });

  it("draws the grid background and places its actions last", () => {
    const { container } = render(
      <FeedbackState variant="empty" bg="Grid">
        <Button>Retry</Button>
      </FeedbackState>,
    );
    const root = container.firstElementChild as HTMLElement;
    expect(root.style.backgroundSize).toBe("14px 24px");
    expect(root.lastElementChild).toHaveTextContent("Retry");
  });
});
