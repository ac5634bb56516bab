// The editor's input overlays: the format toolbar, the slash menu and the block menu.
import type { Editor } from "@tiptap/core";
import { useEffect, useRef } from "react";
import "./input.css";
import type { ClipboardMode } from "./clipboard-modes";
import { type ClipboardSources, clipboardPluginSpec } from "./clipboard-plugin";
import { CodeBlockToolbar } from "./code-block-toolbar";
import { BlockContextMenu, SlashMenu } from "./command-menu";
import { useEditorPlugin } from "./editor-plugin";
import type { AddFile } from "./paste-files";
import type { NoteLinkLabelSources } from "./paste-note-link";
import { FindReplaceBar } from "./find-replace-bar";
import { FloatingFormatToolbar, type ToolbarNoteLinkHandlers } from "./format-toolbar";
import { useFindReplace } from "./use-find-replace";

export interface InputOverlayOptions {
  clipboardMode?: ClipboardMode;
  attachmentHandlers?: { addFile?: AddFile };
  showFloatingToolbar?: boolean;
  showSlashMenu?: boolean;
  showRightClickMenu?: boolean;
  internalNoteLinkHandlers?: ToolbarNoteLinkHandlers & NoteLinkLabelSources;
}

export function EditorInputOverlays({
  editor,
  readOnly,
  options,
}: {
  editor: Editor | null;
  readOnly: boolean;
  options: InputOverlayOptions;
}) {
  const sources = useRef<ClipboardSources>({ mode: "default" });
  sources.current = {
    mode: options.clipboardMode ?? "default",
    addFile: options.attachmentHandlers?.addFile,
    noteLinks: options.internalNoteLinkHandlers,
  };
  useEditorPlugin(editor, "pennovaClipboard", () =>
    clipboardPluginSpec(
      () => editor,
      () => sources.current,
    ),
  );
  if (readOnly || !editor) return null;
  return (
    <>
      {(options.showFloatingToolbar ?? true) && (
        <FloatingFormatToolbar editor={editor} internalNoteLinkHandlers={options.internalNoteLinkHandlers} />
      )}
      {(options.showSlashMenu ?? true) && <SlashMenu editor={editor} />}
      {(options.showRightClickMenu ?? true) && <BlockContextMenu editor={editor} />}
      <CodeBlockToolbar editor={editor} />
    </>
  );
}

/**
 * Find and replace for the editor: its state, the window keys (Ctrl/Cmd+F, with Shift for
 * replace; Escape closes) and the bar, drawn by the caller at its top-right corner.
 */
export function useEditorFindReplace(editor: Editor | null, readOnly: boolean) {
  const find = useFindReplace(editor);
  const findRef = useRef(find);
  findRef.current = find;

  useEffect(() => {
    if (!editor || readOnly) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "f") {
        event.preventDefault();
        if (event.shiftKey) findRef.current.openReplace();
        else findRef.current.openFind();
      } else if (event.key === "Escape" && findRef.current.isOpen) {
        findRef.current.close();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [editor, readOnly]);

  const bar = find.isOpen ? (
    <FindReplaceBar
      className="absolute top-2 right-2 z-30"
      searchValue={find.query}
      replaceValue={find.replaceValue}
      showReplace={find.showReplace}
      caseSensitive={find.caseSensitive}
      matchIndex={find.matchIndex}
      matchCount={find.matchCount}
      onClose={find.close}
      onSearchValueChange={find.setQuery}
      onReplaceValueChange={find.setReplaceValue}
      onToggleCaseSensitive={() => find.setCaseSensitive(!find.caseSensitive)}
      onPrev={() => find.goToPrevious()}
      onNext={() => find.goToNext()}
      onReplace={() => find.replaceCurrent()}
      onReplaceAll={() => find.replaceAll()}
      onToggleReplace={() => find.setShowReplace(!find.showReplace)}
    />
  ) : null;
  return { find: findRef, bar };
}
