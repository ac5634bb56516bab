// Syntax highlighting of code blocks as inline decorations. A document change redoes only
// the code blocks it wrote into (or all of them when the change's reach is unknown), so
// typing anywhere in a long note never highlights every block again. Grammars that arrive
// later (loaded on demand) highlight every block again once.
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { changedRanges } from "./changed-ranges";

interface HastNode {
  type: string;
  value?: string;
  properties?: { className?: string[] };
  children?: HastNode[];
}

export interface Highlighter {
  highlight(language: string, value: string): { children: HastNode[] };
  highlightAuto(value: string): { children: HastNode[] };
  registered(name: string): boolean;
  /** Asks for the grammar of `language` (detection when null) when it is not there yet. */
  request?(language: string | null): void;
  /** Calls `listener` whenever new grammars arrive; returns the unsubscribe. */
  onLoaded?(listener: () => void): () => void;
}

const GRAMMARS_LOADED = "grammarsLoaded";

function flatten(nodes: HastNode[], classes: string[], out: Array<{ length: number; classes: string[] }>): void {
  for (const node of nodes) {
    const own = node.properties?.className ? [...classes, ...node.properties.className] : classes;
    if (node.children) flatten(node.children, own, out);
    else out.push({ length: (node.value ?? "").length, classes: own });
  }
}

/** The decorations of one code block at `pos`. */
function blockDecorations(node: PMNode, pos: number, lowlight: Highlighter, defaultLanguage: string | null): Decoration[] {
  const language = (node.attrs.language as string | null) || defaultLanguage;
  const text = node.textContent;
  if (language ? !lowlight.registered(language) : text !== "") lowlight.request?.(language);
  const tree = language && lowlight.registered(language) ? lowlight.highlight(language, text) : lowlight.highlightAuto(text);
  const runs: Array<{ length: number; classes: string[] }> = [];
  flatten(tree.children, [], runs);
  const decorations: Decoration[] = [];
  let from = pos + 1;
  for (const run of runs) {
    const to = from + run.length;
    if (run.classes.length > 0) decorations.push(Decoration.inline(from, to, { class: run.classes.join(" ") }));
    from = to;
  }
  return decorations;
}

/** Calls `visit` for each code block of `doc` between `from` and `to` (blocks only, no text). */
function eachCodeBlock(doc: PMNode, name: string, from: number, to: number, visit: (node: PMNode, pos: number) => void): void {
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name === name) {
      visit(node, pos);
      return false;
    }
    return !node.isTextblock && !node.isAtom;
  });
}

export const codeHighlightKey = new PluginKey<DecorationSet>("codeHighlight");

export function codeHighlightPlugin(name: string, lowlight: Highlighter, defaultLanguage: string | null = null): Plugin {
  const all = (doc: PMNode) => {
    const decorations: Decoration[] = [];
    eachCodeBlock(doc, name, 0, doc.content.size, (node, pos) =>
      decorations.push(...blockDecorations(node, pos, lowlight, defaultLanguage)),
    );
    return DecorationSet.create(doc, decorations);
  };
  return new Plugin<DecorationSet>({
    key: codeHighlightKey,
    state: {
      init: (_config, state) => all(state.doc),
      apply: (tr, old) => {
        if (tr.getMeta(codeHighlightKey) === GRAMMARS_LOADED) return all(tr.doc);
        if (!tr.docChanged) return old;
        const ranges = changedRanges(tr);
        if (!ranges) return all(tr.doc);
        const touched = new Map<number, PMNode>();
        for (const range of ranges) {
          eachCodeBlock(tr.doc, name, range.from, Math.min(tr.doc.content.size, range.to), (node, pos) => touched.set(pos, node));
        }
        const set = old.map(tr.mapping, tr.doc);
        if (touched.size === 0) return set;
        const stale: Decoration[] = [];
        const fresh: Decoration[] = [];
        for (const [pos, node] of touched) {
          stale.push(...set.find(pos + 1, pos + node.nodeSize - 1));
          fresh.push(...blockDecorations(node, pos, lowlight, defaultLanguage));
        }
        return set.remove(stale).add(tr.doc, fresh);
      },
    },
    props: {
      decorations: (state) => codeHighlightKey.getState(state),
    },
    view: (view) => {
      const stop = lowlight.onLoaded?.(() => {
        if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(codeHighlightKey, GRAMMARS_LOADED).setMeta("addToHistory", false));
      });
      return { destroy: () => stop?.() };
    },
  });
}
