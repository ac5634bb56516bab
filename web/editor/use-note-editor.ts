// The core of the note editor: creates the rich-text editor after mount, loads a note's
// text into it (keeping local edits that are not reported yet), and reports edits back
// as markdown after a short pause.
import type { AnyExtension, Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { ReplaceStep } from "@tiptap/pm/transform";
import { useEditor } from "@tiptap/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { loadMarkdown, normalizeLineEnds, serializeMarkdown } from "./format";
import { ReadCache } from "./read-cache";
import { PENDING_ATTACHMENT_PREFIX } from "./format/attributes";
import { buildTableOfContentsEntries, sameTableOfContents, setCollapseStateMap, type TableOfContentsEntry } from "./heading-sections";
import { type CollapsedSectionStateMap } from "./note-text";
import { buildEditorExtensions, type EditorExtensionOptions } from "./extensions";
import { taskListVisibilityKey } from "./extensions/task-list-visibility";

export const DEFAULT_DOCUMENT_KEY = "__default__";
export const CHANGE_REPORT_DELAY_MS = 250;
/**
 * While typing goes on, the text is reported at least this often (from the first edit not
 * reported yet), so that the save that follows is never put off for as long as the typing
 * lasts.
 */
export const CHANGE_REPORT_MAX_WAIT_MS = 750;

/** Where two documents differ: from `start` to `endA` in the first, to `endB` in the second; null when they are equal. */
function changedRange(a: PMNode, b: PMNode): { start: number; endA: number; endB: number } | null {
  const start = a.content.findDiffStart(b.content);
  if (start === null) return null;
  let { a: endA, b: endB } = a.content.findDiffEnd(b.content) ?? { a: a.content.size, b: b.content.size };
  // A change inside a repeated run is found with its ends crossed: widen both by the overlap.
  const overlap = start - Math.min(endA, endB);
  if (overlap > 0) {
    endA += overlap;
    endB += overlap;
  }
  return { start, endA, endB };
}

/**
 * A transaction that turns the editor's document into `next` by replacing only the range where they differ.
 * With `from`, the document `next` was made from when the editor's holds edits of its own since (ones the
 * text does not show, such as a blank just typed at a paragraph's end): only the change from `from` to
 * `next` is made, moved past those edits, so that they stay.
 */
export function replaceChangedRange(target: Editor, next: PMNode, from?: PMNode) {
  const tr = target.state.tr;
  const current = target.state.doc;
  const local = from && !from.eq(current) ? changedRange(from, current) : null;
  if (from && local) {
    const incoming = changedRange(from, next);
    if (!incoming) return tr;
    // Only a change wholly before or after the editor's own is moved; one that reaches into it is not.
    const shift = incoming.endA <= local.start ? 0 : incoming.start >= local.endA ? local.endB - local.endA : null;
    if (shift !== null) {
      const step = new ReplaceStep(incoming.start + shift, incoming.endA + shift, next.slice(incoming.start, incoming.endB));
      if (!tr.maybeStep(step).failed) return tr;
    }
  }
  // No earlier document, or a change that cannot be moved past the editor's own: the whole difference is taken.
  const range = changedRange(current, next);
  return range ? tr.replace(range.start, range.endA, next.slice(range.start, range.endB)) : tr;
}

/**
 * A report of the editor's text. `from`: the text it was made from, the one the editor last
 * loaded or reported for that document (absent for the first report of a document): the
 * window may hold more than that text by then (another window's words merged in), and
 * merges the report with it.
 */
export type ChangeHandler = (change: { markdown: string; documentKey: string; editedAt?: number; from?: string }) => void;

export interface UseNoteEditorOptions extends EditorExtensionOptions {
  documentKey?: string | null;
  initialMarkdown?: string | null;
  onChange?: ChangeHandler;
  initialCollapsedSectionStateMap?: CollapsedSectionStateMap;
  readOnly?: boolean;
  enableTableOfContents?: boolean;
  contentClassName?: string;
  /** Note-switch timing marks ("setContentStarted", "setContentEnded", "firstPaint"). */
  markStage?: (stage: string, detail?: Record<string, unknown>) => void;
}

export interface UseNoteEditorResult {
  editor: Editor | null;
  tableOfContents: TableOfContentsEntry[];
  getMarkdownContent: () => string;
  setMarkdownContent: (markdown: string) => boolean;
  /** Delivers a pending change report at once (for the note it belongs to). */
  flushPendingChange: () => void;
  /** Reports the current text at once (focus left the editor). */
  reportNow: () => void;
  /** True when the note's text could not be read and the editor shows it read-only. */
  isUnreadable: boolean;
}

const nextFrame = (callback: () => void): (() => void) => {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(() => callback());
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(callback, 0);
  return () => clearTimeout(id);
};

const whenIdle = (callback: () => void): (() => void) => {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void) => number }).requestIdleCallback;
  if (typeof idle === "function") {
    const id = idle(callback);
    return () => (globalThis as { cancelIdleCallback?: (id: number) => void }).cancelIdleCallback?.(id);
  }
  // WebKitGTK has no idle callbacks: a zero-delay timer stands in.
  const id = setTimeout(callback, 0);
  return () => clearTimeout(id);
};

/**
 * The text last loaded, the document it loaded as, and what that document serialises to
 * (worked out only when a comparison needs it, so opening a note never writes it out).
 */
interface LoadedText {
  key: string;
  markdown: string;
  doc: PMNode;
  baseline: string | null;
}

function baselineOf(loaded: LoadedText): string {
  loaded.baseline ??= serializeMarkdown(loaded.doc);
  return loaded.baseline;
}

/** Whether the editor's view is attached to the page (a new editor's is not yet). */
function isOnPage(editor: Editor): boolean {
  try {
    return editor.view.dom.isConnected;
  } catch {
    return false;
  }
}

/** Whether the document holds a block whose upload is still running (never in the text yet). */
function hasUploadInProgress(editor: Editor): boolean {
  let found = false;
  editor.state.doc.descendants((node) => {
    if (found) return false;
    if (node.type.name === "fileAttachment") {
      const id = String(node.attrs.id ?? "");
      if (id.startsWith(PENDING_ATTACHMENT_PREFIX) || node.attrs.status === "uploading") found = true;
    }
    return !found;
  });
  return found;
}

export function useNoteEditor(options: UseNoteEditorOptions): UseNoteEditorResult {
  const documentKey = options.documentKey || DEFAULT_DOCUMENT_KEY;
  const initialMarkdown = options.initialMarkdown ?? "";
  const readOnly = options.readOnly ?? false;
  const enableToc = options.enableTableOfContents ?? false;
  const collapseMap = options.initialCollapsedSectionStateMap ?? {};
  const collapseKey = JSON.stringify(collapseMap);

  const optionsRef = useRef(options);
  optionsRef.current = options;
  const applyingRef = useRef(false);
  const loadedRef = useRef<LoadedText | null>(null);
  /**
   * The text the editor last loaded or reported, with its document then: a report says it
   * was made from it, and the same note's text from outside is taken only while the editor
   * holds no edit since.
   */
  const syncedRef = useRef<(LoadedText & { reported: boolean }) | null>(null);
  const pendingRef = useRef<{ key: string; onChange?: ChangeHandler; cancel: () => void; since: number } | null>(null);
  const readOnlyRef = useRef(readOnly);
  const unreadableRef = useRef(false);
  const [isUnreadable, setUnreadable] = useState(false);
  const tocEnabledRef = useRef(enableToc);
  tocEnabledRef.current = enableToc;
  const [tableOfContents, setTableOfContents] = useState<TableOfContentsEntry[]>([]);
  // A keystroke that leaves the headings where they were re-renders nothing.
  const refreshTableOfContents = useCallback((doc: PMNode) => {
    const next = buildTableOfContentsEntries(doc);
    setTableOfContents((previous) => (sameTableOfContents(previous, next) ? previous : next));
  }, []);
  const documentKeyRef = useRef(documentKey);
  documentKeyRef.current = documentKey;
  /** When the user last changed the document, per document key. */
  const lastEditRef = useRef<{ key: string; at: number } | null>(null);

  const editor = useEditor(
    {
      immediatelyRender: false,
      shouldRerenderOnTransaction: false,
      autofocus: false,
      editable: !readOnly,
      extensions: buildEditorExtensions({
        ...options,
        isApplyingContent: () => applyingRef.current,
        getOptions: () => optionsRef.current,
      }) as AnyExtension[],
      editorProps: {
        attributes: {
          "data-testid": "pennova-editor-content",
          class: ["pennova-editor-content", options.contentClassName ?? ""].join(" ").trim(),
        },
      },
    },
    [],
  );

  const serialize = useCallback(
    (target: Editor | null = editor) => {
      if (!target || target.isDestroyed) return "";
      return serializeMarkdown(target.state.doc);
    },
    [editor],
  );

  const canReport = () => !readOnlyRef.current && !unreadableRef.current;

  const deliver = useCallback(
    (key: string, onChange: ChangeHandler | undefined) => {
      if (!editor || editor.isDestroyed || !canReport()) return;
      const edit = lastEditRef.current;
      const loaded = loadedRef.current?.key === key ? loadedRef.current : null;
      // A document that still reads as the loaded text reports that text as it was stored, so
      // that focus leaving an untouched note never rewrites it in the writer's own form (a
      // table's cells, for one, would be stored as paragraphs). The loaded document itself
      // needs no writing out to know that.
      let markdown = loaded && editor.state.doc.eq(loaded.doc) ? null : serialize(editor);
      const readsAsLoaded = loaded !== null && (markdown === null || markdown === baselineOf(loaded));
      if (readsAsLoaded && !hasUploadInProgress(editor)) markdown = loaded.markdown;
      markdown ??= serialize(editor);
      const synced = syncedRef.current?.key === key ? syncedRef.current : null;
      if (loaded) syncedRef.current = { key, markdown, doc: editor.state.doc, baseline: null, reported: true };
      onChange?.({
        markdown,
        documentKey: key,
        ...(edit?.key === key ? { editedAt: edit.at } : {}),
        ...(synced ? { from: synced.markdown } : {}),
      });
    },
    [editor, serialize],
  );

  const flushPendingChange = useCallback(() => {
    const pending = pendingRef.current;
    if (!pending) return;
    pending.cancel();
    pendingRef.current = null;
    deliver(pending.key, pending.onChange);
  }, [deliver]);

  const scheduleReport = useCallback(() => {
    if (!canReport()) return;
    const previous = pendingRef.current;
    previous?.cancel();
    const key = documentKeyRef.current;
    const onChange = optionsRef.current.onChange;
    // The pause after the last edit, but never past the longest wait since the first edit
    // still unreported.
    const now = Date.now();
    const since = previous?.key === key ? previous.since : now;
    const delay = Math.min(CHANGE_REPORT_DELAY_MS, Math.max(0, since + CHANGE_REPORT_MAX_WAIT_MS - now));
    let cancelIdle: (() => void) | null = null;
    const timer = setTimeout(() => {
      cancelIdle = whenIdle(() => {
        if (pendingRef.current?.cancel !== cancel) return;
        pendingRef.current = null;
        deliver(key, onChange);
      });
    }, delay);
    const cancel = () => {
      clearTimeout(timer);
      cancelIdle?.();
    };
    pendingRef.current = { key, onChange, cancel, since };
  }, [deliver]);

  const reportNow = useCallback(() => {
    if (!editor || !canReport()) return;
    deliver(documentKeyRef.current, optionsRef.current.onChange);
  }, [editor, deliver]);

  // Edits and focus.
  useEffect(() => {
    if (!editor) return;
    const onUpdate = ({ transaction }: { transaction: { docChanged: boolean } }) => {
      if (!transaction.docChanged) return;
      if (tocEnabledRef.current) refreshTableOfContents(editor.state.doc);
      if (applyingRef.current) return;
      lastEditRef.current = { key: documentKeyRef.current, at: Date.now() };
      scheduleReport();
    };
    const onBlur = () => reportNow();
    editor.on("update", onUpdate);
    editor.on("blur", onBlur);
    return () => {
      editor.off("update", onUpdate);
      editor.off("blur", onBlur);
    };
  }, [editor, scheduleReport, reportNow, refreshTableOfContents]);

  // A report pending for a note goes out for that note before another note is shown, and
  // when the editor goes away.
  useEffect(() => {
    return () => flushPendingChange();
  }, [documentKey, flushPendingChange]);

  useEffect(() => {
    readOnlyRef.current = readOnly;
    if (editor && !editor.isDestroyed) editor.setEditable(!readOnly && !unreadableRef.current, false);
  }, [editor, readOnly]);

  const readCacheRef = useRef<ReadCache | null>(null);
  /**
   * Puts the text into the editor; with a `key`, a text that key showed lately is not read
   * again. With `inPlace`, only the part that differs is replaced, so the selection moves
   * with the text around it (another window's words merged in before the caret push it on).
   */
  const applyText = useCallback((target: Editor, markdown: string, key?: string, inPlace = false): PMNode => {
    const read = (text: string, schema: typeof target.schema) => loadMarkdown(normalizeLineEnds(text), schema);
    const loaded =
      key === undefined
        ? read(markdown, target.schema)
        : (readCacheRef.current ??= new ReadCache()).read(key, markdown, target.schema, read);
    unreadableRef.current = loaded.fallback;
    setUnreadable(loaded.fallback);
    // Changing the editable state redraws the whole view: only when it changes.
    const editable = !readOnlyRef.current && !loaded.fallback;
    if (target.isEditable !== editable) target.setEditable(editable, false);
    // The document the editor last loaded or reported (edits since it that the text does not show are kept).
    const last = syncedRef.current;
    const earlier = last && last.key === key ? (last.reported ? read(last.markdown, target.schema).doc : last.doc) : undefined;
    const tr = inPlace
      ? replaceChangedRange(target, loaded.doc, earlier)
      : target.state.tr.replaceWith(0, target.state.doc.content.size, loaded.doc.content);
    tr.setMeta("addToHistory", false);
    target.view.dispatch(tr);
    return target.state.doc;
  }, []);

  const hasLocalEdits = useCallback(
    (target: Editor): boolean => {
      const synced = syncedRef.current;
      if (!synced) return false;
      if (!target.state.doc.eq(synced.doc) && serialize(target) !== baselineOf(synced)) return true;
      return hasUploadInProgress(target);
    },
    [serialize],
  );

  // Content synchronisation.
  useEffect(() => {
    if (!editor) return;
    const key = documentKey;
    const text = initialMarkdown;
    const loaded = loadedRef.current;
    if (loaded && loaded.key === key && loaded.markdown === text) return;
    if (loaded && loaded.key === key) {
      const current = serialize(editor);
      if (current === text || current === serializeMarkdown(loadMarkdown(text, editor.schema).doc)) {
        loadedRef.current = { key, markdown: text, doc: editor.state.doc, baseline: current };
        syncedRef.current = { ...loadedRef.current, reported: false };
        return;
      }
      if (hasLocalEdits(editor)) return;
    }
    const apply = () => {
      if (editor.isDestroyed) return;
      const sameKey = loadedRef.current?.key === key;
      if (sameKey && hasLocalEdits(editor)) return;
      applyingRef.current = true;
      const mark = optionsRef.current.markStage;
      try {
        mark?.("setContentStarted", { key, markdown: text });
        // The same note's new text keeps the caret where it was among the words around it.
        const doc = applyText(editor, text, key, sameKey);
        if (tocEnabledRef.current) refreshTableOfContents(editor.state.doc);
        if (!sameKey) editor.commands.setTextSelection(1);
        const surface = editor.view.dom.closest("[data-editor-scroll-surface='true']");
        if (surface && !sameKey) surface.scrollTop = 0;
        setCollapseStateMap(editor, JSON.parse(collapseKey) as CollapsedSectionStateMap);
        editor.view.dispatch(editor.state.tr.setMeta(taskListVisibilityKey, { type: "reset-completed-items" }));
        loadedRef.current = { key, markdown: text, doc, baseline: null };
        syncedRef.current = { ...loadedRef.current, reported: false };
      } finally {
        mark?.("setContentEnded", { key });
        nextFrame(() => nextFrame(() => mark?.("firstPaint", { key })));
        applyingRef.current = false;
      }
    };
    // Another note in an editor already on screen goes in at once, drawn in the same frame as
    // the rest of the switch; a new editor's view is attached to the page a frame later.
    if (isOnPage(editor)) {
      apply();
      return;
    }
    return nextFrame(apply);
  }, [editor, documentKey, initialMarkdown, collapseKey, enableToc, serialize, hasLocalEdits, applyText, refreshTableOfContents]);

  useEffect(() => {
    if (editor && enableToc) refreshTableOfContents(editor.state.doc);
  }, [editor, enableToc, refreshTableOfContents]);

  const getMarkdownContent = useCallback(() => serialize(editor), [editor, serialize]);

  const setMarkdownContent = useCallback(
    (markdown: string) => {
      if (!editor || editor.isDestroyed) return false;
      applyingRef.current = true;
      try {
        applyText(editor, markdown);
      } finally {
        applyingRef.current = false;
      }
      return true;
    },
    [editor, applyText],
  );

  return {
    editor,
    tableOfContents,
    getMarkdownContent,
    setMarkdownContent,
    flushPendingChange,
    reportNow,
    isUnreadable,
  };
}
