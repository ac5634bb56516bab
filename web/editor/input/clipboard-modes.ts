// The editor's two clipboard modes. "default" keeps markdown on both sides; "pennovaPortable"
// makes what leaves a note readable elsewhere (plain prose, cards and attachments as links
// and images) and turns pasted directives into ordinary links and images.
import { Fragment, type Node as PMNode, type Schema, Slice } from "@tiptap/pm/model";
import { directiveLinePattern, isSafeImageSrc, parseFileDirectiveAttributes, parseLinkCardDirectiveAttributes } from "../format";

export type ClipboardMode = "default" | "pennovaPortable";
export type PasteMode = "plain" | "formatted" | "markdown";

export interface PasteModeInput {
  preferredMode?: "auto" | PasteMode;
  plainText: string;
  html: string;
  inCodeBlock: boolean;
}

const EDITOR_HTML_MARKERS = ["data-pm-slice", 'data-type="link-card"', 'data-type="file-attachment"'];
const DIRECTIVE_MARKERS = ["::link-card{", "::file{"];

/**
 * How a paste is read. Directive markers in the text make it "formatted" only beside HTML
 * (the editor's own copy carries both); text alone with directives is read as markdown so
 * the directives become blocks.
 */
export function resolvePasteMode({ preferredMode = "auto", plainText, html, inCodeBlock }: PasteModeInput): PasteMode {
  if (preferredMode !== "auto") return preferredMode;
  if (inCodeBlock) return "plain";
  const hasHtml = html.trim() !== "";
  const textDirectives = DIRECTIVE_MARKERS.some((marker) => plainText.includes(marker));
  if (!plainText) return "formatted";
  if (hasHtml && (EDITOR_HTML_MARKERS.some((marker) => html.includes(marker)) || textDirectives)) return "formatted";
  if (textDirectives || looksLikeMarkdown(plainText)) return "markdown";
  return hasHtml ? "formatted" : "plain";
}

const LINE_RULES = [/^#{1,6}[ \t]/, /^[ \t]*[-*+][ \t]+\[[ xX]\][ \t]/, /^[ \t]*[-*+][ \t]+\S/, /^[ \t]*\d+\.[ \t]+\S/, /^[ \t]*>[ \t]*\S/];
const INLINE_RULES = [/```/, /\[[^\]]+\]\([^)]+\)/, /(\*\*|__)[^*_]+(\*\*|__)/, /[*_][^*_]+[*_]/];
const BLOCK_LINE = /^[ \t]*(#{1,6}[ \t]|[-*+][ \t]|\d+\.[ \t]|>[ \t]|```|\|.*\|)/;

export function looksLikeMarkdown(text: string): boolean {
  const trimmed = text.trim();
  if (!trimmed) return false;
  const lines = trimmed.split("\n");
  if (lines.some((line) => LINE_RULES.some((rule) => rule.test(line)))) return true;
  if (INLINE_RULES.some((rule) => rule.test(trimmed))) return true;
  return lines.length >= 2 && lines.filter((line) => BLOCK_LINE.test(line)).length >= 2;
}

const FENCE = /^[ \t]*(```|~~~)/;
const WIDE_BLANKS = /[\u00a0\u1680\u2000-\u200b\u202f\u205f\u3000]/g;
const BARE_MARKER = /^[ \t]*(?:[-*+]|\d+[.)]|[-*+][ \t]+\[[ xX]\])[ \t]*$/;

/** Runs `visit` over the lines outside fenced code; lines inside fences are kept as they are. */
function mapOutsideFences(lines: string[], visit: (line: string) => string | null): string[] {
  const result: string[] = [];
  let fence: string | null = null;
  for (const line of lines) {
    const opened = FENCE.exec(line);
    if (fence) {
      result.push(line);
      if (opened && opened[1] === fence) fence = null;
      continue;
    }
    if (opened) {
      fence = opened[1];
      result.push(line);
      continue;
    }
    const kept = visit(line);
    if (kept !== null) result.push(kept);
  }
  return result;
}

/**
 * Line ends normalised, the common indent removed, lines holding only a list marker
 * dropped and blank runs shortened to one blank line; fenced code is left as it is.
 */
export function dedentAndDropBareListMarkers(text: string): string {
  const normalized = text.replace(/\r\n?/g, "\n").replace(/^\n+|\n+$/g, "");
  if (!normalized) return "";
  let lines = normalized.split("\n");
  const indents = lines.filter((line) => line.trim() !== "").map((line) => /^[ \t]*/.exec(line)![0].length);
  if (indents.length > 0) {
    const common = Math.min(...indents);
    lines = lines.map((line) => line.slice(Math.min(common, /^[ \t]*/.exec(line)![0].length)));
  }
  lines = mapOutsideFences(lines, (line) => (BARE_MARKER.test(line.replace(WIDE_BLANKS, " ")) ? null : line));
  // Blank runs: outside fences at most one blank line.
  const collapsed: string[] = [];
  let fence: string | null = null;
  for (const line of lines) {
    const opened = FENCE.exec(line);
    if (opened && (!fence || opened[1] === fence)) fence = fence ? null : opened[1];
    const blank = line === "";
    if (!fence && blank && collapsed.length > 0 && collapsed[collapsed.length - 1] === "" && !opened) continue;
    collapsed.push(line);
  }
  return collapsed.join("\n");
}

const IMAGE_NAME = /\.(png|jpe?g|gif|webp|svg|bmp|heic|heif)$/i;

export function isImageAttachment(type: string | undefined | null, name: string | undefined | null): boolean {
  return (type ?? "").toLowerCase().startsWith("image/") || IMAGE_NAME.test(name ?? "");
}

function linkText(label: string, target: string, fallback: string): [string, string] {
  const shown = label || target || fallback;
  return [shown, target || shown];
}

const LINK_CARD_LINE = directiveLinePattern("link-card");
const FILE_LINE = directiveLinePattern("file");
const CLOSING_LINE = /^[ \t]*::[ \t]*$/;

/** Link-card and file directives (outside fenced code) as ordinary links and images. */
export function rewriteDirectivesAsLinks(text: string): string {
  const lines = text.split("\n");
  const out: string[] = [];
  let fence: string | null = null;
  for (let index = 0; index < lines.length; index++) {
    const line = lines[index];
    const opened = FENCE.exec(line);
    if (opened && (!fence || opened[1] === fence)) fence = fence ? null : opened[1];
    const closing = lines[index + 1];
    if (fence || opened || closing === undefined || !CLOSING_LINE.test(closing)) {
      out.push(line);
      continue;
    }
    const card = LINK_CARD_LINE.exec(line);
    const file = card ? null : FILE_LINE.exec(line);
    const replaced = card ? linkCardAsLink(card[1]) : file ? fileAsLink(file[1]) : null;
    if (replaced === null) {
      out.push(line);
      continue;
    }
    out.push(replaced);
    index++;
  }
  return out.join("\n");
}

function linkCardAsLink(attributes: string): string | null {
  const card = parseLinkCardDirectiveAttributes(attributes);
  if (!card) return null;
  const [label, target] = linkText(card.title || card.siteName || card.url, card.url, "Link");
  return `[${label}](${target})`;
}

function fileAsLink(attributes: string): string | null {
  const file = parseFileDirectiveAttributes(attributes);
  if (!file) return null;
  const name = file.name || file.id;
  if (isImageAttachment(file.type, file.name)) {
    const [label, target] = linkText(name, file.id, "Image");
    return `![${label}](${target})`;
  }
  const [label, target] = linkText(name, file.id, "Link");
  return `[${label}](${target})`;
}

const IMAGE_MARKDOWN = /!\[([^\]]*)\]\(([^)\s]+)\)/g;

/**
 * Pasted text as the markdown to insert (possibly empty). In portable mode directives
 * become links and images; an image whose source the page cannot load (an attachment id
 * from another device) becomes a link to it, as the note format keeps no such image.
 */
export function normalizeMarkdownClipboardText(text: string, mode: ClipboardMode): string {
  const cleaned = dedentAndDropBareListMarkers(text);
  if (mode !== "pennovaPortable") return cleaned;
  return rewriteDirectivesAsLinks(cleaned).replace(IMAGE_MARKDOWN, (whole, label: string, target: string) =>
    isSafeImageSrc(target) ? whole : `[${label}](${target})`,
  );
}

/**
 * The address an attachment may show outside the app: a web address as it is. A local
 * address (the data folder, an app scheme, a blob) never leaves the note: the id stands
 * in for it.
 */
function shareableTarget(src: string | undefined | null, id: string | undefined | null): string {
  const address = (src ?? "").trim();
  if (/^https?:\/\//i.test(address)) return address;
  return (id ?? "").trim();
}

function transformNode(node: PMNode, schema: Schema): PMNode {
  const paragraph = schema.nodes.paragraph;
  const link = schema.marks.link;
  const linked = (label: string, href: string) => (href && link ? schema.text(label, [link.create({ href })]) : schema.text(label));
  if (node.type.name === "linkCard") {
    const url = String(node.attrs.url ?? "").trim();
    const label = String(node.attrs.title || node.attrs.siteName || url || "Link");
    return paragraph.create(null, linked(label, url));
  }
  if (node.type.name === "fileAttachment") {
    const target = shareableTarget(node.attrs.src, node.attrs.id);
    const label = String(node.attrs.name || node.attrs.id || "Attachment");
    if (target && isImageAttachment(node.attrs.type, node.attrs.name) && schema.nodes.image) {
      return schema.nodes.image.create({ src: target, alt: label });
    }
    return paragraph.create(null, linked(label, target || label));
  }
  if (node.isLeaf || node.isText) return node;
  const children: PMNode[] = [];
  node.content.forEach((child) => children.push(transformNode(child, schema)));
  return node.copy(Fragment.fromArray(children));
}

/** Portable copy: link cards and attachments as paragraphs with links, or images. */
export function transformCopiedSlice(slice: Slice, schema: Schema): Slice {
  const children: PMNode[] = [];
  slice.content.forEach((child) => {
    try {
      children.push(transformNode(child, schema));
    } catch {
      children.push(child);
    }
  });
  return new Slice(Fragment.fromArray(children), slice.openStart, slice.openEnd);
}

function stripMarkdownLine(line: string): string {
  return line
    .replace(/^ {0,3}#{1,6}[ \t]+/, "")
    .replace(/^[ \t]*>[ \t]?/, "")
    .replace(/^[ \t]*[-*+][ \t]+\[[ xX]\][ \t]*/, "")
    .replace(/^[ \t]*(?:[-*+]|\d+[.)])[ \t]+/, "")
    .replace(/`{1,3}/g, "")
    .replace(/\*\*(.+?)\*\*/g, "$1")
    .replace(/__(.+?)__/g, "$1")
    .replace(/\*(.+?)\*/g, "$1")
    .replace(/_(.+?)_/g, "$1");
}

/** Plain prose for the clipboard: no markdown syntax and no directive. */
export function toPortablePlainText(slice: Slice, schema: Schema): string {
  const transformed = transformCopiedSlice(slice, schema);
  const text = transformed.content.textBetween(0, transformed.content.size, "\n\n", (leaf) =>
    leaf.type.name === "hardBreak" ? "\n" : leaf.type.name === "image" ? String(leaf.attrs.alt ?? "") : "",
  );
  const cleaned = rewriteDirectivesAsLinks(dedentAndDropBareListMarkers(text));
  return cleaned.split("\n").map(stripMarkdownLine).join("\n").trim();
}

export const SINGLE_TASK_LINE = /^[ \t]*[-*+][ \t]+\[([ xX])\][ \t]+(.+)$/;

/** A pasted single checklist line: its text and whether it is checked, or null. */
export function readSingleTaskLine(text: string): { text: string; checked: boolean } | null {
  const line = text.replace(/\r\n?/g, "\n").trim();
  if (line.includes("\n")) return null;
  const found = SINGLE_TASK_LINE.exec(line);
  if (!found || !found[2].trim()) return null;
  return { text: found[2].trim(), checked: found[1] !== " " };
}

export interface ClipboardModeConfig {
  mode: ClipboardMode;
  markdown: { transformPastedText: boolean; transformCopiedText: boolean };
  portable: boolean;
}

const DEFAULT_CONFIG: ClipboardModeConfig = {
  mode: "default",
  markdown: { transformPastedText: true, transformCopiedText: true },
  portable: false,
};
const PORTABLE_CONFIG: ClipboardModeConfig = {
  mode: "pennovaPortable",
  markdown: { transformPastedText: true, transformCopiedText: false },
  portable: true,
};

export function getClipboardModeConfig(mode: string | undefined | null): ClipboardModeConfig {
  return mode === "pennovaPortable" ? PORTABLE_CONFIG : DEFAULT_CONFIG;
}
