// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import {
  deepEqual,
  folderSchema,
  idSchema,
  noteEquals,
  noteSchema,
  noteSummaryEquals,
  pageWidthClass,
  repairTitle,
  titleSchema,
  truncateOnCodePoint,
} from "./records";
import { readFolderRow, readNoteRow, readRows, readWindowSessionRow } from "./rows";
import { makeFolder, makeNote, T0, T1 } from "./testing/fixtures";

function noteRow(overrides: Record<string, unknown> = {}) {
  return {
    id: "n1",
    organization_id: "org",
    title: "Title",
    content: "Body",
    content_ciphertext: null,
    content_iv: null,
    content_auth_tag: null,
    content_encryption_version: null,
    hidden: 0,
    locked: 1,
    archived: 0,
    pinned: 0,
    folder_id: null,
    settings_json: "{}",
    metadata_json: "{}",
    created_at: T0,
    updated_at: T0,
    deleted_at: null,
    sync_revision: 0,
    last_synced_at: null,
    ...overrides,
  };
}

function sessionRow(overrides: Record<string, unknown>) {
  return {
    id: "w1",
    organization_id: "org",
    kind: "main",
    tabs_json: "[]",
    active_note_id: null,
    folder_id: null,
    metadata_json: "{}",
    x_position: null,
    y_position: null,
    width: null,
    height: null,
    always_on_top: 0,
    left_sidebar_collapsed: 0,
    left_sidebar_width: null,
    right_sidebar_collapsed: 0,
    right_sidebar_width: null,
    created_at: T0,
    updated_at: T0,
    ...overrides,
  };
}

describe("note validation and reading", () => {
  it.each([
    ["a title of 255 characters", "a".repeat(255), true],
    ["a title of 256 characters", "a".repeat(256), false],
    ["an empty title", "", false],
  ])("%s is accepted: %s", (_name, title, accepted) => {
    expect(noteSchema.safeParse(makeNote({ title })).success).toBe(accepted);
    expect(folderSchema.safeParse(makeFolder({ title })).success).toBe(accepted);
  });

  it.each([
    ["not JSON", "{oops", { pageWidth: "wide", showOutline: false, showLastEdited: false }],
    ["only pageWidth full", '{"pageWidth":"full"}', { pageWidth: "full", showOutline: false, showLastEdited: false }],
    ["not text", 42, { pageWidth: "wide", showOutline: false, showLastEdited: false }],
  ])("a settings_json %s reads with the defaults filled in", (_name, settings_json, settings) => {
    const note = readNoteRow(noteRow({ settings_json }));
    expect(note.settings).toEqual(settings);
    expect(note.settings).not.toHaveProperty("showToc");
  });

  it("reads flags as true only for 1, drops row-only columns and keeps the content fields", () => {
    const note = readNoteRow(noteRow({ hidden: 2, content_encryption_version: 1, content_iv: "iv" }));
    expect(note).toMatchObject({ hidden: false, locked: true, content_encryption_version: 1, content_iv: "iv" });
    expect(note).not.toHaveProperty("organization_id");
    expect(note).not.toHaveProperty("deleted_at");
  });

  it("refuses a metadata_json that is an array", () => {
    expect(() => readNoteRow(noteRow({ metadata_json: "[1]" }))).toThrow();
  });

  it.each([
    ["empty", "", "Untitled"],
    ["over-long", "b".repeat(300), "b".repeat(255)],
    ["over-long with a pair across the cut", `${"c".repeat(254)}😀tail`, "c".repeat(254)],
  ])("repairs an %s synced title on read", (_name, title, expected) => {
    expect(readNoteRow(noteRow({ title })).title).toBe(expected);
    expect(readFolderRow({ ...noteRow({ title }), parent_folder_id: 7 })).toMatchObject({ title: expected, parent_folder_id: null });
  });

  it("a list keeps its good rows when one row cannot be read", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const notes = readRows([noteRow({ id: "a" }), noteRow({ id: "b", metadata_json: "[]" }), noteRow({ id: "c" })], readNoteRow, "note");
    expect(notes.map((note) => note.id)).toEqual(["a", "c"]);
    expect(warn).toHaveBeenCalledWith("Failed to read note row", expect.objectContaining({ id: "b" }));
  });
});

describe("window session rows", () => {
  it("a focused row reads without any sidebar field", () => {
    const session = readWindowSessionRow(sessionRow({ kind: "focused", left_sidebar_width: 300, always_on_top: 1 }));
    expect(session).toMatchObject({ kind: "focused", always_on_top: true });
    expect(session).not.toHaveProperty("left_sidebar_width");
    expect(session).not.toHaveProperty("folder_id");
  });

  it("a main row loses folder_id and always_on_top", () => {
    const session = readWindowSessionRow(sessionRow({ left_sidebar_width: 300 }));
    expect(session).toMatchObject({ left_sidebar_width: 300, left_sidebar_collapsed: false });
    expect(session).not.toHaveProperty("always_on_top");
    expect(session).not.toHaveProperty("folder_id");
  });

  it("a folder row needs its folder id", () => {
    expect(() => readWindowSessionRow(sessionRow({ kind: "folder", folder_id: null }))).toThrow();
    expect(readWindowSessionRow(sessionRow({ kind: "folder", folder_id: "f1" }))).toMatchObject({ folder_id: "f1" });
  });

  it('a tabs_json of "[" reads as no tabs', () => {
    expect(readWindowSessionRow(sessionRow({ tabs_json: "[" })).tabs).toEqual([]);
  });
});

describe("comparisons and helpers", () => {
  it.each([
    [1, 1, true],
    [null, null, true],
    [null, {}, false],
    [1, "1", false],
    [[1, 2], [1, 2], true],
    [[1, 2], [2, 1], false],
    [{ a: 1, b: { c: [1] } }, { b: { c: [1] }, a: 1 }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: undefined }, { b: undefined }, false],
    [[], {}, false],
    [new Date(0), new Date(0), false],
  ])("deepEqual(%j, %j) is %s", (a, b, expected) => {
    expect(deepEqual(a, b)).toBe(expected);
  });

  it("noteEquals ignores content and updated_at; noteSummaryEquals looks at the listed fields only", () => {
    expect(noteEquals(makeNote(), makeNote({ content: "other", updated_at: T1 }))).toBe(true);
    expect(noteEquals(makeNote(), makeNote({ metadata: { x: 1 } }))).toBe(false);
    expect(noteSummaryEquals(makeNote(), makeNote({ folder_id: "f" }))).toBe(true);
    expect(noteSummaryEquals(makeNote(), makeNote({ pinned: true }))).toBe(false);
  });

  it.each([
    ["narrow", "42rem"],
    ["wide", "48rem"],
    ["", "48rem"],
    [undefined, "48rem"],
    ["huge", "48rem"],
    ["constructor", "48rem"],
  ])("pageWidthClass(%j) gives %s", (pageWidth, width) => {
    expect(pageWidthClass(pageWidth)).toContain(width);
  });
  it("pageWidthClass of full sets no limit", () => {
    expect(pageWidthClass("full")).toBe("max-w-none");
  });

  it.each([
    ["short", 5, "short"],
    ["abcdef", 3, "abc"],
    ["ab😀", 3, "ab"],
    ["ab😀", 4, "ab😀"],
  ])("truncateOnCodePoint(%j, %i) is %j", (text, max, expected) => {
    expect(truncateOnCodePoint(text, max)).toBe(expected);
  });

  it("repairTitle keeps a valid title", () => {
    expect(repairTitle(" spaced ")).toBe(" spaced ");
  });
});

describe("length bounds count UTF-16 code units", () => {
  const emoji = "😀"; // two code units
  it.each([
    ["a title of 127 emoji and one letter (255 units)", () => titleSchema, `${emoji.repeat(127)}a`, true],
    ["a title of 128 emoji (256 units)", () => titleSchema, emoji.repeat(128), false],
    ["a title of 200 emoji (400 units)", () => titleSchema, emoji.repeat(200), false],
    ["an empty title", () => titleSchema, "", false],
    ["an id of 255 letters", () => idSchema, "x".repeat(255), true],
    ["an id of 128 emoji", () => idSchema, emoji.repeat(128), false],
  ])("%s", (_name, schema, text, valid) => {
    expect(schema().safeParse(text).success).toBe(valid);
  });

  it("a long title is cut on a code-point boundary, never inside a pair", () => {
    const cut = repairTitle(emoji.repeat(200));
    expect(cut).toBe(emoji.repeat(127));
    expect(cut.length).toBe(254);
    expect(repairTitle(`a${emoji.repeat(200)}`)).toBe(`a${emoji.repeat(127)}`);
  });
});
