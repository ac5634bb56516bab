import "@/ui/testing/dom";
import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { FileAttachment } from "@/editor/format/attributes";
import { deferred } from "@/lib/testing/deferred";
import { NoteFilesView, type NoteFilesViewProps } from "./note-view";
import {
  loadNoteAttachmentFiles,
  useActiveNoteAttachments,
  type ActiveNoteAttachmentsInput,
  type AttachmentLookup,
} from "./use-active-note-attachments";

const ORG = "org-1";
const fileLine = (attrs: string) => `::file{${attrs}}\n::`;
const stored = (id: string, name: string): FileAttachment => ({
  id,
  name,
  type: "application/pdf",
  size: 10,
  src: `asset://localhost/${id}`,
});

function lookupOf(records: Record<string, FileAttachment>): AttachmentLookup & { resolve: ReturnType<typeof vi.fn> } {
  return {
    resolve: vi.fn(async (id: string) => records[id] ?? null),
    rename: vi.fn(async (id: string, name: string) => ({ ...records[id], name })),
  };
}

describe("the attachments a note's text refers to", () => {
  it("looks each id up once, in text order, and stands in for a missing one", async () => {
    const content = [
      "Intro",
      fileLine('id="a" name="report.pdf" type="application/pdf" size="10"'),
      fileLine('id="gone" name="old.png" type="image/png" size="2048"'),
      fileLine('id="a" name="again.pdf"'),
      fileLine('id="bare"'),
    ].join("\n\n");
    const lookup = lookupOf({ a: stored("a", "report.pdf") });
    expect(await loadNoteAttachmentFiles(content, ORG, lookup)).toEqual([
      stored("a", "report.pdf"),
      { id: "gone", name: "old.png", type: "image/png", size: 2048, status: "error", error: "Missing attachment" },
      { id: "bare", name: "Missing attachment", type: "application/octet-stream", size: 0, status: "error", error: "Missing attachment" },
    ]);
    expect(lookup.resolve.mock.calls).toEqual([
      ["a", ORG],
      ["gone", ORG],
      ["bare", ORG],
    ]);
  });
});

describe("useActiveNoteAttachments", () => {
  const base: ActiveNoteAttachmentsInput = {
    open: true,
    noteId: "n1",
    content: fileLine('id="a"'),
    locked: false,
    organizationId: ORG,
  };

  it.each<[string, Partial<ActiveNoteAttachmentsInput>]>([
    ["closed", { open: false }],
    ["without an active note", { noteId: null, content: undefined }],
    ["while the text is not loaded", { content: undefined }],
    ["while the note is locked", { locked: true }],
  ])("reads nothing %s", async (_case, patch) => {
    const lookup = lookupOf({ a: stored("a", "x.pdf") });
    const { result } = renderHook(() => useActiveNoteAttachments({ ...base, ...patch }, lookup));
    await act(async () => {});
    expect(result.current).toMatchObject({ files: [], loading: false, error: null });
    expect(lookup.resolve).not.toHaveBeenCalled();
  });

  it.each([
    ["its message", new Error("Database is gone"), "Database is gone"],
    ["the panel's text without a message", new Error(""), "Failed to load attachments."],
  ])("a failure gives no files and %s", async (_case, failure, text) => {
    const lookup: AttachmentLookup = { resolve: vi.fn(async () => Promise.reject(failure)), rename: vi.fn() };
    const { result } = renderHook(() => useActiveNoteAttachments(base, lookup));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current).toMatchObject({ files: [], error: text });
  });

  it("loads, follows the text, drops a run whose inputs changed meanwhile, and renames in place", async () => {
    const slow = deferred<FileAttachment | null>();
    const records = { a: stored("a", "a.pdf"), b: stored("b", "b.pdf") };
    const lookup: AttachmentLookup = {
      resolve: vi.fn((id: string) => (id === "a" ? slow.promise : Promise.resolve(records[id as "b"]))),
      rename: vi.fn(async (id: string, name: string) => ({ ...records[id as "b"], name })),
    };
    const { result, rerender } = renderHook((input: ActiveNoteAttachmentsInput) => useActiveNoteAttachments(input, lookup), {
      initialProps: base,
    });
    expect(result.current).toMatchObject({ files: [], loading: true });
    rerender({ ...base, content: fileLine('id="b"') });
    await waitFor(() => expect(result.current.files).toEqual([records.b]));
    // The first run ends late: what it found belongs to a text no longer shown.
    await act(async () => slow.resolve(records.a));
    expect(result.current).toMatchObject({ files: [records.b], loading: false, error: null });

    await act(() => result.current.renameFile("b", "renamed.pdf"));
    expect(lookup.rename).toHaveBeenCalledWith("b", "renamed.pdf", ORG);
    expect(result.current.files).toEqual([{ ...records.b, name: "renamed.pdf" }]);

    // Reopening the sidebar reads the files again.
    rerender({ ...base, content: fileLine('id="b"'), open: false });
    expect(result.current.files).toEqual([]);
    rerender({ ...base, content: fileLine('id="b"') });
    await waitFor(() => expect(result.current.files).toEqual([records.b]));
    expect(lookup.resolve).toHaveBeenCalledTimes(3);
  });
});

describe("the Files tab", () => {
  const view = (patch: Partial<NoteFilesViewProps>) => {
    const props: NoteFilesViewProps = {
      hasText: true,
      locked: false,
      loading: false,
      error: null,
      files: [],
      onOpen: vi.fn(),
      onRename: vi.fn(),
      ...patch,
    };
    render(<NoteFilesView {...props} />);
    return props;
  };

  it.each<[string, Partial<NoteFilesViewProps>, string]>([
    ["no loaded text", { hasText: false }, "Select a note to view files."],
    ["loading", { loading: true }, "Loading files..."],
    ["a failure", { error: "Failed to load attachments." }, "Failed to load attachments."],
    ["a locked note", { hasText: false, locked: true }, "Unlock this note to view attachments."],
    ["no files", {}, "No attachments yet."],
  ])("with %s says so under the heading", (_case, patch, text) => {
    view(patch);
    expect(screen.getByRole("heading", { name: "Files" })).toBeInTheDocument();
    const shown = screen.getByText(text);
    expect(shown).toBeInTheDocument();
    expect(shown.className).toContain(patch.error ? "text-destructive" : "text-muted-foreground");
    expect(screen.queryByTestId("file-attachment-card")).toBeNull();
  });

  it("shows a card per file, a missing one in its error state, with open and rename", async () => {
    const props = view({
      files: [
        stored("a", "report.pdf"),
        { id: "gone", name: "Missing attachment", type: "application/octet-stream", size: 0, status: "error", error: "Missing attachment" },
      ],
    });
    const cards = screen.getAllByTestId("file-attachment-card");
    expect(cards.map((card) => card.textContent)).toEqual([
      expect.stringContaining("report.pdf"),
      expect.stringMatching(/^Missing attachment.*Missing attachment$/),
    ]);
    const actions = screen.getAllByRole("button", { name: "Attachment actions" });
    await userEvent.click(actions[0]);
    await userEvent.click(await screen.findByRole("menuitem", { name: "Open" }));
    expect(props.onOpen).toHaveBeenCalledWith("a");

    vi.spyOn(window, "prompt").mockReturnValue("summary.pdf");
    await userEvent.click(actions[0]);
    await userEvent.click(await screen.findByRole("menuitem", { name: "Rename" }));
    expect(props.onRename).toHaveBeenCalledWith("a", "summary.pdf");

    // A missing file cannot be opened or renamed.
    await userEvent.click(actions[1]);
    await waitFor(() => expect(screen.getAllByRole("menuitem", { name: "Open" }).at(-1)).toBeDisabled());
    expect(screen.getAllByRole("menuitem", { name: "Rename" }).at(-1)).toBeDisabled();
  });
});
