// The editor's paste and copy handling for its clipboard mode.
import type { Editor } from "@tiptap/core";
import { type Node as PMNode, Slice } from "@tiptap/pm/model";
import type { EditorView } from "@tiptap/pm/view";
import { parseMarkdown, serializeMarkdown } from "../format";
import {
  type ClipboardMode,
  getClipboardModeConfig,
  normalizeMarkdownClipboardText,
  readSingleTaskLine,
  resolvePasteMode,
  toPortablePlainText,
  transformCopiedSlice,
} from "./clipboard-modes";
import type { EditorPluginSpec } from "./editor-plugin";
import { toast } from "@/ui/toast";
import {
  type AddFile,
  folderDropMessage,
  insertFiles,
  insertPastedImage,
  readDroppedAddress,
  readDroppedFiles,
  readBareClipboard,
  readPastedImage,
} from "./paste-files";
import { type NoteLinkLabelSources, pasteNoteLink } from "./paste-note-link";

/** Markdown read for pasting: a leading paragraph joins the one at the caret. */
export function markdownSlice(markdown: string, view: EditorView): Slice {
  const doc = parseMarkdown(markdown, view.state.schema);
  const first = doc.firstChild;
  const last = doc.lastChild;
  const openStart = first?.type.name === "paragraph" && !markdown.startsWith("\n\n") ? 1 : 0;
  const openEnd = last?.type.name === "paragraph" && openStart === 1 && doc.childCount === 1 ? 1 : 0;
  return new Slice(doc.content, openStart, openEnd);
}

/** A single pasted checklist line into a checklist: its text replaces the selection and sets the item's state. */
export function tryHandleSingleTaskItemPaste(editor: Editor, text: string): boolean {
  const { $from } = editor.state.selection;
  let itemDepth = -1;
  let inList = false;
  for (let depth = $from.depth; depth > 0; depth--) {
    const name = $from.node(depth).type.name;
    if (name === "taskItem" && itemDepth < 0) itemDepth = depth;
    if (name === "taskList" || name === "taskItem") inList = true;
  }
  if (!inList) return false;
  const line = readSingleTaskLine(text);
  if (!line) return false;
  const inline = parseMarkdown(line.text, editor.schema).firstChild;
  if (!inline || !inline.isTextblock) return false;
  const tr = editor.state.tr.replaceSelection(new Slice(inline.content, 0, 0));
  if (itemDepth > 0) {
    const itemPos = tr.mapping.map($from.before(itemDepth));
    const item = tr.doc.nodeAt(itemPos);
    if (item?.type.name === "taskItem") tr.setNodeMarkup(itemPos, undefined, { ...item.attrs, checked: line.checked });
  }
  editor.view.dispatch(tr.scrollIntoView());
  return true;
}

function sliceMarkdown(slice: Slice, view: EditorView): string {
  const schema = view.state.schema;
  try {
    const content = slice.content.firstChild?.isInline ? schema.nodes.paragraph.create(null, slice.content) : slice.content;
    return serializeMarkdown(schema.topNodeType.create(null, content as PMNode));
  } catch {
    return slice.content.textBetween(0, slice.content.size, "\n\n");
  }
}

/** What the paste and drop handling reads from the editor's current properties. */
export interface ClipboardSources {
  mode: ClipboardMode;
  addFile?: AddFile;
  noteLinks?: NoteLinkLabelSources;
}

/** The document position a drop points at, when the view can tell. */
function dropPosition(view: EditorView, event: DragEvent): number | undefined {
  try {
    return view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos;
  } catch {
    return undefined;
  }
}

export function clipboardPluginSpec(getEditor: () => Editor | null, getSources: () => ClipboardSources): EditorPluginSpec {
  const getMode = () => getSources().mode;
  return {
    props: {
      handlePaste: (view, event) => {
        const editor = getEditor();
        const data = event.clipboardData;
        if (!editor || !data || !editor.isEditable) return false;
        const { mode, addFile, noteLinks } = getSources();
        const files = Array.from(data.files ?? []);
        if (files.length > 0 && addFile) {
          event.stopPropagation();
          insertFiles(editor, files, addFile);
          return true;
        }
        if (files.length === 0 && Array.from(data.types ?? []).length === 0) {
          // Nothing readable: a bare image, which the web view would insert under a
          // page-local address that dies with the page, or text in a form the web view
          // does not hand over. The clipboard is read instead: images are stored as
          // attachments, text goes through the usual paste handling.
          event.stopPropagation();
          void readBareClipboard()
            .then(({ images, html, text }) => {
              if (editor.isDestroyed) return;
              if (images.length > 0) return insertFiles(editor, images, addFile);
              if (!html && !text) return;
              // Handled again as a paste that carries the text.
              const clipboardData = new DataTransfer();
              if (text) clipboardData.setData("text/plain", text);
              if (html) clipboardData.setData("text/html", html);
              const again = new ClipboardEvent("paste", { clipboardData });
              if (html) view.pasteHTML(html, again);
              else view.pasteText(text, again);
            })
            .catch(() => undefined);
          return true;
        }
        const plainText = data.getData("text/plain") ?? "";
        const html = data.getData("text/html") ?? "";
        const inCodeBlock = view.state.selection.$from.parent.type.spec.code === true;
        const image = readPastedImage(plainText, inCodeBlock);
        if (image) {
          event.stopPropagation();
          insertPastedImage(editor, image, addFile);
          return true;
        }
        if (pasteNoteLink(editor, plainText, noteLinks)) {
          event.stopPropagation();
          return true;
        }
        if (resolvePasteMode({ preferredMode: "auto", plainText, html, inCodeBlock }) !== "markdown") return false;
        event.stopPropagation();
        if (mode === "pennovaPortable" && tryHandleSingleTaskItemPaste(editor, plainText)) return true;
        const markdown = normalizeMarkdownClipboardText(plainText, mode);
        if (!markdown) return true;
        view.dispatch(view.state.tr.replaceSelection(markdownSlice(markdown, view)).scrollIntoView());
        return true;
      },
      handleDrop: (view, event, _slice, moved) => {
        const editor = getEditor();
        const data = event.dataTransfer;
        if (!editor || !data || moved || !editor.isEditable) return false;
        const { addFile } = getSources();
        const { files, folders } = readDroppedFiles(data);
        const message = folderDropMessage(folders);
        if (message) toast.error(message);
        if (files.length > 0 || folders > 0) {
          event.stopPropagation();
          // Files go where they were dropped, never in place of selected text.
          insertFiles(editor, files, addFile, dropPosition(view, event));
          return true;
        }
        const image = readPastedImage(readDroppedAddress(data), view.state.selection.$from.parent.type.spec.code === true);
        if (!image) return false;
        event.stopPropagation();
        insertPastedImage(editor, image, addFile);
        return true;
      },
      clipboardTextSerializer: (slice, view) => {
        const config = getClipboardModeConfig(getMode());
        if (config.portable) return toPortablePlainText(slice, view.state.schema);
        return config.markdown.transformCopiedText ? sliceMarkdown(slice, view) : slice.content.textBetween(0, slice.content.size, "\n\n");
      },
      transformCopied: (slice, view) =>
        getClipboardModeConfig(getMode()).portable ? transformCopiedSlice(slice, view.state.schema) : slice,
    },
  };
}
