// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { insertNote, removeNote, updateNoteCore, updateNoteFlags } from "./notes-repository";
import { buildFtsQuery, searchBodyText, searchNotes } from "./search";
import { makeNote, T0, T1, T2 } from "./testing/fixtures";
import { useSqliteHost, type SqliteHost } from "./testing/sqlite-host";

const ORG = "org-1";

describe("searchBodyText", () => {
  it.each([
    ["code, links, images and heading marks", "Intro `x = 1` [link](page.md) ![pic](a.png)\n## Head", "Intro Head"],
    ["a run of hyphens", "a--b", "a b"],
    ["a fenced block across lines", "before\n```ts\nconst hidden = 1;\n```\nafter", "before after"],
    ["notice markers in any case", "> [!Warning] careful", "careful"],
    ["emphasis and strike marks", "**bold** _it_ ~~gone~~", "bold it gone"],
    ["directive lines stay", "::link-card{url=x}\n::", "::link card{url=x} ::"],
  ])("%s", (_name, markdown, expected) => {
    expect(searchBodyText(markdown)).toBe(expected);
  });
});

describe("buildFtsQuery", () => {
  it.each([
    ["  hello,  wörld!  ", '"hello"* AND "wörld"*'],
    ["!!! ,,, ...", ""],
    ["", ""],
    ["meeting - notes", '"meeting"* AND "notes"*'],
    ["_ -- __", ""],
    ["foo-bar snake_case", '"foo-bar"* AND "snake_case"*'],
    ['he"llo OR NEAR(', '"hello"* AND "OR"* AND "NEAR"*'],
    ["日本語 42", '"日本語"* AND "42"*'],
  ])("%j gives %j", (query, expected) => {
    expect(buildFtsQuery(query)).toBe(expected);
  });
});

describe("searchNotes", () => {
  let host: SqliteHost;
  beforeEach(async () => {
    host = await useSqliteHost();
  });
  afterEach(() => host.close());

  const ids = (results: { note: { id: string } }[]) => results.map((result) => result.note.id);

  it("matches titles and bodies by word prefix, every token required", async () => {
    await insertNote(ORG, makeNote({ id: "t", title: "Quarterly planning", content: "nothing here" }));
    await insertNote(ORG, makeNote({ id: "b", title: "Other", content: "We are planning the quarter" }));
    await insertNote(ORG, makeNote({ id: "x", title: "Unrelated", content: "plan" }));
    expect(ids(await searchNotes(ORG, { query: "plann" })).sort()).toEqual(["b", "t"]);
    expect(ids(await searchNotes(ORG, { query: "plann quart" })).sort()).toEqual(["b", "t"]);
    expect(ids(await searchNotes(ORG, { query: "plann zebra" }))).toEqual([]);
  });

  it("orders by bm25 score, then by updated_at newest first", async () => {
    await insertNote(ORG, makeNote({ id: "weak", title: "Notes", content: `alpha ${"filler ".repeat(50)}`, updated_at: T2 }));
    await insertNote(ORG, makeNote({ id: "strong", title: "alpha alpha", content: "alpha", updated_at: T0 }));
    await insertNote(ORG, makeNote({ id: "tie-old", title: "Same", content: "beta", updated_at: T0 }));
    await insertNote(ORG, makeNote({ id: "tie-new", title: "Same", content: "beta", updated_at: T1 }));
    const alpha = await searchNotes(ORG, { query: "alpha" });
    expect(ids(alpha)).toEqual(["strong", "weak"]);
    expect(alpha[0].score).toBeLessThan(alpha[1].score);
    expect(ids(await searchNotes(ORG, { query: "beta" }))).toEqual(["tie-new", "tie-old"]);
    expect(ids(await searchNotes(ORG, { query: "beta", limit: 1 }))).toEqual(["tie-new"]);
  });

  it("among many equal scores the newest notes come first, whatever the index order", async () => {
    // 40 identical notes, the later ones updated later; the index holds them oldest first.
    for (let i = 0; i < 40; i++) {
      const stamp = new Date(Date.parse(T0) + i * 60_000).toISOString();
      await insertNote(ORG, makeNote({ id: `n${i}`, title: "Untitled", content: "", updated_at: stamp }));
    }
    expect(ids(await searchNotes(ORG, { query: "untitled", limit: 5 }))).toEqual(["n39", "n38", "n37", "n36", "n35"]);
  });

  it("gives a snippet of the body with an ellipsis where text is left out, and no content fields", async () => {
    const content = `${"lead ".repeat(30)}target ${"tail ".repeat(30)}`;
    await insertNote(ORG, makeNote({ content, content_iv: "iv", content_encryption_version: 1 }));
    const [result] = await searchNotes(ORG, { query: "target" });
    expect(result.snippet).toContain("target");
    expect(result.snippet).toContain(" … ");
    expect(result.snippet!.split(/\s+/).filter((word) => /\w/.test(word)).length).toBeLessThanOrEqual(20);
    expect(result.note).toMatchObject({ content_iv: null, content_encryption_version: null });
    expect(result.note).not.toHaveProperty("content");
  });

  it('finds "meeting - notes" and answers a punctuation-only query without any SQL', async () => {
    await insertNote(ORG, makeNote({ title: "Meeting", content: "the notes of the meeting" }));
    expect(ids(await searchNotes(ORG, { query: "meeting - notes" }))).toEqual(["note-1"]);
    const before = host.statements.length;
    expect(await searchNotes(ORG, { query: " ?! -- " })).toEqual([]);
    expect(host.statements.length).toBe(before);
  });

  it("includes hidden notes unless includeHidden is false, and archived notes always", async () => {
    await insertNote(ORG, makeNote({ id: "hidden", title: "secret plan", hidden: true }));
    await insertNote(ORG, makeNote({ id: "archived", title: "old plan", archived: true }));
    expect(ids(await searchNotes(ORG, { query: "plan" })).sort()).toEqual(["archived", "hidden"]);
    expect(ids(await searchNotes(ORG, { query: "plan", includeHidden: true })).sort()).toEqual(["archived", "hidden"]);
    expect(ids(await searchNotes(ORG, { query: "plan", includeHidden: false }))).toEqual(["archived"]);
    await updateNoteFlags(ORG, { noteId: "hidden", hidden: false });
    expect(ids(await searchNotes(ORG, { query: "plan", includeHidden: false })).sort()).toEqual(["archived", "hidden"]);
  });

  it("never returns deleted notes or notes of another organisation", async () => {
    await insertNote(ORG, makeNote({ id: "gone", title: "apple" }));
    await insertNote("org-2", makeNote({ id: "theirs", title: "apple" }));
    host.sqlite.prepare("UPDATE notes SET deleted_at = ? WHERE id = 'gone'").run(T2);
    expect(await searchNotes(ORG, { query: "apple" })).toEqual([]);
    await removeNote(ORG, "gone");
    expect(ids(await searchNotes("org-2", { query: "apple" }))).toEqual(["theirs"]);
  });

  it.each([
    [0, 1],
    [undefined, 50],
    [1000, 200],
  ])("limit %s returns at most %i results", async (limit, expected) => {
    const insert = host.sqlite.prepare(
      "INSERT INTO notes (id, organization_id, title, content, created_at, updated_at) VALUES (?, ?, 'common', 'x', ?, ?)",
    );
    for (let index = 0; index < 210; index += 1) insert.run(`n${index}`, ORG, T0, T0);
    expect(await searchNotes(ORG, { query: "common", limit })).toHaveLength(expected);
  });

  it("keeps one index row per note, found by its rowid or, when written elsewhere, by its note id", async () => {
    await insertNote(ORG, makeNote({ id: "a", title: "alpha" }));
    await insertNote(ORG, makeNote({ id: "b", title: "beta" }));
    const rowidOf = (id: string) => (host.sqlite.prepare("SELECT rowid FROM notes WHERE id = ?").get(id) as { rowid: number }).rowid;
    expect(host.rows("SELECT rowid, note_id FROM notes_search ORDER BY rowid")).toEqual([
      { rowid: rowidOf("a"), note_id: "a" },
      { rowid: rowidOf("b"), note_id: "b" },
    ]);
    // Rows of "b" under rowids that are not its own: a stray one and one in "a"'s place.
    host.sqlite.exec("DELETE FROM notes_search");
    host.sqlite.prepare("INSERT INTO notes_search (rowid, note_id, title, body_text) VALUES (?, 'b', 'old', '')").run(rowidOf("a"));
    host.sqlite.prepare("INSERT INTO notes_search (rowid, note_id, title, body_text) VALUES (999, 'b', 'older', '')").run();
    await updateNoteCore(ORG, { noteId: "b", title: "beta two", content: "" });
    expect(host.rows("SELECT note_id, title FROM notes_search")).toEqual([{ note_id: "b", title: "beta two" }]);
    await updateNoteCore(ORG, { noteId: "a", title: "alpha two", content: "" });
    await removeNote(ORG, "b");
    expect(host.rows("SELECT note_id, title FROM notes_search")).toEqual([{ note_id: "a", title: "alpha two" }]);
  });

  it("fills an empty index once from every note, deleted ones included", async () => {
    const insert = host.sqlite.prepare(
      "INSERT INTO notes (id, organization_id, title, content, created_at, updated_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
    );
    insert.run("a", ORG, "Kiwi", "fruit", T0, T0, null);
    insert.run("b", "org-2", "Kiwi", "bird", T0, T0, null);
    insert.run("c", ORG, "Kiwi", "old", T0, T0, T1);
    expect(ids(await searchNotes(ORG, { query: "kiwi" }))).toEqual(["a"]);
    expect(host.sqlite.prepare("SELECT COUNT(*) AS count FROM notes_search").get()).toEqual({ count: 3 });
    insert.run("d", ORG, "Kiwi", "late", T0, T0, null);
    expect(ids(await searchNotes(ORG, { query: "kiwi" }))).toEqual(["a"]);
  });
});
