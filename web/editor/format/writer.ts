// Writing a document as a note's markdown text. Block layout (prefixes, list items,
// spacing) runs on prosemirror-markdown's serializer state; text blocks go through our
// own inline writer, and the application's blocks through their directive or HTML forms.
import type { Node as PMNode } from "@tiptap/pm/model";
import { MarkdownSerializer, MarkdownSerializerState } from "prosemirror-markdown";
import { isPersistableAttachment, normalizeFileAttachment, readLinkCardAttrs } from "./attributes";
import { serializeFileDirective, serializeLinkCardDirective } from "./directives";
import { setInlineReader, writeDestination, writeInline } from "./inline-writer";
import { noteMarkdownIt, parseNoteHtml } from "./reader";
import { pageOrigin, VIDEO_FRAME_CLASS } from "./schema";
import { videoEmbedUrl } from "./video-url";

setInlineReader((markdown, like) => {
  const doc = parseNoteHtml(`<p>${noteMarkdownIt().renderInline(markdown)}</p>`, like.type.schema);
  const block = doc.firstChild;
  if (doc.childCount !== 1 || !block || block.type.name !== "paragraph") return null;
  try {
    return like.type.create(like.attrs, block.content);
  } catch {
    return null;
  }
});

export interface WriteOptions {
  /** The page origin written into video players' addresses; the window's origin by default. */
  origin?: string;
}

type NodeWriter = (state: MarkdownSerializerState, node: PMNode, parent: PMNode, index: number) => void;

// prosemirror-markdown keeps these on the state without declaring them public.
interface StateInternals {
  out: string;
  delim: string;
  closed: PMNode | null;
  inTightList: boolean;
  flushClose(size?: number): void;
}

function internals(state: MarkdownSerializerState): StateInternals {
  return state as unknown as StateInternals;
}

function escapeAttribute(value: string): string {
  return value.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function finiteNumber(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/** Whether a block writes no text at all (and so takes no place between blocks). */
export function writesNothing(node: PMNode): boolean {
  switch (node.type.name) {
    case "paragraph":
      return writeInline(node, { lineStartEscapes: true, heading: false }) === "";
    case "image":
      return !String(node.attrs.src ?? "").trim();
    case "fileAttachment":
      return !isPersistableAttachment(normalizeFileAttachment(node.attrs));
    case "linkCard":
      return readLinkCardAttrs(node.attrs).url === "";
    default:
      return false;
  }
}

/** Whether an item's first paragraph writes nothing and its first written block is no paragraph. */
function startsEmpty(item: PMNode): boolean {
  if (!item.firstChild || !writesNothing(item.firstChild)) return false;
  let next: PMNode | null = null;
  item.forEach((child, _offset, index) => {
    if (!next && index > 0 && !writesNothing(child)) next = child;
  });
  return next !== null && (next as PMNode).type.name !== "paragraph";
}

/** Writes a multi-line text; the first line goes after what is already on the line. */
function writeLines(state: MarkdownSerializerState, text: string): void {
  state.text(text, false);
}

/** Writes verbatim lines (code): empty lines carry the prefix without its trailing blanks. */
function writeRawLines(state: MarkdownSerializerState, lines: string[]): void {
  const s = internals(state);
  lines.forEach((line, index) => {
    if (index > 0) s.out += "\n";
    if (line === "") s.out += s.delim.replace(/\s+$/, "");
    else {
      if (s.delim && (s.out === "" || s.out.endsWith("\n"))) s.out += s.delim;
      s.out += line;
    }
  });
}

/**
 * A directive's two lines both carry the container's prefix. (A "::" line at the start of
 * the line, which the reader also accepts, would end a container nested in a list item.)
 */
function writeDirective(state: MarkdownSerializerState, node: PMNode, directive: string): void {
  const [first, second] = directive.split("\n");
  state.write(first);
  internals(state).out += "\n";
  writeRawLines(state, [second]);
  state.closeBlock(node);
}

/** How many siblings directly before `index` are lists of the same marker family. */
function precedingListRun(parent: PMNode, index: number, names: string[]): number {
  let count = 0;
  for (let i = index - 1; i >= 0; i--) {
    const sibling = parent.child(i);
    if (writesNothing(sibling)) continue;
    if (!names.includes(sibling.type.name)) break;
    count++;
  }
  return count;
}

/** Whether a list written tight reads back as the same tight list. */
function isEffectivelyTight(list: PMNode): boolean {
  if (!list.attrs.tight) return false;
  let tight = true;
  // A loose list anywhere inside makes the list loose when read.
  list.descendants((child) => {
    if ((child.type.name === "bulletList" || child.type.name === "orderedList") && !isEffectivelyTight(child)) tight = false;
    if (child.type.name === "taskList") tight = false;
    return tight;
  });
  list.forEach((item) => {
    const written: PMNode[] = [];
    item.forEach((child, _offset, childIndex) => {
      if (childIndex === 0 || !writesNothing(child)) written.push(child);
    });
    // Only a first paragraph and one directly nested list fit on consecutive lines.
    if (written.length > 2) tight = false;
    if (written.length === 2) {
      const nested = written[1];
      const isList = ["bulletList", "orderedList", "taskList"].includes(nested.type.name);
      if (!isList) tight = false;
      // A nested list that must interrupt the item's text: it must start at 1 and not be empty.
      else if (!writesNothing(written[0])) {
        if (nested.type.name === "orderedList" && nested.attrs.start !== 1) tight = false;
        // An empty first item right under text would turn that text into a heading.
        const firstItem = nested.firstChild;
        if (!firstItem?.firstChild || writesNothing(firstItem.firstChild)) tight = false;
      }
    }
  });
  return tight;
}

function renderListItems(
  state: MarkdownSerializerState,
  node: PMNode,
  tight: boolean,
  delim: string,
  firstDelim: (index: number, item: PMNode) => string,
): void {
  const s = internals(state);
  const original = node.attrs.tight;
  // prosemirror-markdown reads tightness from the node's attribute.
  const view = tight === original ? node : node.type.create({ ...node.attrs, tight }, node.content);
  if (node.type.name === "taskList") {
    // Task lists are always written with blank lines between their items.
    if (s.closed && s.closed.type === node.type) s.flushClose(3);
    else if (s.inTightList) s.flushClose(1);
    const previous = s.inTightList;
    s.inTightList = false;
    node.forEach((item, _offset, index) => {
      state.wrapBlock(delim, firstDelim(index, item), node, () => state.render(item, node, index));
    });
    s.inTightList = previous;
    return;
  }
  state.renderList(view, delim, (index) => firstDelim(index, view.child(index)));
}

function createNodeWriters(options: WriteOptions): Record<string, NodeWriter> {
  const origin = options.origin ?? pageOrigin();
  return {
    paragraph(state, node) {
      const text = writeInline(node, { lineStartEscapes: true, heading: false });
      if (text === "") return;
      writeLines(state, text);
      state.closeBlock(node);
    },
    heading(state, node) {
      const level = Math.min(6, Math.max(1, Number(node.attrs.level) || 1));
      const text = writeInline(node, { lineStartEscapes: false, heading: true });
      state.write("#".repeat(level) + " ");
      writeLines(state, text);
      state.closeBlock(node);
    },
    blockquote(state, node) {
      state.wrapBlock("> ", null, node, () => state.renderContent(node));
    },
    notice(state, node) {
      state.wrapBlock("> ", null, node, () => {
        state.write("[!notice]");
        const s = internals(state);
        let firstWritten: PMNode | null = null;
        node.forEach((child) => {
          if (!firstWritten && !writesNothing(child)) firstWritten = child;
        });
        s.out += "\n";
        // Anything but a paragraph right under the marker line would join or break it.
        if (firstWritten && (firstWritten as PMNode).type.name !== "paragraph") {
          s.out += s.delim.replace(/\s+$/, "") + "\n";
        }
        state.renderContent(node);
      });
    },
    bulletList(state, node, parent, index) {
      const marker = precedingListRun(parent, index, ["bulletList", "taskList"]) % 2 === 1 ? "* " : "- ";
      renderListItems(state, node, isEffectivelyTight(node), "  ", () => marker);
    },
    taskList(state, node, parent, index) {
      const marker = precedingListRun(parent, index, ["bulletList", "taskList"]) % 2 === 1 ? "* " : "- ";
      renderListItems(state, node, false, "  ", (_i, item) => `${marker}[${item.attrs.checked ? "x" : " "}] `);
    },
    orderedList(state, node, parent, index) {
      const startAttr = Number(node.attrs.start);
      const start = Number.isInteger(startAttr) && startAttr >= 0 ? startAttr : 1;
      const width = String(start + node.childCount - 1).length;
      const delimiter = precedingListRun(parent, index, ["orderedList"]) % 2 === 1 ? ") " : ". ";
      const indent = " ".repeat(width + 2);
      renderListItems(state, node, isEffectivelyTight(node), indent, (i) => {
        const number = String(start + i);
        return " ".repeat(width - number.length) + number + delimiter;
      });
    },
    listItem(state, node) {
      // An item without text of its own starts its blocks on the line after the marker
      // ("- ---" would read as a rule, "- - -" as well).
      if (startsEmpty(node)) {
        const s = internals(state);
        s.out = s.out.replace(/ +$/, "") + "\n";
      }
      state.renderContent(node);
    },
    taskItem(state, node) {
      // Likewise, a blank line apart: "- [ ] ---" would read as the item's text.
      if (startsEmpty(node)) internals(state).closed = node.firstChild;
      state.renderContent(node);
    },
    codeBlock(state, node) {
      const code = node.textContent;
      const runs = code.match(/`{3,}/g) ?? [];
      const fence = "`".repeat(Math.max(3, ...runs.map((run) => run.length + 1)));
      const language = node.attrs.language ? String(node.attrs.language).replace(/[\s`]+/g, "") : "";
      state.write(fence + language);
      internals(state).out += "\n";
      if (code !== "") {
        // The reader drops one line feed at the end of the code: always write one.
        writeRawLines(state, code.split("\n"));
        internals(state).out += "\n";
      }
      writeRawLines(state, [fence]);
      state.closeBlock(node);
    },
    horizontalRule(state, node) {
      state.write("---");
      state.closeBlock(node);
    },
    hardBreak() {
      // Written by the inline writer.
    },
    text() {
      // Written by the inline writer.
    },
    image(state, node) {
      const src = String(node.attrs.src ?? "").trim();
      if (!src) return;
      const alt = String(node.attrs.alt ?? "");
      const title = node.attrs.title ? String(node.attrs.title) : "";
      const width = finiteNumber(node.attrs.width);
      const height = finiteNumber(node.attrs.height);
      if (width !== undefined || height !== undefined) {
        let html = `<img src="${escapeAttribute(src)}" alt="${escapeAttribute(alt)}"`;
        if (title) html += ` title="${escapeAttribute(title)}"`;
        if (width !== undefined) html += ` width="${Math.round(width)}"`;
        if (height !== undefined) html += ` height="${Math.round(height)}"`;
        state.write(html + ">");
      } else {
        const altText = alt
          .replace(/[\\[\]`*_~<>&!]/g, "\\$&")
          .replace(/\s+/g, " ")
          .trim();
        const titleText = title ? ` "${title.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"` : "";
        state.write(`![${altText}](${writeDestination(src)}${titleText})`);
      }
      state.closeBlock(node);
    },
    linkCard(state, node) {
      const card = readLinkCardAttrs(node.attrs);
      if (!card.url) return;
      writeDirective(state, node, serializeLinkCardDirective(card));
    },
    fileAttachment(state, node) {
      const file = normalizeFileAttachment(node.attrs);
      if (!isPersistableAttachment(file)) return;
      writeDirective(state, node, serializeFileDirective(file));
    },
    youtube(state, node, parent) {
      const src = videoEmbedUrl(node.attrs.src as string | null, origin, Number(node.attrs.start) || 0);
      const attrs: Array<[string, string]> = [
        ["class", VIDEO_FRAME_CLASS],
        ["loading", "lazy"],
        ["referrerpolicy", "strict-origin-when-cross-origin"],
        ["width", String(node.attrs.width ?? 640)],
        ["height", String(node.attrs.height ?? 480)],
        ["allowfullscreen", "true"],
        ["autoplay", "false"],
        ["disablekbcontrols", "false"],
        ["enableiframeapi", "false"],
        ["endtime", "0"],
        ["ivloadpolicy", "0"],
        ["loop", "false"],
        ["modestbranding", "true"],
        ["origin", origin],
        ["playlist", ""],
        ["rel", "1"],
        ...(src ? ([["src", src]] as Array<[string, string]>) : []),
        ["start", String(Number(node.attrs.start) || 0)],
      ];
      const iframe = `<iframe ${attrs.map(([name, value]) => `${name}="${escapeAttribute(value)}"`).join(" ")}></iframe>`;
      if (parent.type.name === "doc") {
        state.write('<div data-youtube-video="">');
        internals(state).out += "\n";
        writeRawLines(state, [iframe, "</div>"]);
      } else {
        state.write(`<div data-youtube-video="">${iframe}</div>`);
      }
      state.closeBlock(node);
    },
  };
}

// The state's constructor is public in the library's code but not in its type declarations.
const StateConstructor = MarkdownSerializerState as unknown as new (
  nodes: MarkdownSerializer["nodes"],
  marks: MarkdownSerializer["marks"],
  options: { tightLists?: boolean; strict?: boolean },
) => MarkdownSerializerState;

const serializers = new Map<string, MarkdownSerializer>();

function serializerFor(options: WriteOptions): MarkdownSerializer {
  const key = options.origin ?? pageOrigin();
  let serializer = serializers.get(key);
  if (!serializer) {
    serializer = new MarkdownSerializer(createNodeWriters({ origin: key }), {}, { strict: false });
    serializers.set(key, serializer);
  }
  return serializer;
}

/**
 * Writes a document as a note's markdown text. Each top-level block is written on its own
 * (one long output string read back character by character while it grows would make a
 * large note quadratic), then the blocks are joined: one blank line between blocks, two
 * between lists of the same kind.
 */
export function serializeMarkdown(doc: PMNode, options: WriteOptions = {}): string {
  const serializer = serializerFor(options);
  const parts: string[] = [];
  let previous: PMNode | null = null;
  doc.forEach((child, _offset, index) => {
    const state = new StateConstructor(serializer.nodes, serializer.marks, { tightLists: true, strict: false });
    state.render(child, doc, index);
    const text = internals(state).out.replace(/\n+$/, "");
    if (text === "") return;
    if (previous) parts.push(previous.type === child.type && child.type.name.endsWith("List") ? "\n\n\n" : "\n\n");
    parts.push(text);
    previous = child;
  });
  return parts.join("");
}
