// The card of one file attachment and the image view with its resize handle.
import { File, FileAudio, FileImage, FileText, FileVideo, Loader2 } from "lucide-react";
import { type PointerEvent as ReactPointerEvent, useRef, useState } from "react";
import { prettyFileSize } from "@/lib/format/numbers";
import { Button } from "@/ui/button";
import { cn } from "@/ui/utils";
import { ElementActionsMenu } from "./element-actions-menu";
import type { FileAttachment } from "./format/attributes";
import { isSafeImageSrc } from "./format/safety";

export const MIN_IMAGE_WIDTH = 96;
export const MIN_IMAGE_HEIGHT = 64;
export const MIN_ASPECT_RATIO = 0.001;

export function attachmentDisplayName(attachment: Pick<FileAttachment, "name">): string {
  return attachment.name?.trim() || "Attachment";
}

export function attachmentExtension(attachment: Pick<FileAttachment, "name">): string | null {
  const name = attachmentDisplayName(attachment);
  const dot = name.lastIndexOf(".");
  if (dot === -1 || dot === name.length - 1) return null;
  return name.slice(dot + 1).toLowerCase();
}

export function attachmentTypeLabel(attachment: Pick<FileAttachment, "name" | "type">): string {
  return attachmentExtension(attachment)?.toUpperCase() || attachment.type || "File";
}

export function isImageAttachment(attachment: FileAttachment): boolean {
  return Boolean(attachment.src) && (attachment.type ?? "").startsWith("image/");
}

function AttachmentIcon({ attachment }: { attachment: FileAttachment }) {
  const type = attachment.type ?? "";
  const ext = attachmentExtension(attachment);
  const Icon = type.startsWith("image/")
    ? FileImage
    : type.startsWith("video/")
      ? FileVideo
      : type.startsWith("audio/")
        ? FileAudio
        : type === "application/pdf" || ["doc", "docx", "txt", "md", "csv"].includes(ext ?? "")
          ? FileText
          : File;
  return <Icon className="size-5 text-muted-foreground" aria-hidden="true" />;
}

/** New size of an image dragged by `travel` pixels from `startWidth`, within the limits. */
export function resizedImageSize(startWidth: number, travel: number, aspect: number, maxWidth: number) {
  const width = Math.max(MIN_IMAGE_WIDTH, Math.min(startWidth + travel, maxWidth));
  const height = Math.max(MIN_IMAGE_HEIGHT, width / Math.max(aspect, MIN_ASPECT_RATIO));
  return { width: Math.round(width), height: Math.round(height) };
}

function clickDownload(href: string, name: string) {
  const link = document.createElement("a");
  link.href = href;
  link.download = name;
  link.rel = "noopener noreferrer";
  document.body.append(link);
  link.click();
  link.remove();
}

export function imageDownloadName(src: string): string {
  try {
    const segment = new URL(src).pathname.split("/").pop() ?? "";
    return decodeURIComponent(segment) || "image";
  } catch {
    return src.slice(src.lastIndexOf("/") + 1).split("?")[0] || "image";
  }
}

export interface ImageViewProps {
  src?: string;
  alt?: string;
  className?: string;
  width?: number;
  height?: number;
  onError?: () => void;
  onRemove?: () => void;
  onResizeCommit?: (width: number, height: number) => void;
}

export function ImageView({ src, alt = "", className, width, height, onError, onRemove, onResizeCommit }: ImageViewProps) {
  const image = useRef<HTMLImageElement>(null);
  const [drag, setDrag] = useState<{ key: string; width: number; height: number } | null>(null);
  if (!src) return null;
  // Only addresses the page may load are loaded.
  const loadable = isSafeImageSrc(src);
  const key = `${src}|${width}|${height}`;
  const dragSize = drag && drag.key === key ? drag : null;
  const shownWidth = dragSize?.width ?? (width && width > 0 ? Math.round(width) : undefined);
  const shownHeight = dragSize ? undefined : height && height > 0 ? Math.round(height) : undefined;

  const startResize = (event: ReactPointerEvent) => {
    const element = image.current;
    if (!element || !onResizeCommit) return;
    const box = element.getBoundingClientRect();
    if (!box.width || !box.height) return;
    event.preventDefault();
    const surface = element.closest("[data-editor-scroll-surface='true']") ?? element.closest(".prose") ?? document.documentElement;
    const maxWidth = surface?.clientWidth || Number.POSITIVE_INFINITY;
    const aspect = element.naturalWidth && element.naturalHeight ? element.naturalWidth / element.naturalHeight : box.width / box.height;
    const startX = event.clientX;
    let last = { width: Math.round(box.width), height: Math.round(box.height) };
    const move = (moveEvent: PointerEvent) => {
      last = resizedImageSize(box.width, moveEvent.clientX - startX, aspect, maxWidth);
      setDrag({ key, ...last });
    };
    const end = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      onResizeCommit(last.width, last.height);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };

  const items = [
    { label: "Download", onSelect: () => clickDownload(src, imageDownloadName(src)), disabled: !loadable },
    ...(onRemove ? [{ label: "Remove", destructive: true, onSelect: onRemove }] : []),
  ];
  return (
    <ElementActionsMenu label="Image actions" items={items} triggerClassName="absolute right-1 top-1 bg-background/80">
      <span className="group/image relative inline-block max-w-full">
        {loadable ? (
          <img
            ref={image}
            src={src}
            alt={alt}
            className={cn("block max-w-full rounded-md", className)}
            style={{ width: shownWidth, height: shownHeight }}
            onError={onError}
            draggable={false}
          />
        ) : (
          <span className="block rounded-md border px-3 py-2 text-sm text-muted-foreground">{alt || "Image"}</span>
        )}
        {onResizeCommit && loadable && (
          <span
            role="button"
            aria-label="Resize image"
            className="absolute right-1 bottom-1 size-3 cursor-nwse-resize rounded-sm border bg-background opacity-0 group-hover/image:opacity-100"
            onPointerDown={startResize}
          />
        )}
      </span>
    </ElementActionsMenu>
  );
}

export interface FileAttachmentCardProps {
  attachment: FileAttachment;
  className?: string;
  onOpen?: () => void;
  onDownload?: () => void;
  onRename?: (name: string) => void;
  onRemove?: () => void;
  onResizeImage?: (width: number, height: number) => void;
  /** Sends a failed upload again (offered on the failed card). */
  onRetry?: () => void;
  previewImages?: boolean;
  thumbnailImages?: boolean;
}

export function FileAttachmentCard({
  attachment,
  className,
  onOpen,
  onDownload,
  onRename,
  onRemove,
  onResizeImage,
  onRetry,
  previewImages = true,
  thumbnailImages = false,
}: FileAttachmentCardProps) {
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const name = attachmentDisplayName(attachment);
  const uploading = attachment.status === "uploading";
  const failed = attachment.status === "error";
  const image = isImageAttachment(attachment) && failedSrc !== attachment.src;

  if (previewImages && image && !uploading && !failed) {
    return (
      <ImageView
        src={attachment.src}
        alt={name}
        className={className}
        width={attachment.width}
        height={attachment.height}
        onError={() => setFailedSrc(attachment.src ?? null)}
        onRemove={onRemove}
        onResizeCommit={onResizeImage}
      />
    );
  }

  const busy = uploading || failed;
  const safeSrc = attachment.src && isSafeImageSrc(attachment.src) ? attachment.src : undefined;
  const items = [
    ...(onOpen ? [{ label: "Open", onSelect: onOpen, disabled: busy }] : []),
    ...(safeSrc || onDownload
      ? [{ label: "Download", disabled: busy, onSelect: () => (safeSrc ? clickDownload(safeSrc, name) : onDownload?.()) }]
      : []),
    ...(onRename
      ? [
          {
            label: "Rename",
            disabled: busy,
            onSelect: () => {
              const answer = window.prompt("Rename attachment", name)?.trim();
              if (answer && answer !== name) onRename(answer);
            },
          },
        ]
      : []),
    ...(onRemove ? [{ label: "Remove", destructive: true, onSelect: onRemove }] : []),
  ];
  const details = [
    attachmentTypeLabel(attachment),
    ...(attachment.size !== undefined ? [prettyFileSize(attachment.size)] : []),
    ...(uploading ? ["Uploading"] : []),
  ];
  const card = (
    <div className={cn("flex items-center gap-3 rounded-lg border bg-card px-3 py-2", className)} data-testid="file-attachment-card">
      <div className="flex size-9 shrink-0 items-center justify-center rounded-md bg-muted">
        {uploading ? (
          <Loader2 className="size-4 animate-spin" aria-hidden="true" />
        ) : thumbnailImages && image ? (
          <img src={attachment.src} alt="" className="size-9 rounded-md object-cover" />
        ) : (
          <AttachmentIcon attachment={attachment} />
        )}
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium">{name}</div>
        <div className="truncate text-xs text-muted-foreground">
          {details.join(" • ")}
          {failed && <span className="text-destructive"> • {attachment.error || "Upload failed"}</span>}
          {!failed && attachment.syncError && <span className="text-destructive"> • {attachment.syncError}</span>}
        </div>
      </div>
      {failed && onRetry && (
        <Button type="button" variant="outline" size="sm" className="mr-8 shrink-0" contentEditable={false} onClick={onRetry}>
          Retry
        </Button>
      )}
    </div>
  );
  if (items.length === 0) return card;
  return (
    <ElementActionsMenu label="Attachment actions" items={items} triggerClassName="absolute right-2 top-2.5">
      {card}
    </ElementActionsMenu>
  );
}

/**
 * "Remove" for attachment blocks: the file itself is deleted only when no live note refers
 * to it any more, so undo and copies of the block in other notes keep working.
 */
export function removeWhenUnreferenced(
  remove: (id: string) => Promise<void> | void,
  isReferenced: (id: string) => Promise<boolean> | boolean,
): (id: string) => Promise<void> {
  return async (id) => {
    if (await isReferenced(id)) return;
    await remove(id);
  };
}
