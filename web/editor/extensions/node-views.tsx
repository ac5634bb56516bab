// Views of the blocks with behaviour of their own: images (resizable), file attachments
// (resolved through the attachment store) and notices.
import { NodeViewContent, NodeViewWrapper, ReactNodeViewRenderer, type ReactNodeViewProps } from "@tiptap/react";
import { Lightbulb } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { FileAttachmentCard, ImageView } from "../attachments";
import { ElementActionsMenu } from "../element-actions-menu";
import { type FileAttachment, isPersistableAttachment, normalizeFileAttachment } from "../format/attributes";
import { FileAttachmentNode, ImageNode, NoticeNode } from "../format/schema";
import { canRetryUpload, retryUpload } from "../input/paste-files";
import type { AttachmentHandlers } from "./index";

/**
 * Deletes exactly the node's range and focuses the editor. A node that is no longer where
 * its view was (or no longer there at all) is looked up; when it cannot be found nothing
 * is deleted, never the selection in its place.
 */
function deleteNode(props: ReactNodeViewProps): void {
  const { editor, node } = props;
  let pos = props.getPos();
  if (typeof pos !== "number" || editor.state.doc.nodeAt(pos) !== node) {
    pos = undefined;
    editor.state.doc.descendants((child, at) => {
      if (pos !== undefined) return false;
      if (child === node) pos = at;
      return pos === undefined;
    });
  }
  if (typeof pos === "number") editor.view.dispatch(editor.state.tr.delete(pos, pos + node.nodeSize));
  editor.view.focus();
}

function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

function ImageNodeView(props: ReactNodeViewProps) {
  const { node, editor, updateAttributes } = props;
  return (
    <NodeViewWrapper className="my-2" data-drag-handle="">
      <ImageView
        src={node.attrs.src ?? undefined}
        alt={node.attrs.alt ?? ""}
        width={finite(node.attrs.width)}
        height={finite(node.attrs.height)}
        onRemove={editor.isEditable ? () => deleteNode(props) : undefined}
        onResizeCommit={editor.isEditable ? (width, height) => updateAttributes({ width, height }) : undefined}
      />
    </NodeViewWrapper>
  );
}

export const ImageWithView = ImageNode.extend({
  addNodeView() {
    return ReactNodeViewRenderer(ImageNodeView);
  },
});

interface FileAttachmentViewOptions {
  getHandlers: () => AttachmentHandlers;
  isReadOnly: () => boolean;
}

function FileAttachmentNodeView(props: ReactNodeViewProps) {
  const { node, updateAttributes, extension } = props;
  const options = extension.options as FileAttachmentViewOptions;
  const attrs = normalizeFileAttachment(node.attrs);
  const [resolved, setResolved] = useState<{ id: string; attachment: FileAttachment | null; failed: boolean } | null>(null);
  const resolvedId = useRef<string | null>(null);

  useEffect(() => {
    const resolver = options.getHandlers().resolveFileAttachment;
    if (!attrs.id || !isPersistableAttachment(attrs) || !resolver || resolvedId.current === attrs.id) return;
    resolvedId.current = attrs.id;
    let alive = true;
    const id = attrs.id;
    Promise.resolve()
      .then(() => resolver(id, attrs))
      .then(
        (result) => alive && setResolved({ id, attachment: result ?? null, failed: !result }),
        (error) => {
          console.warn("Failed to resolve file attachment", id, error);
          if (alive) setResolved({ id, attachment: null, failed: true });
        },
      );
    return () => {
      alive = false;
    };
    // Resolution runs once per id.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- resolution runs once per attachment id, whatever else of its attributes changes
  }, [attrs.id]);

  const current = resolved && resolved.id === attrs.id ? resolved : null;
  // What the card shows: the node's attributes overlaid by the resolved ones. A failed
  // resolution stays in the view; it never changes the node (nor so the note's text).
  const shown: FileAttachment = {
    ...attrs,
    ...(current?.attachment ?? {}),
    status:
      attrs.status === "uploading" || attrs.status === "error"
        ? attrs.status
        : current?.failed
          ? "error"
          : (current?.attachment?.status ?? attrs.status),
    error: attrs.error ?? (current?.failed ? "Missing attachment" : current?.attachment?.error),
  };
  const readOnly = options.isReadOnly() || !props.editor.isEditable;
  const handlers = options.getHandlers();

  return (
    <NodeViewWrapper className="my-2" data-drag-handle="">
      <FileAttachmentCard
        attachment={shown}
        onOpen={handlers.openFileAttachment && attrs.id ? () => handlers.openFileAttachment?.(attrs.id) : undefined}
        onDownload={handlers.downloadFileAttachment && attrs.id ? () => handlers.downloadFileAttachment?.(attrs.id) : undefined}
        onRename={
          !readOnly && handlers.renameFileAttachment
            ? async (name) => {
                try {
                  const result = await handlers.renameFileAttachment?.(attrs.id, name);
                  const next = normalizeFileAttachment(result ?? { ...shown, name });
                  updateAttributes({
                    name: next.name ?? null,
                    type: next.type ?? null,
                    size: next.size ?? null,
                    width: next.width ?? null,
                    height: next.height ?? null,
                    src: next.src ?? null,
                  });
                } catch (error) {
                  console.warn("Failed to rename file attachment", error);
                }
              }
            : undefined
        }
        onRemove={
          readOnly
            ? undefined
            : async () => {
                if (attrs.id && isPersistableAttachment({ id: attrs.id }) && handlers.removeFileAttachment) {
                  try {
                    await handlers.removeFileAttachment(attrs.id);
                  } catch (error) {
                    console.warn("Failed to remove file attachment", error);
                  }
                }
                deleteNode(props);
              }
        }
        onResizeImage={readOnly ? undefined : (width, height) => updateAttributes({ width, height })}
        onRetry={
          !readOnly && attrs.status === "error" && canRetryUpload(props.editor, attrs.id)
            ? () => void retryUpload(props.editor, attrs.id)
            : undefined
        }
      />
    </NodeViewWrapper>
  );
}

export const FileAttachmentWithView = FileAttachmentNode.extend<FileAttachmentViewOptions>({
  addOptions() {
    return { getHandlers: () => ({}), isReadOnly: () => false };
  },
  addNodeView() {
    return ReactNodeViewRenderer(FileAttachmentNodeView);
  },
});

function NoticeNodeView(props: ReactNodeViewProps) {
  const editable = props.editor.isEditable;
  return (
    <NodeViewWrapper className="group/notice relative my-2 flex gap-2 rounded-lg bg-muted px-3 py-2" data-type="notice">
      <span aria-hidden="true" contentEditable={false} className="mt-2 text-amber-500 select-none">
        <Lightbulb className="size-4" />
      </span>
      <NodeViewContent className="min-w-0 flex-1" />
      {editable && (
        <div contentEditable={false} className="absolute top-1 right-1 opacity-0 group-hover/notice:opacity-100">
          <ElementActionsMenu label="Notice actions" items={[{ label: "Remove", destructive: true, onSelect: () => deleteNode(props) }]} />
        </div>
      )}
    </NodeViewWrapper>
  );
}

export const NoticeWithView = NoticeNode.extend({
  addNodeView() {
    return ReactNodeViewRenderer(NoticeNodeView);
  },
});
