import { describe, expect, it } from "vitest";
import { deleteConfirmation, noteMenuLabels, notesClipboardText } from "./note-menus";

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
    expect(noteMenuLabels(ids, notes)).toEqual({ hide, lock, archive, delete: del, closeTabs: close });
  });
});

describe("delete confirmation", () => {
  it.each([
    { ids: ["a"], title: "Groceries", heading: "Delete note?", text: 'This will delete "Groceries". This action cannot be undone.' },
    { ids: ["a"], title: null, heading: "Delete note?", text: 'This will delete "this note". This action cannot be undone.' },
    { ids: ["a", "b", "c"], title: "Groceries", heading: "Delete notes?", text: "This will delete 3 notes. This action cannot be undone." },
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
      text: "Plan\n\none\n\ndone\n\nSome text and code",
    },
    { form: "plain" as const, contents: [], text: "" },
  ])("as $form", ({ form, contents, text }) => {
    expect(notesClipboardText(contents, form)).toBe(text);
  });
});
