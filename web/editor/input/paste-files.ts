// Pasted files and image addresses: files become attachment blocks that upload through the
// store; an image address becomes an image, and a page-local image (blob: or data: URL,
// gone on reload or megabytes of text in the note) is uploaded as an attachment instead.
import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { isSafeImageSrc, PENDING_ATTACHMENT_PREFIX, type FileAttachment } from "../format";
import { newId } from "@/lib/ids";

export const UPLOAD_FAILED = "Upload failed";
const MAX_ERROR_LENGTH = 120;

export type PastedImage = { kind: "address"; src: string } | { kind: "upload"; src: string };

const IMAGE_ADDRESS = /^https?:\/\/\S+\.(?:png|jpe?g|gif|webp|svg)(?:\?\S*)?$/i;

/**
 * What a pasted text stands for as an image: one web address of an image file, or a
 * page-local image to upload. Anything else (several words, a bare file name, text in code)
 * is text.
 */
export function readPastedImage(text: string, inCode: boolean): PastedImage | null {
  const trimmed = text.trim();
  if (inCode || !trimmed || /\s/.test(trimmed)) return null;
  if (/^blob:/i.test(trimmed)) return { kind: "upload", src: trimmed };
  if (/^data:image\//i.test(trimmed)) return isSafeImageSrc(trimmed) ? { kind: "upload", src: trimmed } : null;
  return IMAGE_ADDRESS.test(trimmed) ? { kind: "address", src: trimmed } : null;
}

export function uploadErrorText(error: unknown): string {
  const message = (error instanceof Error ? error.message : typeof error === "string" ? error : "").trim();
  if (!message) return UPLOAD_FAILED;
  return message.length > MAX_ERROR_LENGTH ? `${message.slice(0, MAX_ERROR_LENGTH - 3)}...` : message;
}

function pendingId(): string {
  return PENDING_ATTACHMENT_PREFIX + newId("upload");
}

function updateAttachment(editor: Editor, id: string, attrs: Record<string, unknown>): void {
  if (editor.isDestroyed) return;
  let found: number | null = null;
  editor.state.doc.descendants((node, pos) => {
    if (found !== null) return false;
    if (node.type.name === "fileAttachment" && node.attrs.id === id) found = pos;
    return found === null;
  });
  if (found === null) return;
  const node = editor.state.doc.nodeAt(found)!;
  editor.view.dispatch(editor.state.tr.setNodeMarkup(found, undefined, { ...node.attrs, ...attrs }));
}

export type AddFile = (file: File) => Promise<FileAttachment | null> | FileAttachment | null;

/** The files of blocks whose upload failed, by block id, so that "Retry" can send them again. */
const failedUploads = new WeakMap<Editor, Map<string, { file: File; addFile: AddFile }>>();

async function upload(editor: Editor, id: string, file: File, addFile: AddFile): Promise<void> {
  let failure: string | null = null;
  try {
    const stored = await addFile(file);
    if (stored?.id) updateAttachment(editor, id, { ...stored, status: "ready", error: null });
    else failure = UPLOAD_FAILED;
  } catch (error) {
    failure = uploadErrorText(error);
  }
  if (failure === null) {
    failedUploads.get(editor)?.delete(id);
    return;
  }
  let failed = failedUploads.get(editor);
  if (!failed) failedUploads.set(editor, (failed = new Map()));
  failed.set(id, { file, addFile });
  updateAttachment(editor, id, { status: "error", error: failure });
}

/**
 * Inserts an uploading attachment block for a file and follows its upload. The block goes
 * in after the selection, never in place of it: a failed upload then leaves everything
 * but its own block as it was.
 */
export async function insertFileAttachment(editor: Editor, file: File, addFile: AddFile): Promise<void> {
  const id = pendingId();
  const node = { type: "fileAttachment", attrs: { id, name: file.name, type: file.type, size: file.size, status: "uploading" } };
  // A selected block (the previous file of the same paste) is kept too: the new one goes after it.
  const inserted = editor.chain().insertContentAt(editor.state.selection.to, node).run();
  if (!inserted) return;
  await upload(editor, id, file, addFile);
}

/** Whether the failed block `id` can be sent again (its file is still at hand). */
export function canRetryUpload(editor: Editor, id: string): boolean {
  return failedUploads.get(editor)?.has(id) ?? false;
}

/** Sends the file of the failed block `id` again; the block shows the upload and its result. */
export async function retryUpload(editor: Editor, id: string): Promise<void> {
  const failed = failedUploads.get(editor)?.get(id);
  if (!failed) return;
  updateAttachment(editor, id, { status: "uploading", error: null });
  await upload(editor, id, failed.file, failed.addFile);
}

const EXTENSIONS: Record<string, string> = { "image/png": "png", "image/jpeg": "jpg", "image/gif": "gif", "image/webp": "webp" };

/** The file behind a page-local image address, or null when it cannot be read. */
export async function fetchLocalImage(src: string): Promise<File | null> {
  try {
    const response = await fetch(src);
    const blob = await response.blob();
    if (!blob.type.startsWith("image/") || !(blob.type in EXTENSIONS)) return null;
    return new File([blob], `Pasted image.${EXTENSIONS[blob.type]}`, { type: blob.type });
  } catch {
    return null;
  }
}

/**
 * Inserts what an image address stands for: a web image as an image, a page-local one
 * (blob: or data:) uploaded as an attachment; without a store a page-local image is dropped.
 */
export function insertPastedImage(editor: Editor, image: PastedImage, addFile: AddFile | undefined): void {
  if (image.kind === "address") {
    editor
      .chain()
      .insertContent({ type: "image", attrs: { src: image.src } })
      .run();
    return;
  }
  if (!addFile) return;
  void fetchLocalImage(image.src).then((file) => {
    if (file && !editor.isDestroyed) return insertFileAttachment(editor, file, addFile);
  });
}

/**
 * Inserts every file after the selection (or at `at`, where files were dropped), each
 * uploading on its own; nothing without a store.
 */
export function insertFiles(editor: Editor, files: readonly File[], addFile: AddFile | undefined, at?: number): void {
  if (!addFile || files.length === 0) return;
  if (at !== undefined) {
    const { doc } = editor.state;
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.near(doc.resolve(Math.max(0, Math.min(at, doc.content.size))))));
  }
  for (const file of files) void insertFileAttachment(editor, file, addFile);
}

export const FOLDERS_NOT_SUPPORTED = "Folders are not supported.";
export const FOLDER_UPLOAD_NOT_SUPPORTED = "Folder uploads are not supported.";

/** The files of a drop and how many folders it held (folders are skipped). */
export function readDroppedFiles(data: DataTransfer): { files: File[]; folders: number } {
  const items = Array.from(data.items ?? []);
  if (items.length === 0) return { files: Array.from(data.files ?? []), folders: 0 };
  const files: File[] = [];
  let folders = 0;
  for (const item of items) {
    if (item.kind !== "file") continue;
    if (item.webkitGetAsEntry?.()?.isDirectory) {
      folders++;
      continue;
    }
    const file = item.getAsFile();
    if (file) files.push(file);
  }
  return { files, folders };
}

/** The message for skipped folders of a drop, or null when there were none. */
export function folderDropMessage(folders: number): string | null {
  if (folders === 0) return null;
  return folders > 1 ? FOLDERS_NOT_SUPPORTED : FOLDER_UPLOAD_NOT_SUPPORTED;
}

/** The address a drop carries: the first entry of its URI list, else its plain text. */
export function readDroppedAddress(data: DataTransfer): string {
  const uris = (data.getData("text/uri-list") ?? "")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith("#"));
  return uris.length === 1 ? uris[0] : uris.length > 1 ? uris.join("\n") : (data.getData("text/plain") ?? "");
}

/**
 * What the system clipboard holds when a paste reached the page with no data: its images
 * as files, else its HTML and plain text. The web view shows a paste of a bare image (a
 * screenshot, an image copied from another program) to the page with no data at all and
 * would insert it as a page-local address; the clipboard itself still offers the image.
 * Some programs offer text only in forms the web view does not hand to the page (X's
 * plain string targets), so text is read here too.
 * Must be called while the paste event is handled.
 */
export async function readBareClipboard(): Promise<{ images: File[]; html: string; text: string }> {
  const found = { images: [] as File[], html: "", text: "" };
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (!clipboard?.read) return found;
  for (const item of await clipboard.read()) {
    const type = item.types.find((entry) => entry in EXTENSIONS);
    if (type) {
      const blob = await item.getType(type);
      found.images.push(new File([blob], `Pasted image.${EXTENSIONS[type]}`, { type }));
      continue;
    }
    if (!found.html && item.types.includes("text/html")) found.html = await (await item.getType("text/html")).text();
    if (!found.text && item.types.includes("text/plain")) found.text = await (await item.getType("text/plain")).text();
  }
  return found;
}
