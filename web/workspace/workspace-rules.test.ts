// @vitest-environment node
import { describe, expect, it } from "vitest";
import { makeNote } from "@/store/testing/fixtures";
import type { NoteSearchResult } from "@/store";
import {
  computeSidebarNotes,
  lockedFlagRefusal,
  organizationAccessState,
  selectByClick,
  visibleSearchResults,
  workspaceMessages,
} from "./workspace-rules";

const member = (id: string) => ({ organization: { id, name: id, slug: id, status: "active" }, role: "member" });

describe("organizationAccessState", () => {
  it.each([
    { memberships: [member("org-1")], online: true, state: "active" },
    { memberships: [member("org-2")], online: true, state: "locked_membership_missing" },
    { memberships: [member("org-2")], online: false, state: "offline_unverified" },
    { memberships: [], online: true, state: "active" },
    { memberships: [], online: false, state: "active" },
  ])("memberships of $memberships.length, online $online: $state", ({ memberships, online, state }) => {
    expect(organizationAccessState({ memberships }, "org-1", online)).toBe(state);
  });

  it("treats a missing session as active", () => {
    expect(organizationAccessState(null, "org-1", true)).toBe("active");
  });
});

describe("selectByClick", () => {
  const order = ["a", "b", "c", "d", "e"];
  it.each([
    { name: "plain click", state: { selected: ["a", "b"], anchor: "a" }, id: "c", mods: {}, selected: ["c"], anchor: "c" },
    {
      name: "shift after a plain click",
      state: { selected: ["b"], anchor: "b" },
      id: "d",
      mods: { shiftKey: true },
      selected: ["b", "c", "d"],
      anchor: "b",
    },
    {
      name: "shift upwards",
      state: { selected: ["d"], anchor: "d" },
      id: "b",
      mods: { shiftKey: true },
      selected: ["b", "c", "d"],
      anchor: "d",
    },
    {
      name: "shift with no anchor",
      state: { selected: [], anchor: null },
      id: "c",
      mods: { shiftKey: true },
      selected: ["c"],
      anchor: "c",
    },
    {
      name: "shift to a note outside the order",
      state: { selected: ["a"], anchor: "a" },
      id: "z",
      mods: { shiftKey: true },
      selected: ["z"],
      anchor: "a",
    },
    { name: "meta adds", state: { selected: ["a"], anchor: "a" }, id: "c", mods: { metaKey: true }, selected: ["a", "c"], anchor: "c" },
    {
      name: "ctrl removes a selected note",
      state: { selected: ["a", "c"], anchor: "a" },
      id: "a",
      mods: { ctrlKey: true },
      selected: ["c"],
      anchor: "a",
    },
  ])("$name", ({ state, id, mods, selected, anchor }) => {
    expect(selectByClick(state, id, order, mods)).toEqual({ selected, anchor });
  });
});

describe("computeSidebarNotes", () => {
  const plain = makeNote({ id: "plain", title: "Plain" });
  const hidden = makeNote({ id: "hidden", title: "Hidden", hidden: true });
  const archived = makeNote({ id: "archived", title: "Archived", archived: true });
  const notes = [plain, hidden, archived];
  const results = (ids: string[]) =>
    ids.map((id) => ({ note: notes.find((n) => n.id === id)!, snippet: "", score: 0 }) as NoteSearchResult);

  it.each([
    { name: "no search hides hidden and archived", query: "", debounced: "", showHidden: false, res: undefined, ids: ["plain"] },
    { name: "show hidden", query: "", debounced: "", showHidden: true, res: undefined, ids: ["plain", "hidden"] },
    {
      name: "typing within the debounce shows the unfiltered list",
      query: "hid",
      debounced: "",
      showHidden: false,
      res: undefined,
      ids: ["plain", "hidden"],
    },
    { name: "no results yet", query: "hid", debounced: "hid", showHidden: false, res: undefined, ids: [] },
    {
      name: "results in score order, hidden included, archived never",
      query: "x",
      debounced: "x",
      showHidden: false,
      res: results(["archived", "hidden", "plain"]),
      ids: ["hidden", "plain"],
    },
  ])("$name", ({ query, debounced, showHidden, res, ids }) => {
    const list = computeSidebarNotes({
      notes,
      accessState: "active",
      searchQuery: query,
      debouncedQuery: debounced,
      showHiddenNotes: showHidden,
      results: res,
    });
    expect(list.map((n) => n.id)).toEqual(ids);
  });

  it("lists nothing while access is revoked", () => {
    expect(
      computeSidebarNotes({
        notes,
        accessState: "locked_membership_missing",
        searchQuery: "",
        debouncedQuery: "",
        showHiddenNotes: true,
        results: undefined,
      }),
    ).toEqual([]);
  });
});

describe("locked notes while the vault is locked", () => {
  it("hide a locked note's snippet and body match, keep a title match", () => {
    const open = { note: makeNote({ id: "o", title: "Groceries" }), snippet: "milk and <b>eggs</b>", score: 1 };
    const lockedBody = { note: makeNote({ id: "l1", title: "Diary", locked: true }), snippet: "secret <b>eggs</b>", score: 2 };
    const lockedTitle = { note: makeNote({ id: "l2", title: "Eggs recipe", locked: true }), snippet: "<b>eggs</b> secret", score: 3 };
    const all = [open, lockedBody, lockedTitle] as NoteSearchResult[];
    expect(visibleSearchResults(all, "eggs", false).map((r) => [r.note.id, r.snippet])).toEqual([
      ["o", "milk and <b>eggs</b>"],
      ["l2", ""],
    ]);
    expect(visibleSearchResults(all, "eggs", true)).toHaveLength(3);
  });

  it.each([
    { flag: "hidden" as const, count: 1, value: true, unlocked: false, text: workspaceMessages.hideLocked },
    { flag: "hidden" as const, count: 2, value: true, unlocked: false, text: workspaceMessages.hideLockedMany },
    { flag: "archived" as const, count: 1, value: true, unlocked: false, text: workspaceMessages.archiveLocked },
    { flag: "archived" as const, count: 1, value: false, unlocked: false, text: null },
    { flag: "archived" as const, count: 1, value: true, unlocked: true, text: null },
  ])("$flag=$value on $count locked note(s), unlocked $unlocked: $text", ({ flag, count, value, unlocked, text }) => {
    const notes = Array.from({ length: count }, () => ({ locked: true }));
    expect(lockedFlagRefusal(flag, notes, value, unlocked)).toBe(text);
  });
});
