// The note editor: title input, scroll surface with the editable note, and the table of
// contents rail. It reports edits, title commits and section states through its
// callbacks and never writes to the store itself.
import type { Editor as TiptapEditor } from "@tiptap/core";
import { Selection } from "@tiptap/pm/state";
import { EditorContent } from "@tiptap/react";
import {
  forwardRef,
  type KeyboardEvent,
  type ReactNode,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { cn } from "@/ui/utils";
import "./editor.css";
import type { LinkMetadata } from "./format/attributes";
import { focusHeadingAt, scrollToHeading, type TableOfContentsEntry } from "./heading-sections";
import { readCollapsedSections, type CollapsedSectionStateMap } from "./note-text";
import type { AttachmentHandlers } from "./extensions";
import { DEFAULT_PLACEHOLDER } from "./extensions";
import { LinkController } from "./links/link-controller";
import { guardedOpenExternalUrl, type InternalNoteLinkHandlers } from "./links/link-helpers";
import { useNoteEditor } from "./use-note-editor";
import { userInputSince, userMovedToField, watchUserInput } from "@/lib/user-input-clock";
import { EditorInputOverlays, useEditorFindReplace } from "./input/overlays";
import { createAutoFormatter } from "./input/auto-format";

export interface EditorNote {
  id: string;
  title: string;
  content: string;
  metadata?: Record<string, unknown>;
}

export interface EditorHandle {
  autoFormatNote: () => Promise<boolean>;
  openFind: () => void;
  openReplace: () => void;
  closeFindReplace: () => void;
  /** Hands a change report that is still waiting to the owner at once (before a reload or sign-out). */
  flushPendingChange: () => void;
}

export interface EditorProps {
  note?: EditorNote | null;
  emptyState?: ReactNode;
  autoFocus?: boolean;
  autoFocusTarget?: "title" | "content";
  /**
   * When the focus was asked for (`performance.now()`), if before the editor appeared (its
   * code may still have been loading): a click or key press since then drops the request.
   */
  autoFocusRequestedAt?: number;
  onAutoFocusHandled?: () => void;
  placeholder?: string;
  className?: string;
  surfaceClassName?: string;
  contentClassName?: string;
  titleClassName?: string;
  titleAccessory?: ReactNode;
  minHeight?: string;
  showTitleInput?: boolean;
  showFloatingToolbar?: boolean;
  showSlashMenu?: boolean;
  showRightClickMenu?: boolean;
  clipboardMode?: "default" | "pennovaPortable";
  readOnly?: boolean;
  mobileInputZoom?: boolean;
  hideCompletedChecklistItems?: boolean;
  enableTableOfContents?: boolean;
  attachmentHandlers?: AttachmentHandlers;
  fetchLinkMetadata?: (url: string) => Promise<LinkMetadata>;
  openExternalUrl?: (url: string) => void;
  /** Search, title lookup and opening of note links (the link popover's note mode, link clicks). */
  internalNoteLinkHandlers?: InternalNoteLinkHandlers;
  scrollToHeadingId?: string | null;
  onScrollToHeadingHandled?: (id: string) => void;
  /**
   * Called with the note's full markdown text, the id of the note it belongs to and the time
   * (ms since the epoch) of the last edit it holds, when there was one, and the text it was
   * made from (the one the editor last loaded or reported for the note), when there was one.
   */
  onChange?: (markdown: string, noteId: string, editedAt?: number, from?: string) => void;
  onTitleCommit?: (title: string) => void;
  onCollapsedSectionStateMapChange?: (map: CollapsedSectionStateMap) => void;
  /** Note-switch timing marks ("setContentStarted", "setContentEnded", "firstPaint") with the note's id. */
  onNoteSwitchStage?: (noteId: string, stage: string, detail?: { markdown?: string }) => void;
}

const nextFrame = (callback: () => void) => {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(callback);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(callback, 0);
  return () => clearTimeout(id);
};

export const Editor = forwardRef<EditorHandle, EditorProps>(function Editor(props, ref) {
  if (!props.note) return <>{props.emptyState ?? null}</>;
  return <NoteEditor {...props} note={props.note} ref={ref} />;
});

const NoteEditor = forwardRef<EditorHandle, EditorProps & { note: EditorNote }>(function NoteEditor(props, ref) {
  const { note, readOnly = false } = props;
  const showTitleInput = (props.showTitleInput ?? true) && !readOnly;
  const onChangeRef = useRef(props.onChange);
  onChangeRef.current = props.onChange;
  const openExternal = props.openExternalUrl;
  const openExternalUrl = useMemo(() => (openExternal ? guardedOpenExternalUrl(openExternal) : undefined), [openExternal]);
  const stageRef = useRef(props.onNoteSwitchStage);
  stageRef.current = props.onNoteSwitchStage;

  const result = useNoteEditor({
    documentKey: note.id,
    initialMarkdown: note.content,
    placeholder: props.placeholder ?? DEFAULT_PLACEHOLDER,
    // The note the change belongs to travels with it, so a late report never reaches another note.
    onChange: ({ markdown, documentKey, editedAt, from }) => onChangeRef.current?.(markdown, documentKey, editedAt, from),
    initialCollapsedSectionStateMap: readCollapsedSections(note),
    onCollapsedSectionStateMapChange: props.onCollapsedSectionStateMapChange,
    attachmentHandlers: props.attachmentHandlers,
    fetchLinkMetadata: readOnly ? undefined : props.fetchLinkMetadata,
    openExternalUrl: openExternalUrl,
    mobileInputZoom: props.mobileInputZoom,
    hideCompletedChecklistItems: props.hideCompletedChecklistItems ?? true,
    enableTableOfContents: props.enableTableOfContents ?? false,
    readOnly,
    contentClassName: props.contentClassName,
    markStage: (stage, detail) => stageRef.current?.(String(detail?.key ?? note.id), stage, detail as { markdown?: string }),
  });
  const { editor, tableOfContents, reportNow, isUnreadable, flushPendingChange } = result;
  const resultRef = useRef(result);
  resultRef.current = result;
  const [autoFormatNote] = useState(() =>
    createAutoFormatter(() => {
      const current = resultRef.current;
      if (!current.editor || current.editor.isDestroyed) return null;
      // The formatted text is reported as every edit is, saying which text it was made from,
      // so that words another window merged in meanwhile are kept.
      return { ...current, onChange: () => current.reportNow() };
    }),
  );
  const findReplace = useEditorFindReplace(editor, readOnly);

  useImperativeHandle(
    ref,
    () => ({
      autoFormatNote,
      openFind: () => findReplace.find.current.openFind(),
      openReplace: () => findReplace.find.current.openReplace(),
      closeFindReplace: () => findReplace.find.current.close(),
      flushPendingChange,
    }),
    [autoFormatNote, findReplace.find, flushPendingChange],
  );

  // Autofocus once the editor exists.
  const titleRef = useRef<HTMLTextAreaElement>(null);
  const autoFocusHandled = useRef(props.onAutoFocusHandled);
  autoFocusHandled.current = props.onAutoFocusHandled;
  // When the request began (as the owner says, else when the editor first saw it, once per
  // note however often the effect runs again): a request whose frame comes only after the
  // user has clicked or typed somewhere is dropped, so that a late frame never takes the
  // caret from where they type.
  const autoFocusRequest = useRef<{ noteId: string; at: number } | null>(null);
  const { autoFocus, autoFocusTarget = "content", autoFocusRequestedAt } = props;
  useEffect(() => {
    if (!autoFocus) {
      autoFocusRequest.current = null;
      return;
    }
    watchUserInput();
    if (autoFocusRequest.current?.noteId !== note.id) autoFocusRequest.current = { noteId: note.id, at: performance.now() };
    if (!editor) return;
    const requestedAt = autoFocusRequestedAt ?? autoFocusRequest.current.at;
    // The check and the focus happen in the same frame: the editor's own focus command would
    // wait one more frame, and a press in that frame would lose its keys to the note.
    return nextFrame(() => {
      if (editor.isDestroyed) return;
      if (userInputSince(requestedAt) || userMovedToField(requestedAt, [editor.view.dom, titleRef.current])) {
        autoFocusHandled.current?.();
      } else if (autoFocusTarget === "title" && titleRef.current) {
        titleRef.current.focus();
        titleRef.current.select();
        autoFocusHandled.current?.();
      } else {
        const { state, view } = editor;
        view.dispatch(state.tr.setSelection(Selection.atStart(state.doc)).scrollIntoView());
        view.focus();
        autoFocusHandled.current?.();
      }
    });
  }, [autoFocus, autoFocusTarget, autoFocusRequestedAt, editor, note.id]);

  // Scroll requests for a heading of this note; one that finds nothing stays pending.
  const { scrollToHeadingId, onScrollToHeadingHandled } = props;
  useEffect(() => {
    const id = scrollToHeadingId;
    if (!id || !editor) return;
    return nextFrame(() => {
      if (scrollToHeading(editor, id)) onScrollToHeadingHandled?.(id);
    });
  }, [editor, note.id, scrollToHeadingId, onScrollToHeadingHandled]);

  return (
    <div data-testid="pennova-editor-root" className={cn("relative flex h-full min-h-0 flex-col px-2 sm:px-4", props.className)}>
      {isUnreadable && (
        <div role="alert" className="mt-1 rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm">
          This note's text could not be read as formatted text. It is shown line by line and cannot be edited.
        </div>
      )}
      <EditorInputOverlays editor={editor} readOnly={readOnly} options={props} />
      {findReplace.bar}
      <div className="mt-1 flex min-h-0 flex-1 gap-3">
        <div
          data-editor-scroll-surface="true"
          data-testid="pennova-editor-surface"
          className={cn("pennova-editor-surface min-w-0 flex-1 overflow-y-auto py-4", props.surfaceClassName ?? "pb-16")}
          onBlur={() => reportNow()}
          onPointerDown={(event) => editor && appendOnPressBelow(editor, event)}
        >
          {showTitleInput && (
            <div className="mt-4 mb-6 flex items-center gap-2 px-3 sm:px-[1.375rem]">
              <EditorTitleInput
                ref={titleRef}
                noteId={note.id}
                title={note.title}
                className={props.titleClassName}
                onCommit={props.onTitleCommit}
                onLeave={() => editor?.commands.focus("start")}
              />
              {props.titleAccessory}
            </div>
          )}
          <div className="px-3 sm:px-[1.375rem]" style={{ minHeight: props.minHeight ?? "12rem" }}>
            <EditorContent editor={editor} />
            <LinkController
              editor={editor}
              readOnly={readOnly}
              openExternalUrl={openExternalUrl}
              internalNoteLinkHandlers={props.internalNoteLinkHandlers}
              mobileInputZoom={props.mobileInputZoom}
            />
          </div>
        </div>
        <TableOfContentsRail editor={editor} entries={tableOfContents} enabled={props.enableTableOfContents ?? false} />
      </div>
    </div>
  );
});

/** A primary press below the last block puts the caret into a trailing empty paragraph. */
function appendOnPressBelow(editor: TiptapEditor, event: React.PointerEvent) {
  if (event.button !== 0 || event.defaultPrevented || !editor.isEditable) return;
  const children = Array.from(editor.view.dom.children).filter((child) => {
    const box = child.getBoundingClientRect();
    return box.width > 0 || box.height > 0;
  });
  const last = children[children.length - 1];
  if (!last || event.clientY <= last.getBoundingClientRect().bottom) return;
  event.preventDefault();
  const { doc } = editor.state;
  const lastNode = doc.lastChild;
  if (lastNode && lastNode.type.name === "paragraph" && lastNode.content.size === 0) {
    editor
      .chain()
      .setTextSelection(doc.content.size - 1)
      .scrollIntoView()
      .focus()
      .run();
  } else {
    editor
      .chain()
      .insertContentAt(doc.content.size, { type: "paragraph" })
      .setTextSelection(doc.content.size + 1)
      .scrollIntoView()
      .focus()
      .run();
  }
}

interface TitleInputProps {
  noteId: string;
  title: string;
  className?: string;
  onCommit?: (title: string) => void;
  onLeave: () => void;
}

export const EditorTitleInput = forwardRef<HTMLTextAreaElement, TitleInputProps>(function EditorTitleInput(
  { noteId, title, className, onCommit, onLeave },
  ref,
) {
  const [value, setValue] = useState(title);
  const typed = useRef(false);
  const focused = useRef(false);
  const lastNote = useRef(noteId);
  const measure = useRef<HTMLSpanElement>(null);
  const [width, setWidth] = useState(96);

  useEffect(() => {
    if (lastNote.current !== noteId) {
      lastNote.current = noteId;
      typed.current = false;
      setValue(title);
      return;
    }
    if (!(focused.current && typed.current)) setValue(title);
  }, [noteId, title]);

  useLayoutEffect(() => {
    const box = measure.current?.getBoundingClientRect().width ?? 0;
    setWidth(Math.max(96, Math.ceil(box) + 2));
  }, [value, className]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const tab = event.key === "Tab" && !event.shiftKey && !event.metaKey && !event.ctrlKey && !event.altKey;
    if (event.key === "Enter" || tab) {
      event.preventDefault();
      event.currentTarget.blur();
      onLeave();
    }
  };

  return (
    <div className="relative min-w-0">
      <span ref={measure} aria-hidden="true" className={cn("invisible absolute text-2xl font-semibold whitespace-pre", className)}>
        {(value || "Untitled") + "\u00a0"}
      </span>
      <textarea
        ref={ref}
        rows={1}
        data-testid="pennova-editor-title-input"
        placeholder="Untitled"
        value={value}
        style={{ width }}
        className={cn(
          "block resize-none overflow-hidden border-0 bg-transparent p-0 text-2xl leading-tight font-semibold outline-none",
          className,
        )}
        onFocus={() => (focused.current = true)}
        onChange={(event) => {
          typed.current = true;
          setValue(event.target.value.replace(/\n/g, ""));
        }}
        onKeyDown={onKeyDown}
        onBlur={() => {
          focused.current = false;
          typed.current = false;
          if (value !== title) onCommit?.(value);
          setValue(title);
        }}
      />
    </div>
  );
});

export interface TableOfContentsProps {
  editor: TiptapEditor | null;
  entries: TableOfContentsEntry[];
  className?: string;
  emptyLabel?: string;
}

export function TableOfContents({ editor, entries, className, emptyLabel = "No headings yet" }: TableOfContentsProps) {
  const [selectionFrom, setSelectionFrom] = useState(0);
  useEffect(() => {
    if (!editor) return;
    const update = () => setSelectionFrom(editor.state.selection.from);
    editor.on("selectionUpdate", update);
    return () => {
      editor.off("selectionUpdate", update);
    };
  }, [editor]);
  const sorted = [...entries].sort((a, b) => a.pos - b.pos);
  const active = sorted.filter((entry) => entry.pos <= selectionFrom).pop();
  if (sorted.length === 0) return <p className={cn("text-xs text-muted-foreground", className)}>{emptyLabel}</p>;
  return (
    <nav aria-label="Table of contents" className={cn("flex flex-col border-l select-none", className)}>
      {sorted.map((entry) => (
        <button
          key={`${entry.id}-${entry.pos}`}
          type="button"
          className={cn(
            "-ml-px truncate border-l py-1 text-left text-xs",
            entry.level === 1 ? "pl-3 font-medium" : entry.level === 2 ? "pl-5" : entry.level === 3 ? "pl-7" : "pl-7",
            entry === active ? "border-foreground text-foreground" : "border-transparent text-muted-foreground hover:text-foreground",
          )}
          onClick={() => {
            if (!editor) return;
            focusHeadingAt(editor, entry.pos);
            nextFrame(() => {
              const surface = editor.view.dom.closest("[data-editor-scroll-surface='true']");
              const caret = editor.view.coordsAtPos(editor.state.selection.from);
              if (surface) {
                const top = surface.getBoundingClientRect().top;
                surface.scrollTo({ top: surface.scrollTop + caret.top - top - 40, behavior: "smooth" });
              }
            });
          }}
        >
          {entry.text}
        </button>
      ))}
    </nav>
  );
}

function TableOfContentsRail({
  editor,
  entries,
  enabled,
}: {
  editor: TiptapEditor | null;
  entries: TableOfContentsEntry[];
  enabled: boolean;
}) {
  return (
    <aside
      aria-hidden={!enabled}
      className={cn(
        "pennova-toc-rail hidden shrink-0 overflow-y-auto pt-10 transition-all duration-200 ease-in-out lg:block",
        enabled ? "w-[11.25rem] opacity-100" : "pointer-events-none -mr-3 w-0 translate-x-1 opacity-0",
      )}
    >
      {enabled && <TableOfContents editor={editor} entries={entries} />}
    </aside>
  );
}
