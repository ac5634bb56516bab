import "@/ui/testing/dom";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installRangeLayout } from "@/editor/input/test-dom";
import { makeNote } from "@/store/testing/fixtures";
import { NoteEditor } from "./note-view";

installRangeLayout();
window.scrollBy = () => undefined;

/** The note view beside a "Folder name" field, for a note (or none yet) that asked for the caret at `requestedAt`. */
function besideAField(handled: () => void) {
  return (note: ReturnType<typeof makeNote> | null, requestedAt?: number) => (
    <>
      <input aria-label="Folder name" defaultValue="New folder" />
      <NoteEditor
        note={note}
        autoFocus={note !== null}
        autoFocusRequestedAt={requestedAt}
        onAutoFocusHandled={handled}
        onChange={() => {}}
        onTitleCommit={() => {}}
        emptyState={null}
      />
    </>
  );
}

// A new note asks for the caret in its title; the editor's code may still be loading then,
// and the user may already have moved on (named a new folder, say) when it arrives.
describe("the caret of a new note in the note view", { timeout: 20_000 }, () => {
  it.each([
    { case: "goes to its title when nothing else happens while the editor loads", userMoves: false },
    { case: "stays in a field the user moved to while the editor loaded", userMoves: true },
  ])("$case", async ({ userMoves }) => {
    const handled = vi.fn();
    const view = besideAField(handled);
    // The workspace is there before the note: the note is made and asks for the caret, then
    // (the user's move, if any, coming first) its editor shows.
    const { rerender } = render(view(null));
    const requestedAt = performance.now();
    const field = screen.getByLabelText<HTMLInputElement>("Folder name");
    if (userMoves) {
      act(() => {
        fireEvent.pointerDown(field);
        field.focus();
        fireEvent.keyDown(field, { key: "P" });
      });
    }
    rerender(view(makeNote({ id: "fresh", title: "Untitled", content: "" }), requestedAt));
    await waitFor(() => expect(handled).toHaveBeenCalledTimes(1), { timeout: 10_000 });
    const title = screen.getByTestId("pennova-editor-title-input");
    expect(document.activeElement).toBe(userMoves ? field : title);
  });
});

// Nothing the user pressed in the page, yet the focus is theirs: a menu command put it in a
// field, or their press comes in the very frame the caret was to land in the note. A field
// the user was in when they asked for the note (a new note from the search field) gives it up.
describe("an automatic caret in the note view and the fields around it", { timeout: 20_000 }, () => {
  const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
  it.each([
    { case: "a field focused without a press stays focused, for the title", title: "Untitled", content: "", move: "after", keeps: true },
    { case: "a field focused without a press stays focused, for the text", title: "Welcome", content: "Hi", move: "after", keeps: true },
    { case: "a press in the frame the caret lands keeps its field", title: "Welcome", content: "Hi", move: "landing", keeps: true },
    { case: "a field the user asked from gives the caret to the note", title: "Untitled", content: "", move: "before", keeps: false },
  ])("$case", async ({ title, content, move, keeps }) => {
    let field: HTMLInputElement | null = null;
    const handled = vi.fn(() => {
      if (move !== "landing" || !field) return;
      fireEvent.pointerDown(field);
      field.focus();
    });
    const view = besideAField(handled);
    const { rerender } = render(view(null));
    field = screen.getByLabelText<HTMLInputElement>("Folder name");
    if (move === "before") act(() => field?.focus());
    const requestedAt = performance.now();
    if (move === "after") act(() => field?.focus());
    rerender(view(makeNote({ id: "fresh", title, content }), requestedAt));
    await waitFor(() => expect(handled).toHaveBeenCalledTimes(1), { timeout: 10_000 });
    // A focus that is still on its way lands within the next frames: let them pass.
    await act(async () => {
      await nextPaint();
      await nextPaint();
    });
    expect(document.activeElement).toBe(keeps ? field : screen.getByTestId("pennova-editor-title-input"));
  });
});
