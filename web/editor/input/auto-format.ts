// Auto-format of a whole note: the markdown is laid out by prettier, with the app's own
// syntax (directives, notices, HTML blocks) and fenced code kept exactly as written, then
// read and written again by the note format so the result is what the editor stores.
import { parseMarkdown, serializeMarkdown } from "../format";
import { runPrettier } from "./code-format";

const ODD_SPACES = /[\u00a0\u1680\u2000-\u200b\u202f\u205f\u3000]/g;
const BARE_MARKER = /^\s*(?:[-*+]|\d+[.)]|[-*+]\s+\[[ xX]\])\s*$/;
// Block-quote markers and indentation in front of a line's content.
const CONTAINER_PREFIX = /^(?:[ \t]*>)*[ \t]*/;
const FENCE = /^(`{3,}|~{3,})/;
const DIRECTIVE = /^::[A-Za-z][\w-]*\{.*\}\s*$|^::\s*$/;
const NOTICE = /^\[!notice\]\s*$/i;
const HTML_START = /^<(?:!--|\/?[A-Za-z][\w-]*(?:[\s/>]|$))/;

interface Line {
  prefix: string;
  content: string;
  inFence: boolean;
}

/** Splits text into lines, marking those inside fenced code (fence lines included). */
function readLines(text: string): Line[] {
  let fence: { char: string; length: number } | null = null;
  return text.split("\n").map((raw) => {
    const prefix = raw.match(CONTAINER_PREFIX)![0];
    const content = raw.slice(prefix.length);
    const opener = content.match(FENCE)?.[1];
    if (fence) {
      if (opener && opener[0] === fence.char && opener.length >= fence.length && content.slice(opener.length).trim() === "") fence = null;
      return { prefix, content, inFence: true };
    }
    if (opener && !(opener[0] === "`" && content.slice(opener.length).includes("`"))) {
      fence = { char: opener[0], length: opener.length };
      return { prefix, content, inFence: true };
    }
    return { prefix, content, inFence: false };
  });
}

/** Drops lines that hold nothing but a list marker (outside fenced code). */
export function removeBareListMarkers(text: string): string {
  return readLines(text)
    .filter((line) => line.inFence || !BARE_MARKER.test((line.prefix + line.content).replace(ODD_SPACES, " ")))
    .map((line) => line.prefix + line.content)
    .join("\n");
}

/**
 * Swaps the app's own block syntax for placeholder words the formatter leaves alone:
 * directive lines, notice markers and HTML blocks (up to the next blank line).
 */
export function protectAppSyntax(text: string): { text: string; restore: (formatted: string) => string } {
  const saved: string[] = [];
  let tag = "PNVKEEP";
  while (text.includes(tag)) tag += "X";
  const hold = (content: string) => {
    saved.push(content);
    return `${tag}${saved.length - 1}Z`;
  };
  let htmlPrefix: string | null = null;
  const lines = readLines(text).map(({ prefix, content, inFence }) => {
    if (inFence) {
      htmlPrefix = null;
      return prefix + content;
    }
    if (htmlPrefix !== null) {
      const line = prefix + content;
      if (line.startsWith(htmlPrefix) && line.slice(htmlPrefix.length).trim() !== "")
        return htmlPrefix + hold(line.slice(htmlPrefix.length));
      htmlPrefix = null;
    }
    if (DIRECTIVE.test(content) || NOTICE.test(content)) return prefix + hold(content);
    if (HTML_START.test(content)) {
      htmlPrefix = prefix;
      return prefix + hold(content);
    }
    return prefix + content;
  });
  const pattern = new RegExp(`${tag}(\\d+)Z`, "g");
  return {
    text: lines.join("\n"),
    restore: (formatted) => formatted.replace(pattern, (_m, n: string) => saved[Number(n)]),
  };
}

/** Lays out a note's markdown in the canonical prettier style. */
export async function formatMarkdownDocument(markdown: string): Promise<string> {
  const text = removeBareListMarkers(markdown.replace(/\r\n?/g, "\n"));
  const { text: guarded, restore } = protectAppSyntax(text);
  const formatted = await runPrettier(guarded, "markdown", { proseWrap: "preserve", embeddedLanguageFormatting: "off" });
  const restored = restore(formatted);
  return restored.endsWith("\n") ? restored.slice(0, -1) : restored;
}

/** The text auto-format gives a note: formatted, then written as the editor writes it. */
export async function formatNoteMarkdown(markdown: string): Promise<string> {
  return serializeMarkdown(parseMarkdown(await formatMarkdownDocument(markdown)));
}

export interface AutoFormatTarget {
  getMarkdownContent: () => string;
  setMarkdownContent: (markdown: string) => boolean;
  onChange?: (markdown: string) => void;
}

/**
 * Returns a function that formats the target's note; false when nothing changed, when the
 * note was edited while the formatter ran, or while another run is going.
 */
export function createAutoFormatter(target: () => AutoFormatTarget | null): () => Promise<boolean> {
  let running = false;
  return async () => {
    const current = target();
    if (!current || running) return false;
    running = true;
    try {
      const text = current.getMarkdownContent();
      const formatted = await formatNoteMarkdown(text);
      if (formatted === text || current.getMarkdownContent() !== text) return false;
      if (!current.setMarkdownContent(formatted)) return false;
      current.onChange?.(formatted);
      return true;
    } finally {
      running = false;
    }
  };
}
