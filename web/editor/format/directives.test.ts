// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  normalizeFileAttachment,
  normalizeLinkMetadata,
  parseFileDirectiveAttributes,
  parseLinkCardDirectiveAttributes,
  serializeFileDirective,
  serializeLinkCardDirective,
} from "./index";

describe("link-card directive", () => {
  it("writes the attributes in their fixed order with the host as site name", () => {
    expect(serializeLinkCardDirective({ fetchedAt: "F", title: "T", url: "https://www.e.com/p" })).toBe(
      '::link-card{url="https://www.e.com/p" title="T" siteName="e.com" fetchedAt="F"}\n::',
    );
  });

  it.each([
    ["quote and backslash", 'say "hi" \\ there'],
    ["line feed", "one\ntwo"],
    ["closing brace", "a } b"],
    ["escape-like text", "\\n is not a line feed"],
  ])("keeps a title with a %s", (_name, title) => {
    const line = serializeLinkCardDirective({ url: "https://e.com", title }).split("\n")[0];
    const attrs = line.slice("::link-card{".length, -1);
    expect(parseLinkCardDirectiveAttributes(attrs)?.title).toBe(title);
  });

  it("writes a carriage return as a line feed so the directive stays on its line", () => {
    const text = serializeLinkCardDirective({ url: "https://e.com", title: "a\r\nb\rc" });
    expect(text.split("\n")).toHaveLength(2);
    expect(parseLinkCardDirectiveAttributes(text.split("\n")[0].slice(12, -1))?.title).toBe("a\nb\nc");
  });

  it.each([
    ["empty attribute text", ""],
    ["no url", 'title="T"'],
    ["blank url", 'url="  "'],
  ])("reads %s as no card", (_name, attrs) => {
    expect(parseLinkCardDirectiveAttributes(attrs)).toBeNull();
  });

  it("ignores unknown names and keeps the last of a repeated one", () => {
    expect(parseLinkCardDirectiveAttributes('url="https://a.com" x="1" title="A" title="B"')).toEqual({
      url: "https://a.com",
      title: "B",
      siteName: "a.com",
    });
  });
});

describe("file directive", () => {
  it("writes id, name, type and integer size; never src, status or error", () => {
    expect(serializeFileDirective({ id: "I", name: "N", type: "P", size: 2048.4, src: "asset://x", status: "ready", error: "e" })).toBe(
      '::file{id="I" name="N" type="P" size="2048"}\n::',
    );
  });

  it.each([
    ["a pending id", { id: "pending:upload-1", name: "photo.png", status: "ready" as const }],
    ["an upload in progress", { id: "f1", name: "photo.png", status: "uploading" as const }],
    ["a failed upload", { id: "f1", name: "photo.png", status: "error" as const, error: "Disk full" }],
    ["no id", { name: "photo.png" }],
  ])("writes nothing for %s", (_case, attrs) => {
    expect(serializeFileDirective(attrs)).toBe("");
  });

  it.each([
    ["12.5", 13],
    ["-1", undefined],
    ["abc", undefined],
    ["0", 0],
  ])("reads size %s as %s", (size, expected) => {
    expect(parseFileDirectiveAttributes(`id="f" size="${size}"`)?.size).toBe(expected);
  });

  it("needs an id", () => {
    expect(parseFileDirectiveAttributes('name="x"')).toBeNull();
  });
});

describe("attribute normal forms", () => {
  it("trims link metadata and drops empty texts", () => {
    expect(normalizeLinkMetadata({ url: " https://e.com ", title: " ", description: null, image: " i " })).toEqual({
      url: "https://e.com",
      siteName: "e.com",
      image: "i",
    });
  });

  it("uses the url text as site name when it is no absolute address", () => {
    expect(normalizeLinkMetadata({ url: "not a url" }).siteName).toBe("not a url");
  });

  it("keeps only known statuses and finite sizes of at least 0", () => {
    expect(normalizeFileAttachment({ id: " a ", status: "done", size: Number.NaN, width: 2.5, height: -3 })).toEqual({
      id: "a",
      width: 3,
    });
  });
});
