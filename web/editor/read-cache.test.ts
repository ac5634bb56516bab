// @vitest-environment node
import { Schema } from "@tiptap/pm/model";
import { describe, expect, it, vi } from "vitest";
import { loadMarkdown, noteSchema } from "./format";
import { ReadCache } from "./read-cache";

const schema = noteSchema();
// An equal schema of another editor: its documents cannot be mixed with this one's.
const otherSchema = new Schema(schema.spec);

describe("ReadCache", () => {
  it.each([
    ["the same text under the same key", "a", "# One", schema, false],
    ["a changed text", "a", "# One!", schema, true],
    ["another key", "b", "# One", schema, true],
    ["another schema", "a", "# One", otherSchema, true],
  ])("reads again for %s: %s", (_case, key, markdown, againSchema, readsAgain) => {
    const cache = new ReadCache();
    const read = vi.fn(loadMarkdown);
    const first = cache.read("a", "# One", schema, read);
    const second = cache.read(key, markdown, againSchema, read);
    expect(read).toHaveBeenCalledTimes(readsAgain ? 2 : 1);
    expect(second === first).toBe(!readsAgain);
    expect(second.doc.eq(loadMarkdown(markdown, againSchema).doc)).toBe(true);
  });

  it("keeps the texts shown last and forgets the one unused longest", () => {
    const cache = new ReadCache(2);
    const read = vi.fn(loadMarkdown);
    cache.read("a", "A", schema, read);
    cache.read("b", "B", schema, read);
    cache.read("a", "A", schema, read); // a is now the newest
    cache.read("c", "C", schema, read); // b goes
    expect([cache.has("a", "A", schema), cache.has("b", "B", schema), cache.has("c", "C", schema)]).toEqual([true, false, true]);
    expect(cache.size).toBe(2);
  });

  it("holds at most its character budget, and never a text longer than that", () => {
    const cache = new ReadCache(8, 10);
    const read = vi.fn(loadMarkdown);
    cache.read("a", "aaaaaa", schema, read);
    cache.read("b", "bbbbbb", schema, read); // 12 characters together: a goes
    expect([cache.has("a", "aaaaaa", schema), cache.has("b", "bbbbbb", schema)]).toEqual([false, true]);
    const long = cache.read("c", "c".repeat(11), schema, read);
    expect(long.doc.textContent).toBe("c".repeat(11));
    expect(cache.has("c", "c".repeat(11), schema)).toBe(false);
    expect(cache.has("b", "bbbbbb", schema)).toBe(true);
  });

  it("keeps the reading of a text that could not be read as formatted text", () => {
    const cache = new ReadCache();
    const failing = vi.fn(() => ({ doc: schema.node("doc", null, [schema.node("paragraph")]), fallback: true }));
    expect(cache.read("a", "x", schema, failing).fallback).toBe(true);
    expect(cache.read("a", "x", schema, failing).fallback).toBe(true);
    expect(failing).toHaveBeenCalledTimes(1);
  });
});
