// Names and paths inside an export folder: file names every common file system
// accepts, slugs for the asset folders, collision suffixes and the relative
// links from a note file to its copied attachments.

/** Most file systems allow 255 bytes per name; this leaves room for suffixes added later. */
export const NAME_BYTE_LIMIT = 200;
/** An extension longer than this is kept as part of the stem (it is no real extension). */
const EXTENSION_BYTE_LIMIT = 32;

const RESERVED_NAMES = new Set([
  "con",
  "prn",
  "aux",
  "nul",
  ...Array.from({ length: 9 }, (_, i) => `com${i + 1}`),
  ...Array.from({ length: 9 }, (_, i) => `lpt${i + 1}`),
]);

// DEL, and the marks that reorder text on screen so a name could show another extension.
const INVISIBLE_CONTROLS = /[\u007f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

const encoder = new TextEncoder();

export function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

/** The longest start of `text`, whole code points, that fits in `bytes` UTF-8 bytes. */
export function cutToBytes(text: string, bytes: number): string {
  if (utf8Length(text) <= bytes) return text;
  let used = 0;
  let out = "";
  for (const ch of text) {
    const size = utf8Length(ch);
    if (used + size > bytes) break;
    used += size;
    out += ch;
  }
  return out;
}

function cutToCodePoints(text: string, limit: number): string {
  const points = [...text];
  return points.length <= limit ? text : points.slice(0, limit).join("");
}

function trimDots(text: string): string {
  return text.replace(/^\.+/, "").replace(/\.+$/, "").trim();
}

/** A file or folder name without separators, reserved characters or device names. */
export function safeExportFileName(text: string, fallback: string, limit = 120): string {
  return cleanName(text, fallback, limit, NAME_BYTE_LIMIT);
}

function cleanName(text: string, fallback: string, limit: number, byteLimit: number): string {
  let name = (text ?? "")
    .replace(LONE_SURROGATE, "\ufffd")
    .replace(INVISIBLE_CONTROLS, "")
    .trim()
    // eslint-disable-next-line no-control-regex -- control characters are what this replaces
    .replace(/[\u0000-\u001f\\/:*?"<>|]/g, "-")
    .replace(/\s+/g, " ")
    .replace(/-+/g, "-");
  name = trimDots(name);
  name = cutToBytes(cutToCodePoints(name, limit), byteLimit);
  name = trimDots(name);
  if (name === "") name = fallback;
  if (RESERVED_NAMES.has(name.toLowerCase())) name = `${name}-file`;
  return name;
}

/** A lower-case ASCII slug: letters and digits, runs of anything else as one "-". */
export function exportSlug(text: string, fallback: string, limit = 80): string {
  const slug = (text ?? "")
    .trim()
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, limit)
    .replace(/^-+|-+$/g, "");
  return slug === "" ? fallback : slug;
}

function splitExtension(name: string): { stem: string; extension: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return { stem: name, extension: "" };
  const extension = name.slice(dot);
  if (utf8Length(extension) > EXTENSION_BYTE_LIMIT) return { stem: name, extension: "" };
  return { stem: name.slice(0, dot), extension };
}

/** `stem` + `suffix` + `extension`, the stem shortened so the whole name fits the byte limit. */
function fittedName(stem: string, suffix: string, extension: string): string {
  const room = NAME_BYTE_LIMIT - utf8Length(suffix) - utf8Length(extension);
  const cut = cutToBytes(stem, Math.max(room, 1)).trimEnd();
  return `${cut === "" ? stem.slice(0, 1) : cut}${suffix}${extension}`;
}

/** A path in `directory` for `fileName` not yet in `used` (compared lower-cased); it is added. */
export function uniqueExportPath(directory: string, fileName: string, used: Set<string>): string {
  const { stem, extension } = splitExtension(cleanName(fileName, "Attachment", 180, Number.POSITIVE_INFINITY));
  const at = (name: string) => (directory ? `${directory}/${name}` : name);
  let path = at(fittedName(stem, "", extension));
  for (let n = 2; used.has(path.toLowerCase()); n += 1) path = at(fittedName(stem, ` ${n}`, extension));
  used.add(path.toLowerCase());
  return path;
}

/** The asset folder name of a note: its title's slug, "-2", "-3" ... when taken. */
export function uniqueAssetDirectoryName(title: string, used: Set<string>): string {
  const slug = exportSlug(title, "note");
  let name = slug;
  for (let n = 2; used.has(name); n += 1) name = `${slug}-${n}`;
  used.add(name);
  return name;
}

/** The link from the note file at `fromFile` to `toFile`, both relative to the export root. */
export function relativeExportPath(fromFile: string, toFile: string): string {
  const fromDir = fromFile.split("/").filter(Boolean).slice(0, -1);
  const target = toFile.split("/").filter(Boolean);
  let shared = 0;
  while (shared < fromDir.length && shared < target.length - 1 && fromDir[shared] === target[shared]) shared += 1;
  const parts = [...fromDir.slice(shared).map(() => ".."), ...target.slice(shared)];
  return parts.length === 0 ? `./${target[target.length - 1] ?? ""}` : parts.join("/");
}

/** The export root's name; a name already present in the folder gets " 2", " 3" ... */
export function exportRootName(stamp: string, n = 1): string {
  return n <= 1 ? `pennova-export-${stamp}` : `pennova-export-${stamp} ${n}`;
}
