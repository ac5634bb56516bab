// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  NAME_BYTE_LIMIT,
  exportRootName,
  exportSlug,
  relativeExportPath,
  safeExportFileName,
  uniqueAssetDirectoryName,
  uniqueExportPath,
  utf8Length,
} from "./export-names";

describe("safeExportFileName", () => {
  it.each([
    ["Plan", "Plan"],
    ["  a  b   c  ", "a b c"],
    ["a\tb", "a-b"],
    ["???", "-"],
    ["", "Untitled"],
    ["...", "Untitled"],
    ["a/b\\c:d*e", "a-b-c-d-e"],
    ['<x>|"y"', "-x-y-"],
    ["con", "con-file"],
    ["LPT9", "LPT9-file"],
    ["com10", "com10"],
    ["..hidden.", "hidden"],
    ["line\nbreak", "line-break"],
    ["del\u007fname", "delname"],
    ["invoice\u202egpj.exe", "invoicegpj.exe"],
    ["a\u2066b\u2069c\u200f", "abc"],
  ])("%j -> %j", (input, expected) => {
    expect(safeExportFileName(input, "Untitled")).toBe(expected);
  });

  it("cuts to the code point limit, then removes trailing dots", () => {
    expect(safeExportFileName("abc.def", "x", 4)).toBe("abc");
    expect(safeExportFileName("😀".repeat(10), "x", 3)).toBe("😀😀😀");
  });

  it.each([
    ["CJK", "漢".repeat(120)],
    ["emoji", "😀".repeat(120)],
  ])("a long %s title is capped by bytes, never splitting a character", (_, title) => {
    const name = safeExportFileName(title, "Untitled");
    expect(utf8Length(name)).toBeLessThanOrEqual(NAME_BYTE_LIMIT);
    expect(name).not.toContain("\ufffd");
    expect([...name].every((ch) => ch === title[0] || ch === [...title][0])).toBe(true);
  });
});

describe("exportSlug", () => {
  it.each([
    ["Résumé", "resume"],
    ["  Hello, World!  ", "hello-world"],
    ["漢字", "note"],
    ["ﬁle Ⅻ", "file-xii"],
    ["--a--", "a"],
  ])("%j -> %j", (input, expected) => {
    expect(exportSlug(input, "note")).toBe(expected);
  });

  it("cuts to the limit and trims a trailing dash", () => {
    expect(exportSlug("abcd efgh", "x", 5)).toBe("abcd");
  });
});

describe("uniqueExportPath", () => {
  it("numbers repeated names case-insensitively: Plan, Plan 2, plan 3", () => {
    const used = new Set<string>();
    expect(uniqueExportPath("notes/Work", "Plan.md", used)).toBe("notes/Work/Plan.md");
    expect(uniqueExportPath("notes/Work", "Plan.md", used)).toBe("notes/Work/Plan 2.md");
    expect(uniqueExportPath("notes/Work", "plan.md", used)).toBe("notes/Work/plan 3.md");
    expect(uniqueExportPath("notes", "Plan.md", used)).toBe("notes/Plan.md");
  });

  it.each([
    ["", "a.txt", "a.txt"],
    ["assets/x", ".bashrc", "assets/x/bashrc"],
    ["assets/x", "archive.", "assets/x/archive"],
    ["assets/x", "noext", "assets/x/noext"],
    ["assets/x", "../../etc/passwd", "assets/x/-..-etc-passwd"],
    ["assets/x", "", "assets/x/Attachment"],
  ])("in %j, %j becomes %j", (dir, name, expected) => {
    expect(uniqueExportPath(dir, name, new Set())).toBe(expected);
  });

  it.each([
    ["CJK", "漢".repeat(170)],
    ["emoji", "😀".repeat(170)],
  ])("long %s names keep the extension and a suffix within the byte limit", (_, stem) => {
    const used = new Set<string>();
    const first = uniqueExportPath("", `${stem}.md`, used);
    const second = uniqueExportPath("", `${stem}.md`, used);
    for (const name of [first, second]) {
      expect(name.endsWith(".md")).toBe(true);
      expect(utf8Length(name)).toBeLessThanOrEqual(NAME_BYTE_LIMIT);
    }
    expect(second.endsWith(" 2.md")).toBe(true);
    expect(second).not.toBe(first);
  });
});

describe("asset folders and links", () => {
  it("Résumé and Resume get resume and resume-2; an empty title gets note", () => {
    const used = new Set<string>();
    expect(uniqueAssetDirectoryName("Résumé", used)).toBe("resume");
    expect(uniqueAssetDirectoryName("Resume", used)).toBe("resume-2");
    expect(uniqueAssetDirectoryName("", used)).toBe("note");
  });

  it.each([
    ["notes/Work/Plan.md", "assets/plan/photo 1.png", "../../assets/plan/photo 1.png"],
    ["notes/Plan.md", "assets/plan/a.pdf", "../assets/plan/a.pdf"],
    ["notes/a.md", "notes/b.png", "b.png"],
    ["Plan.md", "x.png", "x.png"],
  ])("from %j to %j is %j", (from, to, expected) => {
    expect(relativeExportPath(from, to)).toBe(expected);
  });

  it("root folder names: the stamp, then numbered", () => {
    expect(exportRootName("thu-17-dec-2026-08-05AM")).toBe("pennova-export-thu-17-dec-2026-08-05AM");
    expect(exportRootName("thu-17-dec-2026-08-05AM", 2)).toBe("pennova-export-thu-17-dec-2026-08-05AM 2");
  });
});
