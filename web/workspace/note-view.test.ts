// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { autoFocusTargetFor, isOpenableExternalUrl, openNoteExternalUrl } from "./note-view";

describe("links opened from a note", () => {
  it.each([
    ["https://example.com/a?b=1", true],
    ["http://example.com", true],
    ["  https://example.com  ", true],
    ["mailto:someone@example.com", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["data:text/html,<script>1</script>", false],
    ["pennova://note/abc", false],
    ["not an address", false],
    ["", false],
  ])("%s may be opened: %s", (url, allowed) => {
    expect(isOpenableExternalUrl(url)).toBe(allowed);
    const open = vi.fn(async () => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    openNoteExternalUrl(url, open);
    return Promise.resolve().then(() => expect(open).toHaveBeenCalledTimes(allowed ? 1 : 0));
  });

  it("logs a failed opening with the address and goes on", async () => {
    const failure = new Error("no handler");
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    openNoteExternalUrl("https://example.com", async () => {
      throw failure;
    });
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith("Failed to open URL", "https://example.com", failure));
  });
});

describe("where a shown note puts the caret", () => {
  it.each([
    [{ title: "Untitled", content: "" }, "title"],
    [{ title: "Untitled", content: " \n\t" }, "title"],
    [{ title: "Untitled", content: "text" }, "content"],
    [{ title: "untitled", content: "" }, "content"],
    [{ title: "Groceries", content: "" }, "content"],
  ] as const)("%o goes to the %s", (note, target) => {
    expect(autoFocusTargetFor(note)).toBe(target);
  });
});
