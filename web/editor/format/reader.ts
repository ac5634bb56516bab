// Reading a note's text into a document: CommonMark (raw HTML, tables, strike-through)
// with the application's rules, rendered to HTML, sanitised into an inert document and
// parsed by the schema's HTML rules.
import DOMPurify from "dompurify";
import markdownit, {
  type MarkdownIt,
  type MarkdownItOptions,
  type Renderer,
  type StateBlock,
  type StateCore,
  type Token,
} from "markdown-it";
import { Fragment, DOMParser as PMDOMParser, type Node as PMNode, type Schema } from "@tiptap/pm/model";
import { parseFileDirectiveAttributes, parseLinkCardDirectiveAttributes } from "./directives";
import { isSafeImageSrc } from "./safety";
import { noteSchema } from "./schema";

/** Turns every CR LF pair and every lone CR into a line feed. */
export function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n?/g, "\n");
}

function directiveRule(name: string, parse: (attrs: string) => object | null, tokenType: string) {
  const pattern = new RegExp(`^::${name}\\{(.*)\\}[ \\t]*$`);
  return (state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean => {
    if (state.sCount[startLine] - state.blkIndent >= 4) return false;
    const line = state.src.slice(state.bMarks[startLine] + state.tShift[startLine], state.eMarks[startLine]);
    if (!line.startsWith(`::${name}{`)) return false;
    const match = pattern.exec(line);
    if (!match || match[1] === "") return false;
    const next = startLine + 1;
    if (next >= endLine) return false;
    const closing = state.src.slice(state.bMarks[next] + state.tShift[next], state.eMarks[next]).trim();
    if (closing !== "::") return false;
    const attrs = parse(match[1]);
    if (!attrs) return false;
    if (silent) return true;
    const token = state.push(tokenType, "div", 0);
    token.block = true;
    token.meta = attrs as Record<string, unknown>;
    token.map = [startLine, next + 1];
    state.line = next + 1;
    return true;
  };
}

const NOTICE_MARKER = /^\[!(?:notice|info|warning|destructive)\][ \t]*\n?/i;

/** Quotes whose first paragraph begins with a notice marker become notices. */
function noticeRule(state: StateCore): void {
  const tokens = state.tokens;
  const stack: number[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.type === "blockquote_open") {
      stack.push(i);
      const paragraph = tokens[i + 1];
      const inline = tokens[i + 2];
      if (paragraph?.type === "paragraph_open" && inline?.type === "inline" && NOTICE_MARKER.test(inline.content)) {
        inline.content = inline.content.replace(NOTICE_MARKER, "");
        token.meta = { notice: true };
      }
    } else if (token.type === "blockquote_close") {
      const open = stack.pop();
      if (open !== undefined && tokens[open].meta?.notice) token.meta = { notice: true };
    }
  }
}

const TASK_MARKER = /^\[([ xX])\](?: |$)/;

/** List items whose first paragraph begins with "[ ]", "[x]" or "[X]" become task items. */
function taskItemRule(state: StateCore): void {
  const tokens = state.tokens;
  const lists: Array<{ open: Token; items: Token[]; tasks: number }> = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.type === "bullet_list_open" || token.type === "ordered_list_open") {
      lists.push({ open: token, items: [], tasks: 0 });
    } else if (token.type === "bullet_list_close" || token.type === "ordered_list_close") {
      const list = lists.pop();
      if (!list || list.tasks === 0 || list.open.type !== "bullet_list_open") continue;
      list.open.attrSet("data-type", "taskList");
      for (const item of list.items) {
        item.attrSet("data-type", "taskItem");
        if (item.attrGet("data-checked") === null) item.attrSet("data-checked", "false");
      }
    } else if (token.type === "list_item_open") {
      const list = lists[lists.length - 1];
      list?.items.push(token);
      const inline = tokens[i + 2];
      if (tokens[i + 1]?.type !== "paragraph_open" || inline?.type !== "inline") continue;
      const match = TASK_MARKER.exec(inline.content);
      const first = inline.children?.[0];
      if (!match || !list || first?.type !== "text" || !first.content.startsWith(match[0].trimEnd())) continue;
      first.content = first.content.slice(match[0].length);
      token.attrSet("data-checked", match[1] === " " ? "false" : "true");
      list.tasks++;
    }
  }
}

/**
 * Lists whose paragraphs markdown-it keeps hidden are tight, unless a list nested in them
 * is loose; the HTML says so.
 */
function tightListRule(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = tokens.length - 1; i >= 0; i--) {
    const token = tokens[i];
    if (token.type !== "bullet_list_open" && token.type !== "ordered_list_open") continue;
    let tight = false;
    let nestedLoose = false;
    let sawParagraph = false;
    for (let j = i + 1; j < tokens.length; j++) {
      const inner = tokens[j];
      if (inner.level === token.level) break;
      if (!sawParagraph && inner.type === "paragraph_open" && inner.level === token.level + 2) {
        tight = inner.hidden;
        sawParagraph = true;
      }
      if ((inner.type === "bullet_list_open" || inner.type === "ordered_list_open") && inner.attrGet("data-tight") !== "true") {
        nestedLoose = true;
      }
    }
    if (tight && !nestedLoose) token.attrSet("data-tight", "true");
  }
}

function createMarkdownIt(): MarkdownIt {
  const md = markdownit("default", { html: true, linkify: false, typographer: false, breaks: false });
  const alt = { alt: ["paragraph", "reference", "blockquote", "list"] };
  md.block.ruler.before("paragraph", "link_card", directiveRule("link-card", parseLinkCardDirectiveAttributes, "link_card"), alt);
  md.block.ruler.before("paragraph", "file_attachment", directiveRule("file", parseFileDirectiveAttributes, "file_attachment"), alt);
  md.core.ruler.after("block", "notice_callouts", noticeRule);
  md.core.ruler.after("block", "tight_lists", tightListRule);
  md.core.ruler.push("task_items", taskItemRule);

  const escape = md.utils.escapeHtml;
  const dataAttrs = (pairs: Array<[string, unknown]>) =>
    pairs
      .filter(([, value]) => value !== undefined && value !== null && value !== "")
      .map(([name, value]) => ` ${name}="${escape(String(value))}"`)
      .join("");
  md.renderer.rules.link_card = (tokens, idx) => {
    const card = tokens[idx].meta as Record<string, unknown>;
    return `<div data-type="link-card"${dataAttrs([
      ["data-url", card.url],
      ["data-title", card.title],
      ["data-description", card.description],
      ["data-site-name", card.siteName],
      ["data-image", card.image],
      ["data-fetched-at", card.fetchedAt],
    ])}></div>\n`;
  };
  md.renderer.rules.file_attachment = (tokens, idx) => {
    const file = tokens[idx].meta as Record<string, unknown>;
    return `<div data-type="file-attachment"${dataAttrs([
      ["data-id", file.id],
      ["data-name", file.name],
      ["data-mime-type", file.type],
      ["data-size", file.size],
      ["data-width", file.width],
      ["data-height", file.height],
    ])}></div>\n`;
  };
  const defaultRender = (tokens: Token[], idx: number, options: Required<MarkdownItOptions>, _env: unknown, self: Renderer) =>
    self.renderToken(tokens, idx, options);
  // Paragraphs of tight lists are written out too (the list carries data-tight), so that
  // a block lifted out of an item's first paragraph leaves the item its paragraph.
  md.renderer.rules.paragraph_open = () => "<p>";
  md.renderer.rules.paragraph_close = () => "</p>\n";
  // A list item starts with a paragraph: an item that starts with another block gets an empty one.
  md.renderer.rules.list_item_open = (tokens, idx, options, env, self) => {
    const open = defaultRender(tokens, idx, options, env, self);
    const next = tokens[idx + 1];
    return next && next.type !== "paragraph_open" && next.type !== "list_item_close" ? `${open}<p></p>` : open;
  };
  md.renderer.rules.blockquote_open = (tokens, idx, options, env, self) =>
    tokens[idx].meta?.notice ? '<div data-type="notice">\n' : defaultRender(tokens, idx, options, env, self);
  md.renderer.rules.blockquote_close = (tokens, idx, options, env, self) =>
    tokens[idx].meta?.notice ? "</div>\n" : defaultRender(tokens, idx, options, env, self);
  // An image's alternative text: its plain text, escaped characters included.
  const altText = (children: Token[]): string =>
    children
      .map((child) => {
        if (child.type === "text" || child.type === "text_special" || child.type === "code_inline") return child.content;
        if (child.type === "softbreak" || child.type === "hardbreak") return " ";
        if (child.type === "image") return altText(child.children ?? []);
        return "";
      })
      .join("");
  // An image whose source the page must not load keeps its text.
  md.renderer.rules.image = (tokens, idx, options, env, self) => {
    const token = tokens[idx];
    const src = String(token.attrGet("src") ?? "");
    if (!isSafeImageSrc(src)) {
      return escape(`![${altText(token.children ?? [])}](${src})`);
    }
    token.attrSet("alt", altText(token.children ?? []));
    return self.renderToken(tokens, idx, options);
  };
  // Code blocks lose the line feed that ends their content.
  const codeBlock = (content: string, info: string) => {
    const language = info.trim().split(/\s+/)[0];
    const cls = language ? ` class="language-${escape(md.utils.unescapeAll(language))}"` : "";
    return `<pre><code${cls}>${escape(content.replace(/\n$/, ""))}</code></pre>\n`;
  };
  md.renderer.rules.fence = (tokens, idx) => codeBlock(tokens[idx].content, tokens[idx].info);
  md.renderer.rules.code_block = (tokens, idx) => codeBlock(tokens[idx].content, "");
  // Tables are not part of the document: each row becomes a paragraph of its cells.
  const nothing = () => "";
  for (const name of ["table_open", "table_close", "thead_open", "thead_close", "tbody_open", "tbody_close"]) {
    md.renderer.rules[name] = nothing;
  }
  md.renderer.rules.tr_open = () => "<p>";
  md.renderer.rules.tr_close = () => "</p>\n";
  const cellOpen = (tokens: Token[], idx: number) => (tokens[idx - 1]?.type === "tr_open" ? "" : " | ");
  md.renderer.rules.th_open = cellOpen;
  md.renderer.rules.td_open = cellOpen;
  md.renderer.rules.th_close = nothing;
  md.renderer.rules.td_close = nothing;
  return md;
}

let markdownIt: MarkdownIt | null = null;

/** The reader's markdown-it instance (shared; nothing outside this module registers on it). */
export function noteMarkdownIt(): MarkdownIt {
  markdownIt ??= createMarkdownIt();
  return markdownIt;
}

export function markdownToHtml(markdown: string): string {
  return noteMarkdownIt().render(normalizeLineEnds(markdown));
}

// Addresses the sanitiser keeps in an attribute (compared with its white space removed).
const ALLOWED_URI =
  /^(?:(?:https?|ftps?|mailto|tel|callto|sms|cid|xmpp|asset):|data:image\/(?:gif|png|jpeg|webp);|[^a-z]|[a-z0-9+.-]+(?:[^a-z0-9+.\-/:]|$))/i;
// eslint-disable-next-line no-control-regex
const ATTRIBUTE_SPACE = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;

let purifier: ReturnType<typeof DOMPurify> | null = null;

function notePurifier(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  const instance = DOMPurify(window);
  instance.addHook("afterSanitizeAttributes", (node) => {
    const element = node as Element;
    if (element.tagName === "IMG" && !isSafeImageSrc(element.getAttribute("src"))) {
      element.removeAttribute("src");
    }
    if (element.tagName === "IFRAME") {
      const src = element.getAttribute("src");
      if (src && !/^https:\/\//i.test(src)) element.removeAttribute("src");
    }
  });
  purifier = instance;
  return instance;
}

/**
 * Sanitises untrusted HTML into the body of an inert document (no scripts run, no
 * resources load). Image sources other than web, small raster data and attachment
 * addresses are dropped, as is any `data-src`.
 */
export function sanitizeNoteHtml(html: string): HTMLElement {
  return notePurifier().sanitize(html, {
    RETURN_DOM: true,
    // The result is taken as a DOM, never serialised and read again, so attribute texts
    // such as "]>" (a card title) can stay.
    SAFE_FOR_XML: false,
    ADD_TAGS: ["iframe"],
    ADD_ATTR: ["start", "allowfullscreen", "data-youtube-video"],
    FORBID_ATTR: ["data-src", "style"],
    FORBID_TAGS: ["svg", "math", "style", "form", "input", "textarea", "button", "select", "object", "embed"],
    ALLOWED_URI_REGEXP: ALLOWED_URI,
  }) as HTMLElement;
}

const parsers = new WeakMap<Schema, PMDOMParser>();

function parserFor(schema: Schema): PMDOMParser {
  let parser = parsers.get(schema);
  if (!parser) {
    parser = PMDOMParser.fromSchema(schema);
    parsers.set(schema, parser);
  }
  return parser;
}

/**
 * Drops the empty paragraphs that HTML parsing leaves around lifted blocks (an image
 * alone in its paragraph), wherever the container stays valid without them.
 */
function dropEmptyParagraphs(node: PMNode): PMNode {
  if (node.isTextblock || node.isLeaf) return node;
  let changed = false;
  const children: PMNode[] = [];
  node.forEach((child) => {
    if (child.type.name === "paragraph" && child.childCount === 0) {
      changed = true;
      return;
    }
    const next = dropEmptyParagraphs(child);
    if (next !== child) changed = true;
    children.push(next);
  });
  if (!changed) return node;
  const content = Fragment.fromArray(children);
  if (node.type.validContent(content)) return node.copy(content);
  // Keep an empty first paragraph where the container needs one (a list item's first block).
  const first = node.firstChild;
  if (first && first.type.name === "paragraph" && first.childCount === 0) {
    const withFirst = Fragment.fromArray([first, ...children]);
    if (node.type.validContent(withFirst)) return node.copy(withFirst);
  }
  return node;
}

/** Parses untrusted HTML (pasted or rendered from markdown) into a document. */
export function parseNoteHtml(html: string, schema: Schema = noteSchema()): PMNode {
  return dropEmptyParagraphs(parserFor(schema).parse(sanitizeNoteHtml(html)));
}

/**
 * Whether the rendered tokens hold only the reader's own markup: no raw HTML, and only
 * link and image addresses the sanitiser would keep. Such HTML is escaped throughout, so
 * sanitising it would change nothing.
 */
function onlyOwnMarkup(tokens: Token[]): boolean {
  for (const token of tokens) {
    switch (token.type) {
      case "html_block":
      case "html_inline":
        return false;
      case "link_open":
      case "image": {
        const address = String(token.attrGet(token.type === "image" ? "src" : "href") ?? "").trim();
        if (address !== "" && !ALLOWED_URI.test(address.replace(ATTRIBUTE_SPACE, ""))) {
          return false;
        }
        break;
      }
    }
    if (token.children && !onlyOwnMarkup(token.children)) return false;
  }
  return true;
}

/**
 * Marks the end of a code span whose text ends in blanks. The document parser drops the
 * blanks that end a paragraph, even inside an element that keeps its blanks; with this
 * character after them they are not at the end. Rendered markdown never holds it (the
 * markdown parser replaces it), and it is taken out again once the document is parsed.
 */
const CODE_END = "\u0000";

/**
 * A code span's text is kept as the markdown holds it: its blanks are not collapsed or
 * dropped like those of the text around it (the document parser keeps blanks inside an
 * element styled `white-space: pre`). Applied after sanitising, which removes styles.
 * Returns whether any code span's end was marked.
 */
function keepCodeSpanBlanks(body: HTMLElement): boolean {
  let marked = false;
  for (const code of body.querySelectorAll("code")) {
    if (code.closest("pre")) continue;
    code.style.whiteSpace = "pre";
    if (/\s$/.test(code.textContent ?? "")) {
      code.append(CODE_END);
      marked = true;
    }
  }
  return marked;
}

/** The document without the marks `keepCodeSpanBlanks` put after code spans. */
function withoutCodeEnds(node: PMNode): PMNode {
  if (node.isText) {
    const text = node.text ?? "";
    return text.includes(CODE_END) ? node.type.schema.text(text.replaceAll(CODE_END, ""), node.marks) : node;
  }
  let changed = false;
  const children: PMNode[] = [];
  node.forEach((child) => {
    const next = withoutCodeEnds(child);
    if (next !== child) changed = true;
    children.push(next);
  });
  return changed ? node.copy(Fragment.fromArray(children)) : node;
}

let htmlParser: DOMParser | null = null;

/** The body of an inert document holding `html` (nothing in it runs or loads). */
function inertBody(html: string): HTMLElement {
  htmlParser ??= new DOMParser();
  return htmlParser.parseFromString(html, "text/html").body;
}

/**
 * Reads a note's markdown text into a document. The rendered HTML goes through the
 * sanitiser unless it holds nothing but the reader's own escaped markup (or always, with
 * `sanitiseAll`, which gives the same document more slowly).
 */
export function parseMarkdown(markdown: string, schema: Schema = noteSchema(), sanitiseAll = false): PMNode {
  const md = noteMarkdownIt();
  const env = {};
  const tokens = md.parse(normalizeLineEnds(markdown), env);
  const html = md.renderer.render(tokens, md.options, env);
  const body = !sanitiseAll && onlyOwnMarkup(tokens) ? inertBody(html) : sanitizeNoteHtml(html);
  const marked = keepCodeSpanBlanks(body);
  const parsed = parserFor(schema).parse(body);
  return dropEmptyParagraphs(marked ? withoutCodeEnds(parsed) : parsed);
}

/**
 * The document of a text that could not be read as markdown: one paragraph per line,
 * the text kept as it stands.
 */
export function plainTextDocument(text: string, schema: Schema = noteSchema()): PMNode {
  const lines = normalizeLineEnds(text).split("\n");
  return schema.node(
    "doc",
    null,
    lines.map((line) => schema.node("paragraph", null, line ? [schema.text(line)] : [])),
  );
}

export interface LoadedDocument {
  doc: PMNode;
  /** True when the text could not be read and was loaded line by line (edit read-only). */
  fallback: boolean;
}

/** Reads a note's text; a text the reader rejects is loaded line by line instead. */
export function loadMarkdown(markdown: string, schema: Schema = noteSchema()): LoadedDocument {
  try {
    return { doc: parseMarkdown(markdown, schema), fallback: false };
  } catch (error) {
    console.warn("Failed to read note text as markdown", error);
    return { doc: plainTextDocument(markdown, schema), fallback: true };
  }
}
