// The `::link-card` and `::file` directives: two lines, the first holding the block's
// attributes in braces, the second "::". Shared by the reader, the writer, the clipboard,
// the note text helpers and export.
import {
  type FileAttachment,
  isPersistableAttachment,
  type LinkMetadata,
  normalizeFileAttachment,
  normalizeLinkMetadata,
} from "./attributes";

const attributePattern = /([A-Za-z][A-Za-z0-9]*)="((?:[^"\\]|\\[\s\S])*)"/g;

/** Unescapes a directive value in one pass: \n, \", \\ (other pairs stay as they are). */
export function unescapeDirectiveValue(value: string): string {
  return value.replace(/\\([\s\S])/g, (pair, next: string) => {
    if (next === "n") return "\n";
    if (next === '"') return '"';
    if (next === "\\") return "\\";
    return pair;
  });
}

/**
 * Escapes a directive value: backslash, double quote and line ends. A carriage return
 * (alone or before a line feed) is written as a line feed, as every reader turns it into
 * one anyway; left raw it would end the directive line.
 */
export function escapeDirectiveValue(value: string): string {
  return value.replace(/\r\n?/g, "\n").replace(/\\/g, "\\\\").replace(/"/g, '\\"').replace(/\n/g, "\\n");
}

/** Reads name="value" pairs; names outside `allowed` are ignored, the last of a repeated name wins. */
export function readDirectiveAttributes(text: string, allowed: readonly string[]): Map<string, string> {
  const values = new Map<string, string>();
  for (const match of text.matchAll(attributePattern)) {
    const name = match[1];
    if (allowed.includes(name)) values.set(name, unescapeDirectiveValue(match[2]));
  }
  return values;
}

function writeDirective(name: string, pairs: Array<[string, string | number | undefined | null]>): string {
  const parts: string[] = [];
  for (const [key, value] of pairs) {
    if (value === undefined || value === null || value === "") continue;
    parts.push(`${key}="${escapeDirectiveValue(String(value))}"`);
  }
  return `::${name}{${parts.join(" ")}}\n::`;
}

const linkCardFields = ["url", "title", "description", "siteName", "image", "fetchedAt"] as const;
const fileFields = ["id", "name", "type", "size", "width", "height"] as const;

export function parseLinkCardDirectiveAttributes(text: string): LinkMetadata | null {
  if (!text) return null;
  const values = readDirectiveAttributes(text, linkCardFields);
  const metadata = normalizeLinkMetadata(Object.fromEntries(values) as Partial<LinkMetadata>);
  return metadata.url ? metadata : null;
}

export function serializeLinkCardDirective(attrs: Partial<LinkMetadata>): string {
  const card = normalizeLinkMetadata(attrs);
  return writeDirective(
    "link-card",
    linkCardFields.map((key) => [key, card[key]]),
  );
}

export function parseFileDirectiveAttributes(text: string): FileAttachment | null {
  if (!text) return null;
  const values = readDirectiveAttributes(text, fileFields);
  const attachment = normalizeFileAttachment(Object.fromEntries(values));
  return attachment.id ? attachment : null;
}

/**
 * The file directive of a stored attachment; an upload in progress (a "pending:" id or
 * status "uploading") or a failed one (status "error") writes nothing at all.
 */
export function serializeFileDirective(attrs: Partial<FileAttachment>): string {
  const file = normalizeFileAttachment(attrs);
  if (!isPersistableAttachment(file)) return "";
  return writeDirective(
    "file",
    fileFields.map((key) => [key, file[key]]),
  );
}

/**
 * Matches a directive's first line: optional leading blanks, "::name{", the attribute text
 * up to the last "}" of the line, trailing blanks. Group 1 is the attribute text.
 */
export function directiveLinePattern(name: string): RegExp {
  return new RegExp(`^[ \\t]*::${name}\\{(.*)\\}[ \\t]*$`);
}
