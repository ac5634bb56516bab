// The editor's input overlays: the format toolbar, the slash menu and the block menu.
import type { Editor } from "@tiptap/core";
import { BlockContextMenu, SlashMenu } from "./command-menu";
import { FloatingFormatToolbar, type ToolbarNoteLinkHandlers } from "./format-toolbar";

export interface InputOverlayOptions {
  showFloatingToolbar?: boolean;
  showSlashMenu?: boolean;
  showRightClickMenu?: boolean;
  internalNoteLinkHandlers?: ToolbarNoteLinkHandlers;
}

export function EditorInputOverlays({ editor, readOnly, options }: { editor: Editor | null; readOnly: boolean; options: InputOverlayOptions }) {
  if (readOnly || !editor) return null;
  return (
    <>
      {(options.showFloatingToolbar ?? true) && <FloatingFormatToolbar editor={editor} internalNoteLinkHandlers={options.internalNoteLinkHandlers} />}
      {(options.showSlashMenu ?? true) && <SlashMenu editor={editor} />}
      {(options.showRightClickMenu ?? true) && <BlockContextMenu editor={editor} />}
    </>
  );
}
