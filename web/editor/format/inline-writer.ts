// Writing a text block's inline content (text, marks, hard breaks) as markdown.
//
// The content is first laid out as a list of pieces (text, mark delimiters and fixed
// syntax such as link brackets and HTML tags); emphasis delimiters are then moved until
// CommonMark accepts them where they stand, and finally the pieces are joined with the
// text escaped.
import type { Mark, Node as PMNode } from "@tiptap/pm/model";
import { noteMarkdownIt } from "./reader";
import { HIGHLIGHT_CLASS } from "./schema";

/**
 * One piece of written inline content: "text" (raw, escaped when joined), an emphasis
 * delimiter ("open"/"close"), or fixed "syntax" (brackets, tags, code spans, breaks).
 */
interface Piece {
  kind: "text" | "open" | "close" | "syntax";
  raw?: string;
  mark?: string;
  delim?: string;
  html?: string;
  pair?: number;
  removed?: boolean;
  out?: string;
  linkOpen?: boolean;
  /** For syntax: the mark an HTML tag or code span stands for. */
  emphasis?: string;
  opening?: boolean;
  /** For syntax: the text it stands for (code, autolink, hard break). */
  text?: string;
}

const EMPHASIS: Record<string, { delim: string; open: string; close: string }> = {
  bold: { delim: "**", open: "<strong>", close: "</strong>" },
  italic: { delim: "*", open: "<em>", close: "</em>" },
  strike: { delim: "~~", open: "<s>", close: "</s>" },
};

const MARK_ORDER = ["link", "bold", "code", "italic", "strike", "underline", "highlight"];

export interface InlineOptions {
  /** Paragraph text: characters that open a block at a line start are escaped there. */
  lineStartEscapes: boolean;
  /** Heading text: hard breaks become spaces, a closing "#" run is escaped. */
  heading: boolean;
}

const ENTITY_START = /&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/y;

const ALNUM = /^[\p{L}\p{N}]$/u;

function escapeText(raw: string): string {
  let out = "";
  for (let i = 0; i < raw.length; i++) {
    const ch = raw[i];
    switch (ch) {
      case "<":
        out += "&lt;";
        break;
      case ">":
        out += "&gt;";
        break;
      case "&":
        ENTITY_START.lastIndex = i;
        out += ENTITY_START.test(raw) ? "\\&" : "&";
        break;
      case "`":
      case "*":
      case "\\":
      case "~":
      case "[":
      case "]":
        out += "\\" + ch;
        break;
      case "_": {
        // A run of underscores with a letter or digit on both sides can neither open nor
        // close emphasis (snake_case, a__b); any other underscore is escaped. An escaped
        // underscore counts as punctuation to its neighbours, so a run is kept or escaped
        // whole.
        let end = i;
        while (raw[end + 1] === "_") end++;
        const run = raw.slice(i, end + 1);
        out += ALNUM.test(raw[i - 1] ?? "") && ALNUM.test(raw[end + 1] ?? "") ? run : run.replace(/_/g, "\\_");
        i = end;
        break;
      }
      default:
        out += ch;
    }
  }
  return out;
}

/** Escapes what would open a block at the start of a line of paragraph text. */
function escapeLineStart(line: string): string {
  return line
    .replace(/^([+=])(?=\s|$|=)/, "\\$1")
    .replace(/^-/, "\\-")
    .replace(/^(#{1,6})(?=[ \t]|$)/, "\\$1")
    .replace(/^(\d{1,9})([.)])(?=[ \t]|$)/, "$1\\$2")
    .replace(/^[|:]/, "\\$&");
}

/**
 * A code span: its fence is longer than any backtick run in the text, and one space pads
 * each side where the reader strips one (the text starts and ends with a space and is
 * not all spaces) or where a backtick at an edge would join the fence.
 */
function codeSpan(text: string): string {
  const runs = text.match(/`+/g) ?? [];
  const longest = runs.reduce((max, run) => Math.max(max, run.length), 0);
  const fence = "`".repeat(longest + 1);
  const pad = longest > 0 || (text.startsWith(" ") && text.endsWith(" ") && /[^ ]/.test(text)) ? " " : "";
  return fence + pad + text + pad + fence;
}

/** A link or image destination: normalised as the reader would, parentheses escaped. */
export function writeDestination(href: string): string {
  const md = noteMarkdownIt();
  let normalized = href.trim();
  try {
    normalized = md.normalizeLink(normalized);
  } catch {
    normalized = encodeURI(normalized);
  }
  normalized = normalized.replace(/[\s<>"\\]/g, (ch) => encodeURIComponent(ch));
  return normalized.replace(/[()]/g, "\\$&");
}

function writeTitle(title: string): string {
  return `"${title.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}

// CommonMark: an autolink holds no control character, space or angle bracket.
// eslint-disable-next-line no-control-regex
const AUTOLINK = /^[a-zA-Z][a-zA-Z0-9+.-]{1,31}:[^<>\u0000-\u0020]*$/;

function canAutolink(href: string, text: string): boolean {
  if (href !== text || !AUTOLINK.test(href)) return false;
  const md = noteMarkdownIt();
  try {
    return md.validateLink(href) && md.normalizeLink(href) === href && md.normalizeLinkText(href) === href;
  } catch {
    return false;
  }
}

function markOpen(mark: Mark): string {
  switch (mark.type.name) {
    case "link":
      return "[";
    case "underline":
      return "<u>";
    case "highlight":
      return `<mark class="${HIGHLIGHT_CLASS}">`;
    default:
      return "";
  }
}

function markClose(mark: Mark): string {
  switch (mark.type.name) {
    case "link": {
      const href = String(mark.attrs.href ?? "");
      const title = mark.attrs.title ? ` ${writeTitle(String(mark.attrs.title))}` : "";
      return `](${writeDestination(href)}${title})`;
    }
    case "underline":
      return "</u>";
    case "highlight":
      return "</mark>";
    default:
      return "";
  }
}

interface Item {
  text?: string;
  hardBreak?: boolean;
  marks: readonly Mark[];
}

function collectItems(parent: PMNode, options: InlineOptions): Item[] {
  const items: Item[] = [];
  parent.forEach((child) => {
    if (child.isText) {
      items.push({ text: child.text ?? "", marks: child.marks });
    } else if (child.type.name === "hardBreak") {
      if (options.heading) items.push({ text: " ", marks: child.marks });
      else items.push({ hardBreak: true, marks: child.marks });
    }
  });
  return normalizeWhitespace(items);
}

const isCode = (item: Item) => item.marks.some((mark) => mark.type.name === "code");

/**
 * Whitespace as the reader leaves it: in text, runs collapse to one space and a blank
 * that starts a line or follows a blank is dropped, and so are the blanks that end a
 * line; inline code keeps all its blanks (line feeds become spaces, as in a code span).
 * Hard breaks with nothing but hard breaks after them are dropped.
 */
function normalizeWhitespace(items: Item[]): Item[] {
  let atLineStart = true;
  for (const item of items) {
    if (item.hardBreak) {
      atLineStart = true;
      continue;
    }
    let text: string;
    if (isCode(item)) {
      text = item.text!.replace(/\r\n?|\n/g, " ");
    } else {
      text = item.text!.replace(/[ \t\n\r]+/g, " ");
      if (atLineStart) text = text.replace(/^ /, "");
    }
    item.text = text;
    if (text !== "") atLineStart = /[ \t]$/.test(text);
  }
  let atLineEnd = true;
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.hardBreak) {
      atLineEnd = true;
      continue;
    }
    if (atLineEnd && !isCode(item)) item.text = item.text!.replace(/[ \t]+$/, "");
    if (item.text !== "") atLineEnd = false;
  }
  const kept = items.filter((item) => item.hardBreak || item.text !== "");
  while (kept.length && kept[kept.length - 1].hardBreak) kept.pop();
  return expelWhitespace(kept);
}

const isEmphasis = (mark: Mark) => mark.type.name in EMPHASIS;

/** Blanks at the start or end of an emphasis run go outside it. */
function expelWhitespace(items: Item[]): Item[] {
  const result: Item[] = [];
  items.forEach((item, index) => {
    if (item.hardBreak || isCode(item)) {
      result.push(item);
      return;
    }
    const previous = items[index - 1];
    const next = items[index + 1];
    const opening = item.marks.filter((mark) => isEmphasis(mark) && !(previous && !previous.hardBreak && mark.isInSet(previous.marks)));
    const closing = item.marks.filter((mark) => isEmphasis(mark) && !(next && !next.hardBreak && mark.isInSet(next.marks)));
    let text = item.text!;
    let lead = "";
    let trail = "";
    if (opening.length && text.startsWith(" ")) {
      lead = " ";
      text = text.slice(1);
    }
    if (closing.length && text.endsWith(" ")) {
      trail = " ";
      text = text.slice(0, -1);
    }
    if (lead) result.push({ text: lead, marks: item.marks.filter((mark) => !opening.includes(mark)) });
    if (text) result.push({ text, marks: item.marks });
    if (trail) result.push({ text: trail, marks: item.marks.filter((mark) => !closing.includes(mark)) });
  });
  return result;
}

function sortMarks(marks: readonly Mark[]): Mark[] {
  return [...marks].sort((a, b) => MARK_ORDER.indexOf(a.type.name) - MARK_ORDER.indexOf(b.type.name));
}

function continuesFor(items: Item[], index: number, mark: Mark): number {
  let count = 0;
  for (let i = index + 1; i < items.length; i++) {
    if (!mark.isInSet(items[i].marks)) break;
    count++;
  }
  return count;
}

function layout(items: Item[]): Piece[] {
  const pieces: Piece[] = [];
  const stack: Array<{ mark: Mark; pair: number; autolink?: boolean }> = [];
  let pairCount = 0;

  const close = (entry: { mark: Mark; pair: number }) => {
    const emphasis = EMPHASIS[entry.mark.type.name];
    if (emphasis) {
      pieces.push({ kind: "close", mark: entry.mark.type.name, delim: emphasis.delim, html: emphasis.close, pair: entry.pair });
    } else if (entry.mark.type.name !== "code") {
      pieces.push({ kind: "syntax", out: markClose(entry.mark) });
    }
  };

  for (let index = 0; index < items.length; index++) {
    const item = items[index];
    const marks = item.hardBreak ? stack.map((entry) => entry.mark).filter((mark) => mark.isInSet(item.marks)) : sortMarks(item.marks);
    // Close from the first open mark that does not continue.
    let keep = 0;
    while (keep < stack.length && stack[keep].mark.isInSet(marks)) keep++;
    while (stack.length > keep) close(stack.pop()!);
    const opening = marks
      .filter((mark) => !stack.some((entry) => entry.mark.eq(mark)))
      .sort((a, b) => {
        // Code always innermost; otherwise marks that last longer open first.
        if (a.type.name === "code") return 1;
        if (b.type.name === "code") return -1;
        if (a.type.name === "link" || b.type.name === "link") return a.type.name === "link" ? -1 : 1;
        return continuesFor(items, index, b) - continuesFor(items, index, a);
      });
    for (const mark of opening) {
      if (mark.type.name === "link") {
        const href = String(mark.attrs.href ?? "");
        const next = items[index + 1];
        const whole = item.text !== undefined && marks.length === 1 && !mark.attrs.title && !(next && mark.isInSet(next.marks));
        if (whole && canAutolink(href, item.text!)) {
          pieces.push({ kind: "syntax", out: `<${href}>`, text: href });
          stack.push({ mark, pair: -1, autolink: true });
          continue;
        }
        pieces.push({ kind: "syntax", out: "[", linkOpen: true });
      } else if (EMPHASIS[mark.type.name]) {
        const emphasis = EMPHASIS[mark.type.name];
        pieces.push({ kind: "open", mark: mark.type.name, delim: emphasis.delim, html: emphasis.open, pair: pairCount });
        stack.push({ mark, pair: pairCount++ });
        continue;
      } else if (mark.type.name !== "code") {
        pieces.push({ kind: "syntax", out: markOpen(mark) });
      }
      stack.push({ mark, pair: -1 });
    }
    if (item.hardBreak) {
      pieces.push({ kind: "syntax", out: "\\\n", text: "\n" });
    } else if (stack.some((entry) => entry.autolink)) {
      // The autolink's text is its address, already written.
    } else if (marks.some((mark) => mark.type.name === "code")) {
      pieces.push({ kind: "syntax", out: codeSpan(item.text!), text: item.text!, emphasis: "code" });
    } else {
      pieces.push({ kind: "text", raw: item.text! });
    }
    // An autolink closes with its text.
    if (stack.length && stack[stack.length - 1].autolink) stack.pop();
  }
  while (stack.length) close(stack.pop()!);
  return pieces;
}

// --- Delimiter flanking (CommonMark's rules for "*" and "~" runs) ---

function isWhitespace(ch: string | undefined): boolean {
  return ch === undefined || /\s/u.test(ch);
}

function isPunctuation(ch: string | undefined): boolean {
  if (ch === undefined) return false;
  return noteMarkdownIt().utils.isPunctChar(ch) || /[!-/:-@[-`{-~]/.test(ch);
}

function pieceOut(piece: Piece): string {
  if (piece.kind === "text") return escapeText(piece.raw!);
  if (piece.kind === "syntax") return piece.out!;
  if (piece.removed) return "";
  return piece.delim!;
}

/** The character before piece `index`, skipping delimiters of the same character. */
function charBefore(pieces: Piece[], index: number, delimChar: string): string | undefined {
  for (let i = index - 1; i >= 0; i--) {
    const piece = pieces[i];
    if ((piece.kind === "open" || piece.kind === "close") && (piece.removed || piece.delim![0] === delimChar)) continue;
    const out = pieceOut(piece);
    if (out) return Array.from(out).pop();
  }
  return undefined;
}

function charAfter(pieces: Piece[], index: number, delimChar: string): string | undefined {
  for (let i = index + 1; i < pieces.length; i++) {
    const piece = pieces[i];
    if ((piece.kind === "open" || piece.kind === "close") && (piece.removed || piece.delim![0] === delimChar)) continue;
    const out = pieceOut(piece);
    if (out) return Array.from(out)[0];
  }
  return undefined;
}

function canOpen(pieces: Piece[], index: number): boolean {
  const piece = pieces[index];
  const before = charBefore(pieces, index, piece.delim![0]);
  const after = charAfter(pieces, index, piece.delim![0]);
  if (isWhitespace(after)) return false;
  return !isPunctuation(after) || isWhitespace(before) || isPunctuation(before);
}

function canClose(pieces: Piece[], index: number): boolean {
  const piece = pieces[index];
  const before = charBefore(pieces, index, piece.delim![0]);
  const after = charAfter(pieces, index, piece.delim![0]);
  if (isWhitespace(before)) return false;
  return !isPunctuation(before) || isWhitespace(after) || isPunctuation(after);
}

/** Moves the first character of the text right after `index` in front of it. */
function shiftRight(pieces: Piece[], index: number): boolean {
  const next = pieces[index + 1];
  if (!next || next.kind !== "text" || !next.raw) return false;
  const first = Array.from(next.raw)[0];
  next.raw = next.raw.slice(first.length);
  const before = pieces[index - 1];
  if (before && before.kind === "text") before.raw += first;
  else pieces.splice(index, 0, { kind: "text", raw: first });
  if (next.raw === "") pieces.splice(pieces.indexOf(next), 1);
  return true;
}

function shiftLeft(pieces: Piece[], index: number): boolean {
  const previous = pieces[index - 1];
  if (!previous || previous.kind !== "text" || !previous.raw) return false;
  const chars = Array.from(previous.raw);
  const last = chars.pop()!;
  previous.raw = chars.join("");
  const after = pieces[index + 1];
  if (after && after.kind === "text") after.raw = last + after.raw;
  else pieces.splice(index + 1, 0, { kind: "text", raw: last });
  if (previous.raw === "") pieces.splice(index - 1, 1);
  return true;
}

/** Whether anything other than removed delimiters lies between two pieces. */
function hasContentBetween(pieces: Piece[], from: number, to: number): boolean {
  for (let i = from + 1; i < to; i++) {
    const piece = pieces[i];
    if (piece.kind === "text" && piece.raw !== "") return true;
    if (piece.kind === "syntax") return true;
    if ((piece.kind === "open" || piece.kind === "close") && !piece.removed) return true;
  }
  return false;
}

/** Settles every emphasis run; returns whether any character moved across a delimiter. */
function settleDelimiters(pieces: Piece[]): boolean {
  let moved = false;
  const pairs = new Set<number>();
  for (const piece of pieces) if (piece.kind === "open") pairs.add(piece.pair!);
  for (const pair of pairs) {
    const find = (kind: "open" | "close") => pieces.findIndex((piece) => piece.kind === kind && piece.pair === pair);
    if (!hasContentBetween(pieces, find("open"), find("close"))) {
      pieces[find("open")].removed = true;
      pieces[find("close")].removed = true;
      continue;
    }
    const before = pieces.map((piece) => ({ ...piece }));
    let guard = pieces.length * 2 + 8;
    if (!canOpen(pieces, find("open")) || !canClose(pieces, find("close"))) moved = true;
    while (!canOpen(pieces, find("open")) && guard-- > 0) {
      const open = find("open");
      if (open + 1 >= find("close") || !shiftRight(pieces, open)) break;
    }
    while (!canClose(pieces, find("close")) && guard-- > 0) {
      const close = find("close");
      if (close - 1 <= find("open") || !shiftLeft(pieces, close)) break;
    }
    const placed =
      hasContentBetween(pieces, find("open"), find("close")) && canOpen(pieces, find("open")) && canClose(pieces, find("close"));
    if (!placed) {
      // No place keeps the run's text inside: the run is written as HTML instead.
      // Such a run holds only spaces or punctuation, and HTML does not keep
      // every one of those as written (a tag around nothing but a space reads
      // back as a plain space), so the text is read back and written again.
      moved = true;
      pieces.splice(0, pieces.length, ...before);
      const open = pieces[find("open")];
      const close = pieces[find("close")];
      pieces[find("open")] = { kind: "syntax", out: open.html, emphasis: open.mark, opening: true };
      pieces[find("close")] = { kind: "syntax", out: close.html, emphasis: close.mark, opening: false };
    }
  }
  return moved;
}

function join(pieces: Piece[], options: InlineOptions): string {
  let out = "";
  for (let i = 0; i < pieces.length; i++) {
    const piece = pieces[i];
    let text = pieceOut(piece);
    // "!" right before a link's "[" would make it an image.
    if (piece.kind === "text" && text.endsWith("!")) {
      const next = pieces[i + 1];
      if (next && next.kind === "syntax" && next.linkOpen) text = text.slice(0, -1) + "\\!";
    }
    out += text;
  }
  if (options.lineStartEscapes) {
    out = out
      .split("\n")
      .map((line) => escapeLineStart(line))
      .join("\n");
  }
  if (options.heading) {
    // A closing run of "#" would be read as the heading's closing sequence.
    out = out.replace(/(^|[ \t])(#+)$/, "$1\\$2");
  }
  return out;
}

// --- Checking the emphasis as a reader will see it ---

type Meaning = string;

function describe(runs: Array<[string, string]>): Meaning {
  let out = "";
  let last = "";
  for (const [text, marks] of runs) {
    if (marks !== last) out += `|${marks}|`;
    out += text;
    last = marks;
  }
  return out;
}

/** The text and emphasis the pieces stand for. */
function intendedMeaning(pieces: Piece[]): Meaning {
  const active = new Set<string>();
  const runs: Array<[string, string]> = [];
  const key = (extra?: string) => [...active, ...(extra ? [extra] : [])].sort().join(",");
  for (const piece of pieces) {
    if (piece.kind === "text") runs.push([piece.raw!, key()]);
    else if (piece.kind === "open" || piece.kind === "close") {
      if (piece.removed) continue;
      if (piece.kind === "open") active.add(piece.mark!);
      else active.delete(piece.mark!);
    } else if (piece.emphasis === "code") runs.push([piece.text!, key("code")]);
    else if (piece.emphasis) {
      if (piece.opening) active.add(piece.emphasis);
      else active.delete(piece.emphasis);
    } else if (piece.text !== undefined) runs.push([piece.text, piece.text === "\n" ? "" : key()]);
  }
  return describe(runs.filter(([text]) => text !== ""));
}

const TOKEN_MARKS: Record<string, string> = { strong: "bold", em: "italic", s: "strike" };
const HTML_MARKS: Record<string, string> = { "<strong>": "bold", "<em>": "italic", "<s>": "strike" };

/** The text and emphasis that the reader finds in written inline markdown. */
function readMeaning(markdown: string): Meaning {
  const tokens = noteMarkdownIt().parseInline(markdown, {})[0]?.children ?? [];
  const active = new Set<string>();
  const runs: Array<[string, string]> = [];
  const key = (extra?: string) => [...active, ...(extra ? [extra] : [])].sort().join(",");
  for (const token of tokens) {
    const [name, nesting] = [token.type.replace(/_(open|close)$/, ""), token.nesting];
    if (TOKEN_MARKS[name]) {
      if (nesting === 1) active.add(TOKEN_MARKS[name]);
      else active.delete(TOKEN_MARKS[name]);
    } else if (token.type === "text") runs.push([token.content, key()]);
    else if (token.type === "code_inline") runs.push([token.content, key("code")]);
    else if (token.type === "hardbreak") runs.push(["\n", ""]);
    else if (token.type === "softbreak") runs.push([" ", key()]);
    else if (token.type === "html_inline") {
      const open = HTML_MARKS[token.content];
      const close = HTML_MARKS[token.content.replace("</", "<")];
      if (open) active.add(open);
      else if (close && token.content.startsWith("</")) active.delete(close);
    } else if (token.type === "image") runs.push(["\u0000image", ""]);
  }
  return describe(runs.filter(([text]) => text !== ""));
}

/**
 * Writes a text block's inline content as markdown (lines joined by line feeds). When a
 * delimiter had to move, the text is read back and written once more, so that a note
 * saved again is written the same way.
 */
export function writeInline(parent: PMNode, options: InlineOptions): string {
  const first = writeInlineOnce(parent, options);
  if (!first.moved) return first.text;
  const reread = inlineReader?.(first.text, parent);
  return reread ? writeInlineOnce(reread, options).text : first.text;
}

/** Reads written inline markdown back into a text block like `like` (set by the reader). */
let inlineReader: ((markdown: string, like: PMNode) => PMNode | null) | null = null;

export function setInlineReader(reader: (markdown: string, like: PMNode) => PMNode | null): void {
  inlineReader = reader;
}

function writeInlineOnce(parent: PMNode, options: InlineOptions): { text: string; moved: boolean } {
  const items = collectItems(parent, options);
  if (items.length === 0) return { text: "", moved: false };
  const pieces = layout(items);
  const moved = settleDelimiters(pieces);
  const written = join(pieces, options);
  if (!pieces.some((piece) => piece.kind === "open")) return { text: written, moved };
  // Adjacent delimiter runs can pair up differently when read; should that happen, the
  // block's emphasis is written as HTML, which reads back exactly.
  if (readMeaning(written) === intendedMeaning(pieces)) return { text: written, moved };
  for (let index = 0; index < pieces.length; index++) {
    const piece = pieces[index];
    if ((piece.kind === "open" || piece.kind === "close") && !piece.removed) {
      pieces[index] = { kind: "syntax", out: piece.html, emphasis: piece.mark, opening: piece.kind === "open" };
    }
  }
  return { text: join(pieces, options), moved };
}
