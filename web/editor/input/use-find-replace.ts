// The find-and-replace state of one editor, with its matches drawn into the document.
import type { Editor } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { collapsedSectionAt, findTextMatches, replaceMatch, replacementSize, revealPosition, type TextMatch } from "./find-replace";

export const FIND_HIGHLIGHT_PLUGIN = "pennovaEditorFindReplaceHighlights";
export const FIND_REFRESH_META = "pennovaEditorFindReplaceRefresh";

export interface FindReplaceApi {
  isOpen: boolean;
  showReplace: boolean;
  query: string;
  replaceValue: string;
  caseSensitive: boolean;
  matchCount: number;
  matchIndex: number;
  setQuery: (query: string) => void;
  setReplaceValue: (value: string) => void;
  setCaseSensitive: (value: boolean) => void;
  setShowReplace: (value: boolean) => void;
  openFind: () => void;
  openReplace: () => void;
  close: () => void;
  goToNext: () => boolean;
  goToPrevious: () => boolean;
  replaceCurrent: () => boolean;
  replaceAll: () => boolean;
}

interface HighlightInput {
  isOpen: boolean;
  query: string;
  caseSensitive: boolean;
  current: number;
}

function highlightPlugin(read: () => HighlightInput) {
  const key = new PluginKey<DecorationSet>(FIND_HIGHLIGHT_PLUGIN);
  const build = (doc: Parameters<typeof findTextMatches>[0]["doc"]) => {
    const input = read();
    if (!input.isOpen || !input.query.trim()) return DecorationSet.empty;
    const matches = findTextMatches({ doc }, input.query, input.caseSensitive);
    return DecorationSet.create(
      doc,
      matches.map((match, index) =>
        Decoration.inline(match.from, match.to, {
          class: index === input.current ? "pennova-find-match pennova-find-match-current" : "pennova-find-match",
        }),
      ),
    );
  };
  return new Plugin<DecorationSet>({
    key,
    state: {
      init: (_config, state) => build(state.doc),
      apply: (tr, old) => (tr.docChanged || tr.getMeta(FIND_REFRESH_META) !== undefined ? build(tr.doc) : old),
    },
    props: {
      decorations: (state) => key.getState(state),
    },
  });
}

function scrollToPosition(editor: Editor, pos: number) {
  try {
    const { node } = editor.view.domAtPos(pos);
    const element = node instanceof Element ? node : node.parentElement;
    if (element && typeof element.scrollIntoView === "function") element.scrollIntoView({ block: "nearest", inline: "nearest" });
  } catch {
    // a position without a drawn element: nothing to scroll to
  }
}

export function useFindReplace(editor: Editor | null): FindReplaceApi {
  const [isOpen, setOpen] = useState(false);
  const [showReplace, setShowReplace] = useState(false);
  const [query, setQuery] = useState("");
  const [replaceValue, setReplaceValue] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [current, setCurrent] = useState(0);
  const [version, setVersion] = useState(0);
  const pending = useRef<number | null>(null);

  const highlightInput = useRef<HighlightInput>({ isOpen, query, caseSensitive, current });
  highlightInput.current = { isOpen, query, caseSensitive, current };

  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    const plugin = highlightPlugin(() => highlightInput.current);
    editor.registerPlugin(plugin);
    const onUpdate = () => setVersion((count) => count + 1);
    editor.on("update", onUpdate);
    return () => {
      editor.off("update", onUpdate);
      if (!editor.isDestroyed) editor.unregisterPlugin(plugin.spec.key!);
    };
  }, [editor]);

  const matches = useMemo(
    () => (editor && !editor.isDestroyed ? findTextMatches(editor.state, query, caseSensitive) : []),
    // The document version stands for the editor's document.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the document version stands for the editor's document, which changes in place
    [editor, query, caseSensitive, version],
  );
  const matchesRef = useRef(matches);
  matchesRef.current = matches;
  const currentRef = useRef(current);
  currentRef.current = current;

  /** Makes a match current: opens a collapsed section hiding it and scrolls to it. */
  const select = useCallback(
    (index: number): boolean => {
      const list = matchesRef.current;
      if (!editor || list.length === 0) return false;
      const wrapped = ((index % list.length) + list.length) % list.length;
      const match = list[wrapped];
      revealPosition(editor.state, (tr) => editor.view.dispatch(tr), match.from);
      scrollToPosition(editor, match.from);
      setCurrent(wrapped);
      return true;
    },
    [editor],
  );

  // The current match follows changes of the match list.
  const previousMatches = useRef<TextMatch[]>(matches);
  useEffect(() => {
    if (previousMatches.current === matches) return;
    previousMatches.current = matches;
    if (matches.length === 0) {
      setCurrent(0);
      return;
    }
    if (pending.current !== null) {
      const after = pending.current;
      pending.current = null;
      const next = matches.findIndex((match) => match.from >= after);
      select(next < 0 ? 0 : next);
      return;
    }
    if (currentRef.current < matches.length) return;
    const caret = editor?.state.selection.from ?? 0;
    const holding = matches.findIndex((match) => match.from <= caret && match.to >= caret);
    if (holding >= 0) return setCurrent(holding);
    const following = matches.findIndex((match) => match.from > caret);
    setCurrent(following >= 0 ? following : 0);
  }, [matches, editor, select]);

  // Redraw the highlights when what they show changes.
  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    editor.view.dispatch(editor.state.tr.setMeta(FIND_REFRESH_META, Date.now()).setMeta("addToHistory", false));
  }, [editor, current, caseSensitive, isOpen, query]);

  const open = useCallback(
    (withReplace: boolean) => {
      setOpen(true);
      setShowReplace(withReplace);
      if (!editor || query.trim() !== "") return;
      const { from, to, empty } = editor.state.selection;
      if (empty) return;
      const selected = editor.state.doc.textBetween(from, to, "\n", "\n").trim();
      if (selected) setQuery(selected);
    },
    [editor, query],
  );

  const replaceCurrent = useCallback((): boolean => {
    const list = matchesRef.current;
    if (!editor || list.length === 0) return false;
    const match = list[Math.min(currentRef.current, list.length - 1)];
    revealPosition(editor.state, (tr) => editor.view.dispatch(tr), match.from);
    const parent = editor.state.doc.resolve(match.from).parent;
    pending.current = match.from + replacementSize(editor.schema, parent, replaceValue);
    const tr = editor.state.tr;
    replaceMatch(tr, match, replaceValue);
    editor.view.dispatch(tr);
    return true;
  }, [editor, replaceValue]);

  const replaceAll = useCallback((): boolean => {
    const list = matchesRef.current;
    if (!editor || list.length === 0) return false;
    const tr = editor.state.tr;
    // Text inside a collapsed section is not on screen and is left as it is.
    for (const match of [...list].reverse()) {
      if (collapsedSectionAt(editor.state, match.from) !== null) continue;
      replaceMatch(tr, match, replaceValue);
    }
    pending.current = null;
    if (tr.docChanged) editor.view.dispatch(tr);
    return true;
  }, [editor, replaceValue]);

  return {
    isOpen,
    showReplace,
    query,
    replaceValue,
    caseSensitive,
    matchCount: matches.length,
    matchIndex: matches.length === 0 ? 0 : Math.min(current, matches.length - 1) + 1,
    setQuery,
    setReplaceValue,
    setCaseSensitive,
    setShowReplace,
    openFind: () => open(false),
    openReplace: () => open(true),
    close: () => setOpen(false),
    goToNext: () => (matchesRef.current.length === 0 ? false : select(currentRef.current + 1)),
    goToPrevious: () => (matchesRef.current.length === 0 ? false : select(currentRef.current - 1)),
    replaceCurrent,
    replaceAll,
  };
}
