// Small pure functions over a note's markdown and metadata, shared by the editor, the
// link tools and the workspace. They never fail: bad input gives an empty or null result.
import { normalizeFileAttachment } from "./format/attributes";
import { readDirectiveAttributes } from "./format/directives";

export type CollapsedSectionStateMap = Record<string, boolean>;

export interface NoteLinkTarget {
  noteId: string;
  headingId?: string;
}

export interface FileDirectiveRef {
  id: string;
  name?: string;
  type?: string;
  size?: number;
}

export interface NoteStatistics {
  words: number;
  characters: number;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The collapsed-section map kept in a note's metadata (`editor.collapsedSections`). */
export function readCollapsedSections(note?: { metadata?: unknown } | null): CollapsedSectionStateMap {
  if (!note || !isPlainObject(note.metadata)) return {};
  const editor = note.metadata.editor;
  if (editor === undefined) return {};
  if (!isPlainObject(editor)) return {};
  const stored = editor.collapsedSections;
  if (stored === undefined) return {};
  const result: CollapsedSectionStateMap = {};
  if (Array.isArray(stored)) {
    if (!stored.every((key) => typeof key === "string")) return {};
    for (const key of stored as string[]) {
      const trimmed = key.trim();
      if (trimmed) result[trimmed] = true;
    }
    return result;
  }
  if (!isPlainObject(stored) || !Object.values(stored).every((value) => typeof value === "boolean")) return {};
  for (const [key, value] of Object.entries(stored)) {
    const trimmed = key.trim();
    if (trimmed) result[trimmed] = value as boolean;
  }
  return result;
}

/** A copy of the metadata whose `editor.collapsedSections` is the cleaned map. */
export function mergeCollapsedSections(
  metadata: Record<string, unknown> | null | undefined,
  map: CollapsedSectionStateMap,
): Record<string, unknown> {
  const cleaned: CollapsedSectionStateMap = {};
  for (const [key, value] of Object.entries(map)) {
    const trimmed = key.trim();
    if (trimmed) cleaned[trimmed] = value;
  }
  const base = isPlainObject(metadata) ? metadata : {};
  const editor = isPlainObject(base.editor) ? base.editor : {};
  return { ...base, editor: { ...editor, collapsedSections: cleaned } };
}

/**
 * A heading's id: lower-cased, accents folded, every run of characters other than letters
 * and digits (of any script) becomes "-"; "section" when nothing is left.
 */
export function slugifyHeading(text: string): string {
  const slug = text
    .toLowerCase()
    .trim()
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "");
  return slug || "section";
}

/** Ids for a list of headings: repeats of a slug get "-2", "-3", ... */
export function dedupeHeadingSlugs(headings: ReadonlyArray<{ text: string }>): string[] {
  const counts = new Map<string, number>();
  return headings.map((heading) => {
    const slug = slugifyHeading(heading.text);
    const count = (counts.get(slug) ?? 0) + 1;
    counts.set(slug, count);
    return count === 1 ? slug : `${slug}-${count}`;
  });
}

export function noteLinkUrl(target: NoteLinkTarget): string {
  const noteId = target.noteId.trim();
  if (!noteId) return "/notes";
  let url = `/notes/${encodeURIComponent(noteId)}`;
  const headingId = (target.headingId ?? "").replace(/^#/, "").trim();
  if (headingId) url += `#${encodeURIComponent(headingId)}`;
  return url;
}

function decodeSegment(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function parseNoteLink(text: string, options: { origin?: string } = {}): NoteLinkTarget | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  let path: string;
  let hash: string;
  if (trimmed.startsWith("/")) {
    const at = trimmed.indexOf("#");
    path = at === -1 ? trimmed : trimmed.slice(0, at);
    hash = at === -1 ? "" : trimmed.slice(at + 1);
  } else {
    if (!options.origin) return null;
    try {
      const url = new URL(trimmed, options.origin);
      if (url.origin !== new URL(options.origin).origin) return null;
      path = url.pathname;
      hash = url.hash.replace(/^#/, "");
    } catch {
      return null;
    }
  }
  const segments = path.split("/").filter((segment) => segment !== "");
  if (segments.length !== 2 || segments[0] !== "notes") return null;
  const noteId = decodeSegment(segments[1]).trim();
  if (!noteId) return null;
  const headingId = decodeSegment(hash).trim();
  return headingId ? { noteId, headingId } : { noteId };
}

const FILE_DIRECTIVE = /^[ \t]*::file\{(.*)\}[ \t]*\r?\n[ \t]*::[ \t]*\r?$/gm;

/** The attachments a note's text refers to, once per id, in text order. */
export function fileDirectiveRefs(markdown: string): FileDirectiveRef[] {
  if (!markdown || !markdown.trim()) return [];
  const refs: FileDirectiveRef[] = [];
  const seen = new Set<string>();
  for (const match of markdown.matchAll(FILE_DIRECTIVE)) {
    const values = readDirectiveAttributes(match[1], ["id", "name", "type", "size"]);
    const file = normalizeFileAttachment(Object.fromEntries(values));
    if (!file.id || seen.has(file.id)) continue;
    seen.add(file.id);
    const ref: FileDirectiveRef = { id: file.id };
    if (file.name !== undefined) ref.name = file.name;
    if (file.type !== undefined) ref.type = file.type;
    if (file.size !== undefined) ref.size = file.size;
    refs.push(ref);
  }
  return refs;
}

/** Words and characters of a note's text with the markdown syntax taken out. */
export function countWords(markdown: string): NoteStatistics {
  const reduced = (markdown ?? "")
    .replace(/```[\s\S]*?```/g, "")
    .replace(/`[^`]*`/g, "")
    .replace(/!\[[^\]]*\]\([^)]*\)/g, "")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/^#{1,6}[ \t]*/gm, "")
    .replace(/(\*\*|__)(.*?)\1/g, "$2")
    .replace(/(\*|_)(.*?)\1/g, "$2")
    .replace(/^>[ \t]*/gm, "")
    .replace(/^[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/gm, "")
    .replace(/~~(.*?)~~/g, "$1")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
  return { words: reduced ? reduced.split(/\s+/).length : 0, characters: reduced.length };
}
