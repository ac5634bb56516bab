// Text search in a note's document: the matches of a query, the replacement content of a
// typed replacement, and the sections whose text is hidden (collapsed) at a position.
import type { Node as PMNode, Schema } from "@tiptap/pm/model";
import type { EditorState, Transaction } from "@tiptap/pm/state";
import { headingCollapseKey } from "../heading-sections";

export interface TextMatch {
  from: number;
  to: number;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** Every occurrence of the trimmed query inside one text node, left to right, never overlapping. */
export function findTextMatches(state: EditorState | { doc: PMNode }, query: string, caseSensitive: boolean): TextMatch[] {
  const wanted = query.trim();
  if (!wanted) return [];
  const pattern = new RegExp(escapeRegExp(wanted), caseSensitive ? "g" : "gi");
  const matches: TextMatch[] = [];
  state.doc.descendants((node, pos) => {
    if (!node.isText) return true;
    const text = node.text ?? "";
    pattern.lastIndex = 0;
    for (let found = pattern.exec(text); found; found = pattern.exec(text)) {
      matches.push({ from: pos + found.index, to: pos + found.index + found[0].length });
    }
    return false;
  });
  return matches;
}

/** The heading position of the collapsed section whose hidden content holds `pos`, or null. */
export function collapsedSectionAt(state: EditorState, pos: number): number | null {
  const collapse = headingCollapseKey.getState(state);
  if (!collapse) return null;
  for (const section of collapse.sections) {
    if (collapse.collapsedSectionStateMap[section.key] !== true) continue;
    for (const content of section.contentNodes) {
      if (pos >= content.pos && pos < content.pos + content.node.nodeSize) return section.headingPos;
    }
  }
  return null;
}

/** Opens the collapsed section that hides `pos`; true when one was opened. */
export function revealPosition(state: EditorState, dispatch: (tr: Transaction) => void, pos: number): boolean {
  const headingPos = collapsedSectionAt(state, pos);
  if (headingPos === null) return false;
  dispatch(state.tr.setMeta(headingCollapseKey, { type: "set-heading-collapsible", headingPos, collapsible: true, collapsed: false }));
  return true;
}

/**
 * The nodes that stand for a typed replacement at a position: its lines joined by hard
 * breaks (a raw line feed in a paragraph would be read back as a space); in code, where
 * line feeds are text, the text as it is.
 */
export function replacementNodes(schema: Schema, parent: PMNode, text: string, marks: PMNode["marks"] = []): PMNode[] {
  if (!text) return [];
  const hardBreak = schema.nodes.hardBreak;
  if (parent.type.spec.code || !hardBreak || !parent.type.contentMatch.matchType(hardBreak)) {
    return [schema.text(text, parent.type.spec.code ? [] : marks)];
  }
  const nodes: PMNode[] = [];
  text.split(/\r\n|\r|\n/).forEach((line, index) => {
    if (index > 0) nodes.push(hardBreak.create());
    if (line) nodes.push(schema.text(line, marks));
  });
  return nodes;
}

/** Adds the replacement of one match to a transaction (positions are those of `tr.doc`). */
export function replaceMatch(tr: Transaction, match: TextMatch, text: string): void {
  const $from = tr.doc.resolve(match.from);
  const nodes = replacementNodes(tr.doc.type.schema, $from.parent, text, $from.marksAcross(tr.doc.resolve(match.to)) ?? $from.marks());
  if (nodes.length === 0) tr.delete(match.from, match.to);
  else tr.replaceWith(match.from, match.to, nodes);
}

/** The length a replacement takes in the document. */
export function replacementSize(schema: Schema, parent: PMNode, text: string): number {
  return replacementNodes(schema, parent, text).reduce((size, node) => size + node.nodeSize, 0);
}
