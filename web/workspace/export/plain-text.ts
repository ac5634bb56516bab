// Plain text of a note's markdown: the blocks' texts separated by blank lines,
// list items one per line, the markup itself left out.
import MarkdownIt from "markdown-it";
import type { Token } from "markdown-it";

const lexer = new MarkdownIt({ html: true, linkify: false });
// Keep escapes and character references apart from plain text (they are read differently).
lexer.core.ruler.disable("text_join");

const DIRECTIVE_LINE = /^[ \t]*(::(?:file|link-card)\{.*\}|::)[ \t]*$/;

function inlineText(token: Token): string {
  // Link-card and file blocks keep their lines as written.
  const lines = token.content.split("\n");
  if (lines.length > 0 && lines.every((line) => DIRECTIVE_LINE.test(line))) return token.content;
  let out = "";
  for (const child of token.children ?? []) {
    switch (child.type) {
      case "text":
      case "code_inline":
      case "html_inline":
        out += child.content;
        break;
      case "text_special":
        // A character reference stays as written; an escape gives the escaped character.
        out += child.info === "entity" ? child.markup : child.content;
        break;
      case "softbreak":
      case "hardbreak":
        out += "\n";
        break;
      case "image":
        out += child.children ? child.children.map((c) => c.content).join("") : child.content;
        break;
      default:
        break;
    }
  }
  return out;
}

/** The index of the token closing the one opened at `start`. */
function closingIndex(tokens: Token[], start: number): number {
  let depth = 0;
  for (let i = start; i < tokens.length; i += 1) {
    depth += tokens[i].nesting;
    if (depth === 0) return i;
  }
  return tokens.length - 1;
}

function blocksOf(tokens: Token[], from: number, to: number): string[] {
  const blocks: string[] = [];
  let i = from;
  while (i < to) {
    const token = tokens[i];
    switch (token.type) {
      case "fence":
      case "code_block":
        blocks.push(token.content.replace(/\n$/, ""));
        i += 1;
        break;
      case "inline":
        blocks.push(inlineText(token));
        i += 1;
        break;
      case "blockquote_open": {
        const end = closingIndex(tokens, i);
        blocks.push(...blocksOf(tokens, i + 1, end));
        i = end + 1;
        break;
      }
      case "bullet_list_open":
      case "ordered_list_open": {
        const end = closingIndex(tokens, i);
        blocks.push(listText(tokens, i, end));
        i = end + 1;
        break;
      }
      case "table_open": {
        const end = closingIndex(tokens, i);
        blocks.push(tableText(tokens, i, end));
        i = end + 1;
        break;
      }
      default:
        // Thematic breaks, HTML blocks and the open/close marks of paragraphs and headings.
        i += 1;
        break;
    }
  }
  return blocks.filter((block) => block.trim() !== "");
}

function listText(tokens: Token[], open: number, close: number): string {
  const ordered = tokens[open].type === "ordered_list_open";
  const start = ordered ? Number(tokens[open].attrGet("start") ?? 1) : 1;
  const lines: string[] = [];
  let index = 0;
  let i = open + 1;
  while (i < close) {
    if (tokens[i].type !== "list_item_open") {
      i += 1;
      continue;
    }
    const end = closingIndex(tokens, i);
    const [first = "", ...rest] = blocksOf(tokens, i + 1, end);
    let text = first;
    let check = "";
    const task = /^\[([ xX])\][ \t]+/.exec(text);
    if (task) {
      check = task[1] === " " ? "[ ] " : "[x] ";
      text = text.slice(task[0].length);
    }
    lines.push(`${ordered ? `${start + index}. ` : "- "}${check}${text}`, ...rest);
    index += 1;
    i = end + 1;
  }
  return lines.join("\n");
}

function tableText(tokens: Token[], open: number, close: number): string {
  const rows: string[] = [];
  let cells: string[] = [];
  for (let i = open; i <= close; i += 1) {
    const token = tokens[i];
    if (token.type === "tr_open") cells = [];
    else if (token.type === "inline") cells.push(inlineText(token));
    else if (token.type === "tr_close") rows.push(cells.join(" | "));
  }
  return rows.join("\n");
}

export function markdownToPlainText(markdown: string): string {
  const tokens = lexer.parse(markdown ?? "", {});
  return blocksOf(tokens, 0, tokens.length)
    .join("\n\n")
    .split("\n")
    .map((line) => line.replace(/^[ \t]+|[ \t]+$/g, "").replace(/[ \t]+/g, " "))
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
