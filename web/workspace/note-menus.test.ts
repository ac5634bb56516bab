// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { shareNotes, shareNotesText } from "@/lib/share";
import { deleteConfirmation } from "./delete-confirmation";
import { noteMenuLabels, notesClipboardText } from "./note-menus";

const flags = (hidden: boolean, locked: boolean, archived: boolean) => ({ hidden, locked, archived });

describe("note menu labels", () => {
  it.each([
    {
      ids: ["a"],
      notes: [flags(false, false, false)],
      hide: "Hide Note",
      lock: "Lock Note",
      archive: "Archive Note",
      del: "Delete Note",
      close: "Close Tab",
    },
    {
      ids: ["a"],
      notes: [flags(true, true, true)],
      hide: "Unhide Note",
      lock: "Remove Lock",
      archive: "Unarchive Note",
      del: "Delete Note",
      close: "Close Tab",
    },
    {
      ids: ["a", "b"],
      notes: [flags(true, true, true), flags(true, true, true)],
      hide: "Unhide Notes",
      lock: "Remove Locks",
      archive: "Unarchive Notes",
      del: "Delete Notes",
      close: "Close Tabs",
    },
    {
      ids: ["a", "b"],
      notes: [flags(true, false, true), flags(false, true, true)],
      hide: "Hide Notes",
      lock: "Lock Notes",
      archive: "Unarchive Notes",
      del: "Delete Notes",
      close: "Close Tabs",
    },
  ])("$ids.length target(s): $hide / $lock / $archive", ({ ids, notes, hide, lock, archive, del, close }) => {
    expect(noteMenuLabels(ids, notes)).toEqual({
      hide,
      lock,
      archive,
      delete: del,
      share: ids.length > 1 ? "Share Notes" : "Share Note",
      closeTabs: close,
    });
  });
});

describe("delete confirmation", () => {
  it.each([
    {
      ids: ["a"],
      title: "Groceries",
      heading: "Delete note?",
      text: 'This will permanently delete "Groceries". This action cannot be undone.',
    },
    { ids: ["a"], title: null, heading: "Delete note?", text: 'This will permanently delete "this note". This action cannot be undone.' },
    {
      ids: ["a", "b", "c"],
      title: "Groceries",
      heading: "Delete notes?",
      text: "This will permanently delete 3 notes. This action cannot be undone.",
    },
  ])("$ids.length note(s) titled $title", ({ ids, title, heading, text }) => {
    expect(deleteConfirmation(ids, title)).toEqual({ title: heading, description: text });
  });
});

describe("notes copied to the clipboard", () => {
  it.each([
    { form: "markdown" as const, contents: ["# Plan\n\n- **one**", "", "two"], text: "# Plan\n\n- **one**\n\n---\n\ntwo" },
    {
      form: "plain" as const,
      contents: ["# Plan\n\n- **one**\n- [x] done", "  ", "Some *text* and `code`"],
      text: "Plan\n\n- one\n- [x] done\n\n---\n\nSome text and code",
    },
    { form: "plain" as const, contents: [], text: "" },
  ])("as $form", async ({ form, contents, text }) => {
    await expect(notesClipboardText(contents, form)).resolves.toBe(text);
  });
});

describe("notes shared through the picker", () => {
  const plain = (markdown: string) => markdown.replace(/\*/g, "");
  it.each([
    {
      name: "a note with text and one with a title only",
      notes: [
        { title: "A", content: "x" },
        { title: "B", content: "" },
      ],
      text: "A\n\nx\n\n---\n\nB",
    },
    {
      name: "an empty note is left out",
      notes: [
        { title: " ", content: "  " },
        { title: "C", content: "*bold*" },
      ],
      text: "C\n\nbold",
    },
    { name: "nothing to share", notes: [{ title: "", content: "" }], text: "" },
  ])("$name", ({ notes, text }) => {
    expect(shareNotesText(notes, plain)).toBe(text);
  });

  it("calls the host with the text and the anchor's box, and not at all without text", async () => {
    const share = vi.fn(async () => {});
    const anchor = { getBoundingClientRect: () => ({ x: 10, y: 20, width: 30, height: 40 }) as DOMRect } as Element;
    await shareNotes([{ title: "A", content: "x" }], anchor, plain, share);
    expect(share).toHaveBeenCalledExactlyOnceWith("A\n\nx", { x: 10, y: 20, width: 30, height: 40 });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await shareNotes([{ title: "", content: "" }], anchor, plain, share);
    expect(share).toHaveBeenCalledTimes(1);
    expect(logged).toHaveBeenCalledWith("Failed to share notes: no shareable note content found.");
  });
});
