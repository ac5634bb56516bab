// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { makeNote } from "@/store/testing/fixtures";
import type { NoteSummary } from "@/store";
import { buildNoteLinkHandlers, type NoteLinkSources } from "./note-links";

const summary = (id: string, title: string, extra: Partial<NoteSummary> = {}): NoteSummary => {
  const { content: _content, ...rest } = makeNote({ id, title, ...extra });
  return rest as NoteSummary;
};

function sources(notes: NoteSummary[], overrides: Partial<NoteLinkSources> = {}) {
  const all = {
    notes,
    activeNoteId: notes[0]?.id ?? null,
    isLocked: (note: NoteSummary) => note.locked,
    getLoadedNotes: vi.fn(async (ids: readonly string[]) =>
      ids.map((id) => makeNote({ id, title: "x", content: "# Intro\n\n## Next steps\n\ntext" })),
    ),
    selectNote: vi.fn(),
    openNotesInFocusedWindow: vi.fn(),
    setPendingHeadingScroll: vi.fn(),
    ...overrides,
  };
  return { all, handlers: buildNoteLinkHandlers(all) };
}

describe("note links in the note view", () => {
  const titles = [
    "Team meeting",
    "Budget",
    "MEETing notes",
    "Meetup",
    "meet 4",
    "Old meet",
    "Hidden meeting",
    "Archived meeting",
    "Meet 9",
    "Meet 10",
  ];
  const notes = titles.map((title, i) => summary(`n${i}`, title, { hidden: i === 6, archived: i === 7 }));

  it.each([
    ["meet", ["Team meeting", "MEETing notes", "Meetup", "meet 4", "Old meet", "Hidden meeting", "Archived meeting", "Meet 9"]],
    ["  BUDGET ", ["Budget"]],
    ["   ", []],
    ["nothing like it", []],
  ])("searching %j offers %j (at most 8, list order, any case)", (query, expected) => {
    expect(
      sources(notes)
        .handlers.searchNotes(query)
        .map((n) => n.title),
    ).toEqual(expected);
  });

  it.each([
    [{ noteId: "n1" }, "Budget", false],
    [{ noteId: "n1", headingId: "next-steps" }, "Budget - Next steps", true],
    [{ noteId: "n1", headingId: "missing" }, "Budget", true],
    [{ noteId: "gone" }, null, false],
    [{ noteId: "blank" }, null, false],
    // A locked note's text is not fetched: no error is set as a side effect.
    [{ noteId: "locked", headingId: "next-steps" }, "Vault", false],
  ])("the label of %o is %j", async (target, label, fetched) => {
    const list = [...notes, summary("blank", "  "), summary("locked", " Vault ", { locked: true })];
    const { all, handlers } = sources(list);
    expect(await handlers.resolveNoteLinkLabel(target)).toBe(label);
    expect(all.getLoadedNotes).toHaveBeenCalledTimes(fetched ? 1 : 0);
  });

  it("names the shown note and resolves titles of listed notes only", () => {
    const { handlers } = sources(notes);
    expect(handlers.getCurrentNoteLinkTarget()).toEqual({ noteId: "n0" });
    expect(sources(notes, { activeNoteId: null }).handlers.getCurrentNoteLinkTarget()).toBeNull();
    expect(handlers.resolveNoteTitle("n1")).toBe("Budget");
    expect(handlers.resolveNoteTitle("gone")).toBeNull();
  });

  it.each([
    ["current", { noteId: "n2", headingId: "next-steps" }, { select: true, scroll: true, focused: false }],
    ["new-tab", { noteId: "n2" }, { select: true, scroll: false, focused: false }],
    ["new-window", { noteId: "n2", headingId: "next-steps" }, { select: false, scroll: false, focused: true }],
  ] as const)("opening a link in mode %s", (mode, target, expected) => {
    const { all, handlers } = sources(notes);
    handlers.openNoteLink(target, mode);
    expect(all.selectNote).toHaveBeenCalledTimes(expected.select ? 1 : 0);
    expect(all.setPendingHeadingScroll).toHaveBeenCalledTimes(expected.scroll ? 1 : 0);
    if (expected.scroll) expect(all.setPendingHeadingScroll).toHaveBeenCalledWith({ noteId: "n2", headingId: "next-steps" });
    expect(all.openNotesInFocusedWindow).toHaveBeenCalledTimes(expected.focused ? 1 : 0);
  });
});
