// Heading sections of a note: the sections of its top-level headings with their keys,
// the collapse plug-in whose state the note keeps in its metadata, the table of contents
// entries and heading navigation.
import { Extension, type Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, TextSelection, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import type { Mapping } from "@tiptap/pm/transform";
import { noteMarkdownIt } from "./format/reader";
import { type CollapsedSectionStateMap, dedupeHeadingSlugs } from "./note-text";
import type { Token } from "markdown-it";

export interface HeadingSection {
  index: number;
  level: number;
  headingPos: number;
  headingNodeSize: number;
  headingPath: string;
  key: string;
  hasContent: boolean;
  contentNodes: Array<{ node: PMNode; pos: number }>;
}

export interface TableOfContentsEntry {
  id: string;
  level: number;
  text: string;
  pos: number;
}

/** The slug of a section key segment: a-z and 0-9 only, no accent folding. */
export function sectionSlug(text: string): string {
  const slug = text
    .toLowerCase()
    .trim()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || "section";
}

function headingText(node: PMNode): string {
  return node.textContent.trim() || "Section";
}

function showsSomething(node: PMNode): boolean {
  if (node.isLeaf && !node.isText) return true;
  if (node.isText) return (node.text ?? "").replace(/\u200b/g, "").trim() !== "";
  let found = false;
  node.descendants((child) => {
    if (found) return false;
    if (showsSomething(child) && (child.isLeaf || child.isText)) found = true;
    return !found;
  });
  return found;
}

export function computeHeadingSections(doc: PMNode): HeadingSection[] {
  const top: Array<{ node: PMNode; pos: number }> = [];
  doc.forEach((node, pos) => top.push({ node, pos }));
  const sections: HeadingSection[] = [];
  const path: string[] = [];
  const counts = new Map<string, number>();
  top.forEach((entry, topIndex) => {
    if (entry.node.type.name !== "heading") return;
    const level = Number(entry.node.attrs.level) || 1;
    const slot = Math.min(6, Math.max(1, level)) - 1;
    path.length = Math.min(path.length, slot);
    while (path.length < slot) path.push("");
    path[slot] = headingText(entry.node);
    const headingPath = path
      .slice(0, slot + 1)
      .map((text) => (text === "" ? "" : sectionSlug(text)))
      .join("/");
    const n = (counts.get(headingPath) ?? 0) + 1;
    counts.set(headingPath, n);
    const contentNodes: Array<{ node: PMNode; pos: number }> = [];
    for (let next = topIndex + 1; next < top.length; next++) {
      const candidate = top[next].node;
      if (candidate.type.name === "heading" && (Number(candidate.attrs.level) || 1) <= level) break;
      contentNodes.push(top[next]);
    }
    sections.push({
      index: sections.length,
      level,
      headingPos: entry.pos,
      headingNodeSize: entry.node.nodeSize,
      headingPath,
      key: `l${level}:${headingPath}:${n}`,
      hasContent: contentNodes.some((content) => showsSomething(content.node)),
      contentNodes,
    });
  });
  return sections;
}

/** Carries section states over a document change. */
export function remapCollapseState(
  oldSections: HeadingSection[],
  newSections: HeadingSection[],
  oldMap: CollapsedSectionStateMap,
  mapping: Mapping,
): CollapsedSectionStateMap {
  const result: CollapsedSectionStateMap = {};
  const taken = new Set<HeadingSection>();
  for (const old of oldSections) {
    if (!(old.key in oldMap)) continue;
    const state = oldMap[old.key];
    const free = newSections.filter((section) => !taken.has(section));
    const mapped = mapping.mapResult(old.headingPos, 1);
    const match =
      (!mapped.deleted && free.find((section) => section.headingPos === mapped.pos && section.level === old.level)) ||
      free.find((section) => section.key === old.key) ||
      free.find((section) => section.headingPath === old.headingPath && section.level === old.level) ||
      free.find((section) => section.index === old.index && section.level === old.level);
    if (match) {
      taken.add(match);
      result[match.key] = state;
    }
  }
  return result;
}

interface CollapseState {
  collapsedSectionStateMap: CollapsedSectionStateMap;
  sections: HeadingSection[];
  decorations: DecorationSet;
}

export const headingCollapseKey = new PluginKey<CollapseState>("headingCollapse");

type CollapseMeta =
  | { type: "toggle-heading-section"; headingPos: number }
  | { type: "set-heading-collapsible"; headingPos: number; collapsible: boolean; collapsed?: boolean }
  | { type: "set-heading-collapse-state-map"; collapsedSectionStateMap: CollapsedSectionStateMap };

function buildDecorations(doc: PMNode, sections: HeadingSection[], map: CollapsedSectionStateMap): DecorationSet {
  const decorations: Decoration[] = [];
  for (const section of sections) {
    const collapsible = section.key in map;
    const collapsed = map[section.key] === true;
    let cls = "zv-collapsible-heading";
    if (collapsible) cls += " zv-collapsible-heading-enabled";
    if (collapsed) cls += " zv-collapsible-heading-collapsed";
    decorations.push(
      Decoration.node(section.headingPos, section.headingPos + section.headingNodeSize, {
        class: cls,
        "data-collapsible-heading-key": section.key,
        "data-collapsible-heading-level": String(section.level),
      }),
    );
    if (collapsible) {
      const headingPos = section.headingPos;
      decorations.push(
        Decoration.widget(
          section.headingPos + 1,
          (view) => {
            const button = document.createElement("button");
            button.type = "button";
            button.contentEditable = "false";
            button.className = "zv-heading-collapse-trigger";
            button.setAttribute("aria-label", collapsed ? "Expand section" : "Collapse section");
            button.setAttribute("aria-expanded", collapsed ? "false" : "true");
            button.dataset.collapsed = collapsed ? "true" : "false";
            button.dataset.sectionKey = section.key;
            const icon = document.createElement("span");
            icon.className = "zv-heading-collapse-trigger-icon";
            button.append(icon);
            button.addEventListener("mousedown", (event) => {
              event.preventDefault();
              event.stopPropagation();
            });
            button.addEventListener("click", (event) => {
              event.preventDefault();
              event.stopPropagation();
              view.dispatch(view.state.tr.setMeta(headingCollapseKey, { type: "toggle-heading-section", headingPos }));
            });
            return button;
          },
          { side: -1, key: `zv-collapse-widget-${section.key}-${collapsed ? "collapsed" : "expanded"}` },
        ),
      );
    }
    if (collapsed && section.hasContent) {
      for (const content of section.contentNodes) {
        decorations.push(Decoration.node(content.pos, content.pos + content.node.nodeSize, { class: "zv-collapsed-section-content" }));
      }
    }
  }
  return DecorationSet.create(doc, decorations);
}

function sameMap(a: CollapsedSectionStateMap, b: CollapsedSectionStateMap): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => b[key] === a[key]);
}

/**
 * Whether `b` holds the sections of `a` (moved by `mapping`, when given) unchanged. Moved
 * sections that are collapsed (per `map`) must hold the very same blocks, whose hiding
 * decorations are then moved rather than drawn again.
 */
function sameSections(a: HeadingSection[], b: HeadingSection[], mapping?: Mapping, map: CollapsedSectionStateMap = {}): boolean {
  return (
    a.length === b.length &&
    a.every(
      (section, index) =>
        section.key === b[index].key &&
        (mapping ? mapping.map(section.headingPos) : section.headingPos) === b[index].headingPos &&
        section.headingNodeSize === b[index].headingNodeSize &&
        section.hasContent === b[index].hasContent &&
        section.contentNodes.length === b[index].contentNodes.length &&
        (!mapping ||
          map[section.key] !== true ||
          section.contentNodes.every((content, at) => content.node === b[index].contentNodes[at].node)),
    )
  );
}

export interface HeadingCollapseOptions {
  initialCollapsedSectionStateMap: CollapsedSectionStateMap;
  onCollapsedSectionStateMapChange?: (map: CollapsedSectionStateMap) => void;
  /** While this returns true, changes of the map are not reported (the editor loading a note). */
  isApplyingContent?: () => boolean;
}

export const HeadingCollapse = Extension.create<HeadingCollapseOptions>({
  name: "headingCollapse",
  addOptions() {
    return { initialCollapsedSectionStateMap: {}, onCollapsedSectionStateMapChange: undefined, isApplyingContent: undefined };
  },
  addProseMirrorPlugins() {
    const extension = this;
    return [
      new Plugin<CollapseState>({
        key: headingCollapseKey,
        state: {
          init: (_config, state) => {
            const sections = computeHeadingSections(state.doc);
            const initial = extension.options.initialCollapsedSectionStateMap ?? {};
            const map: CollapsedSectionStateMap = {};
            for (const section of sections) if (section.key in initial) map[section.key] = initial[section.key];
            return { collapsedSectionStateMap: map, sections, decorations: buildDecorations(state.doc, sections, map) };
          },
          apply: (tr: Transaction, old, _oldState, newState) => {
            const meta = tr.getMeta(headingCollapseKey) as CollapseMeta | undefined;
            if (!tr.docChanged && !meta) return old;
            const sections = tr.docChanged ? computeHeadingSections(newState.doc) : old.sections;
            let map = tr.docChanged
              ? remapCollapseState(old.sections, sections, old.collapsedSectionStateMap, tr.mapping)
              : { ...old.collapsedSectionStateMap };
            const find = (pos: number) => sections.find((section) => section.headingPos === pos);
            if (meta?.type === "toggle-heading-section") {
              const section = find(meta.headingPos);
              if (section && section.key in map) map[section.key] = !map[section.key];
            } else if (meta?.type === "set-heading-collapsible") {
              const section = find(meta.headingPos);
              if (section) {
                if (meta.collapsible) map[section.key] = meta.collapsed === true;
                else delete map[section.key];
              }
            } else if (meta?.type === "set-heading-collapse-state-map") {
              const keys = new Set(sections.map((section) => section.key));
              map = {};
              for (const [key, value] of Object.entries(meta.collapsedSectionStateMap)) if (keys.has(key)) map[key] = value;
            }
            const keys = new Set(sections.map((section) => section.key));
            for (const key of Object.keys(map)) if (!keys.has(key)) delete map[key];
            const mapChanged = !sameMap(map, old.collapsedSectionStateMap);
            if (mapChanged && !extension.options.isApplyingContent?.()) {
              const report = { ...map };
              queueMicrotask(() => extension.options.onCollapsedSectionStateMapChange?.(report));
            }
            // Text typed outside the headings moves their decorations and changes none of them.
            if (!mapChanged && sameSections(old.sections, sections, tr.docChanged ? tr.mapping : undefined, map)) {
              return tr.docChanged ? { ...old, sections, decorations: old.decorations.map(tr.mapping, tr.doc) } : old;
            }
            return { collapsedSectionStateMap: map, sections, decorations: buildDecorations(newState.doc, sections, map) };
          },
        },
        props: {
          decorations: (state) => headingCollapseKey.getState(state)?.decorations,
          handleKeyDown: (view, event) => {
            if (event.key !== "Enter" || event.shiftKey || event.metaKey || event.ctrlKey || event.altKey) return false;
            const { selection } = view.state;
            if (!selection.empty) return false;
            const pluginState = headingCollapseKey.getState(view.state);
            const section = pluginState?.sections.find(
              (candidate) => selection.from >= candidate.headingPos && selection.from <= candidate.headingPos + candidate.headingNodeSize,
            );
            if (section && pluginState?.collapsedSectionStateMap[section.key] === true) {
              view.dispatch(view.state.tr.setMeta(headingCollapseKey, { type: "toggle-heading-section", headingPos: section.headingPos }));
            }
            return false;
          },
        },
      }),
    ];
  },
});

export function getCursorHeadingSection(editor: Editor) {
  const state = headingCollapseKey.getState(editor.state);
  if (!state) return null;
  const from = editor.state.selection.from;
  const section = state.sections.find(
    (candidate) => from >= candidate.headingPos && from <= candidate.headingPos + candidate.headingNodeSize,
  );
  if (!section) return null;
  return {
    key: section.key,
    headingPos: section.headingPos,
    headingNodeSize: section.headingNodeSize,
    isCollapsible: section.key in state.collapsedSectionStateMap,
    isCollapsed: state.collapsedSectionStateMap[section.key] === true,
  };
}

export function setHeadingCollapsible(editor: Editor, collapsible: boolean, collapsed = false): boolean {
  const section = getCursorHeadingSection(editor);
  if (!section) return false;
  editor.view.dispatch(
    editor.state.tr.setMeta(headingCollapseKey, {
      type: "set-heading-collapsible",
      headingPos: section.headingPos,
      collapsible,
      collapsed,
    }),
  );
  return true;
}

export function setCollapseStateMap(editor: Editor, map: CollapsedSectionStateMap): void {
  editor.view.dispatch(
    editor.state.tr.setMeta(headingCollapseKey, { type: "set-heading-collapse-state-map", collapsedSectionStateMap: map }),
  );
}

/** Every heading of the document (at any depth), with de-duplicated ids. */
export function buildTableOfContentsEntries(doc: PMNode): TableOfContentsEntry[] {
  const found: Array<{ level: number; text: string; pos: number }> = [];
  doc.descendants((node, pos) => {
    if (node.type.name === "heading") {
      const level = Math.min(6, Math.max(1, Math.floor(Number(node.attrs.level) || 1)));
      found.push({ level, text: headingText(node), pos });
      return false;
    }
    // Headings are blocks: the inside of other text blocks need not be walked.
    return !node.isTextblock;
  });
  const ids = dedupeHeadingSlugs(found);
  const ordinals = new Map<number, number>();
  return found.map((entry, index) => {
    const ordinal = (ordinals.get(entry.level) ?? 0) + 1;
    ordinals.set(entry.level, ordinal);
    return { ...entry, id: ids[index] ?? `${entry.level}-${ordinal}` };
  });
}

/** Whether two tables of contents list the same entries at the same places. */
export function sameTableOfContents(a: TableOfContentsEntry[], b: TableOfContentsEntry[]): boolean {
  return (
    a.length === b.length &&
    a.every((entry, index) => {
      const other = b[index];
      return entry.id === other.id && entry.level === other.level && entry.text === other.text && entry.pos === other.pos;
    })
  );
}

export function listTopLevelHeadings(doc: PMNode): Array<{ pos: number; text: string }> {
  const list: Array<{ pos: number; text: string }> = [];
  doc.forEach((node, pos) => {
    if (node.type.name === "heading") list.push({ pos, text: headingText(node) });
  });
  return list;
}

function headingsWithIds(doc: PMNode) {
  const list = listTopLevelHeadings(doc);
  const ids = dedupeHeadingSlugs(list);
  return list.map((heading, index) => ({ ...heading, headingId: ids[index] }));
}

export function getCaretHeadingLink(editor: Editor): { headingId: string; text: string } | null {
  const from = editor.state.selection.from;
  const before = headingsWithIds(editor.state.doc).filter((heading) => heading.pos <= from);
  const last = before[before.length - 1];
  return last ? { headingId: last.headingId, text: last.text } : null;
}

export function findHeadingById(editor: Editor, id: string) {
  const wanted = id.trim().replace(/^#/, "");
  if (!wanted) return null;
  return headingsWithIds(editor.state.doc).find((heading) => heading.headingId === wanted) ?? null;
}

/** Puts the caret into a heading and scrolls it into view. */
export function focusHeadingAt(editor: Editor, pos: number): void {
  const target = Math.max(1, pos + 1);
  const clamped = Math.min(target, editor.state.doc.content.size);
  editor.view.focus();
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, clamped)).scrollIntoView());
}

export function scrollToHeading(editor: Editor, id: string): boolean {
  const heading = findHeadingById(editor, id);
  if (!heading) return false;
  focusHeadingAt(editor, heading.pos);
  return true;
}

function plainText(tokens: Token[]): string {
  return tokens
    .map((token) => {
      if (token.type === "text" || token.type === "text_special" || token.type === "code_inline") return token.content;
      if (token.type === "softbreak" || token.type === "hardbreak") return " ";
      if (token.type === "image") return plainText(token.children ?? []);
      if (token.type === "html_inline") return "";
      return token.children ? plainText(token.children) : "";
    })
    .join("");
}

/** The headings of a markdown text (at any depth), with their ids. */
export function extractMarkdownHeadings(markdown: string): Array<{ depth: number; text: string; id: string }> {
  const tokens = noteMarkdownIt().parse(markdown ?? "", {});
  const headings: Array<{ depth: number; text: string }> = [];
  tokens.forEach((token, index) => {
    if (token.type !== "heading_open") return;
    const inline = tokens[index + 1];
    const text = plainText(inline?.children ?? []).trim() || (inline?.content ?? "").trim();
    headings.push({ depth: Number(token.tag.slice(1)), text });
  });
  const ids = dedupeHeadingSlugs(headings);
  return headings.map((heading, index) => ({ ...heading, id: ids[index] }));
}
