// Attachment files: the bytes of a note's attachment live in `attachments/<id>.<ext>`
// under the application data folder, its record in the database. These functions
// join the two for the editor: import, resolve, open (downloading from the web
// service when the file is not on this device), rename and delete. Every path
// they touch is checked to be a plain name inside `attachments/`, since records
// also arrive by sync from other devices.
import { apiUrl } from "@/auth/backend";
import { isLoopbackHost } from "@/auth/oauth-protocol";
import { getAccessToken, renewAccessToken } from "@/auth/service-session";
import type { AttachmentHandlers } from "@/editor/extensions";
import type { FileAttachment } from "@/editor/format/attributes";
import { toAssetUrl } from "@/lib/bridge";
import { mkdir, remove, writeFile } from "@/lib/fs";
import { openPath } from "@/lib/opener";
import { appDataDir, BaseDirectory, join } from "@/lib/path";
import { serviceOriginAllowsLoopback } from "@/shell/environment";
import { noteAttachmentService, nowIso, type NoteAttachment } from "@/store";
import { getStoreKind } from "@/store/get-store";
import { queuedRefusal } from "@/store/sync-queue";
import {
  ATTACHMENT_TOO_LARGE_PREFIX,
  ATTACHMENTS_FOLDER,
  attachmentPathExtension,
  attachmentPathFor,
  isSafeAttachmentPath,
} from "./attachment-path";

export const DEFAULT_ATTACHMENT_MIME_TYPE = "application/octet-stream";
export const MAX_ATTACHMENT_NAME_LENGTH = 1024;

export const attachmentTexts = {
  unableToOpen: "Unable to open attachment file.",
  unableToResolve: "Unable to resolve remote attachment.",
  notReady: "Attachment is not ready for download.",
  downloadFailed: "Failed to download attachment bytes.",
  removeFailed: "Failed to remove attachment file",
  unsafePath: "The attachment's file path is not inside the attachments folder.",
  unsafeSource: "The attachment's download address is not a secure address.",
} as const;

/** What these functions need of the host and the network; tests pass their own. */
export interface AttachmentFileDeps {
  writeFile(relativePath: string, bytes: Uint8Array): Promise<void>;
  removeFile(relativePath: string): Promise<void>;
  absolutePath(relativePath: string): Promise<string>;
  openPath(absolutePath: string): Promise<void>;
  toAssetUrl(absolutePath: string): string;
  getAccessToken(): Promise<string>;
  renewAccessToken(): Promise<string>;
  fetch(url: string, init?: RequestInit): Promise<Response>;
  resolveUrl: string;
  /** Whether a plain http download address on a loopback host is taken (run and test builds). */
  allowLoopback: boolean;
}

export const hostAttachmentFileDeps = (): AttachmentFileDeps => ({
  async writeFile(relativePath, bytes) {
    await mkdir(ATTACHMENTS_FOLDER, { baseDir: BaseDirectory.AppData, recursive: true });
    await writeFile(relativePath, bytes, { baseDir: BaseDirectory.AppData });
  },
  removeFile: (relativePath) => remove(relativePath, { baseDir: BaseDirectory.AppData }),
  absolutePath: async (relativePath) => join(await appDataDir(), relativePath),
  openPath,
  toAssetUrl,
  getAccessToken,
  renewAccessToken,
  fetch: (url, init) => fetch(url, init),
  resolveUrl: apiUrl("apiNativeAttachmentResolve"),
  allowLoopback: serviceOriginAllowsLoopback,
});

const FORBIDDEN_NAME_CHARACTERS = /[\\/:*?"<>|]/g;
const isControl = (c: string) => c.charCodeAt(0) < 32;

export function sanitizeAttachmentFileName(name: string): string {
  const cleaned = [...name.trim()]
    .map((c) => (isControl(c) ? "-" : c))
    .join("")
    .replace(FORBIDDEN_NAME_CHARACTERS, "-")
    .replace(/\s+/g, " ")
    .replace(/^\.+|\.+$/g, "");
  const cut = [...cleaned].slice(0, MAX_ATTACHMENT_NAME_LENGTH).join("");
  return cut === "" ? "Attachment" : cut;
}

export function attachmentFileExtension(name: string): string {
  return attachmentPathExtension(sanitizeAttachmentFileName(name));
}

/** The record's own file (see `attachmentPathFor`): never a path a synced record named. */
function checkedPath(attachment: { id: string; file_name?: string | null; relative_path?: string | null }): string {
  const path = attachmentPathFor(attachment);
  if (path === null || !isSafeAttachmentPath(path)) throw new Error(attachmentTexts.unsafePath);
  return path;
}

export async function toFileAttachment(
  attachment: NoteAttachment,
  deps: AttachmentFileDeps = hostAttachmentFileDeps(),
): Promise<FileAttachment> {
  const view: FileAttachment = {
    id: attachment.id,
    name: attachment.file_name,
    type: attachment.mime_type,
    size: attachment.size_bytes,
  };
  // The address is the record's own file, whatever path the record names.
  const path = attachmentPathFor(attachment);
  if (path !== null) view.src = deps.toAssetUrl(await deps.absolutePath(path));
  return view;
}

export async function importNoteAttachment(
  input: { noteId: string; organizationId: string; file: { name: string; type?: string; size: number; bytes(): Promise<Uint8Array> } },
  deps: AttachmentFileDeps = hostAttachmentFileDeps(),
): Promise<FileAttachment> {
  const id = noteAttachmentService.newId();
  const fileName = sanitizeAttachmentFileName(input.file.name);
  const relativePath = checkedPath({ id, file_name: fileName, relative_path: null });
  const bytes = await input.file.bytes();
  const now = nowIso();
  // The file first: a record never points at bytes that were not written.
  await deps.writeFile(relativePath, bytes);
  const stored = await noteAttachmentService.insert({
    organizationId: input.organizationId,
    id,
    note_id: input.noteId,
    file_name: fileName,
    mime_type: input.file.type?.trim() || DEFAULT_ATTACHMENT_MIME_TYPE,
    size_bytes: input.file.size,
    relative_path: relativePath,
    checksum_sha256: null,
    created_at: now,
    updated_at: now,
  });
  return toFileAttachment(stored, deps);
}

export async function resolveNoteAttachment(
  attachmentId: string,
  organizationId: string,
  deps: AttachmentFileDeps = hostAttachmentFileDeps(),
): Promise<FileAttachment | null> {
  const attachment = await noteAttachmentService.get({ organizationId, attachmentId });
  if (!attachment) return null;
  const view = await toFileAttachment(attachment, deps);
  // A file the service refused for its size says so on its block. Only the
  // desktop's own database keeps a sync queue.
  const refusal = getStoreKind() === "native-local-sqlite" ? await queuedRefusal(organizationId, "note_attachment", attachmentId) : null;
  return refusal?.startsWith(ATTACHMENT_TOO_LARGE_PREFIX) ? { ...view, syncError: refusal } : view;
}

const failureText = (error: unknown, fallback: string) =>
  error instanceof Error && error.message.trim() !== "" ? error.message : fallback;

export async function openNoteAttachment(
  attachmentId: string,
  organizationId: string | null | undefined,
  deps: AttachmentFileDeps = hostAttachmentFileDeps(),
): Promise<void> {
  const attachment = await noteAttachmentService.get({ organizationId: organizationId ?? undefined, attachmentId });
  if (!attachment) return;
  const absolute = await deps.absolutePath(checkedPath(attachment));
  try {
    await deps.openPath(absolute);
    return;
  } catch (error) {
    if (!organizationId) throw new Error(failureText(error, attachmentTexts.unableToOpen), { cause: error });
  }
  await downloadRemoteAttachment({ attachment, organizationId }, deps);
  try {
    await deps.openPath(absolute);
  } catch (error) {
    throw new Error(failureText(error, attachmentTexts.unableToOpen), { cause: error });
  }
}

/** A download address the device may fetch: https, or plain http on loopback in run and test builds. */
export function isAllowedAttachmentSource(src: string, allowLoopback: boolean): boolean {
  let url: URL;
  try {
    url = new URL(src);
  } catch {
    return false;
  }
  if (url.username !== "" || url.password !== "") return false;
  if (url.protocol === "https:") return true;
  return allowLoopback && url.protocol === "http:" && isLoopbackHost(url.hostname);
}

export async function downloadRemoteAttachment(
  input: { attachment: NoteAttachment; organizationId: string },
  deps: AttachmentFileDeps = hostAttachmentFileDeps(),
): Promise<void> {
  const relativePath = checkedPath(input.attachment);
  const url = new URL(deps.resolveUrl);
  url.searchParams.set("orgId", input.organizationId);
  url.searchParams.set("attachmentId", input.attachment.id);
  url.searchParams.set("includeSrc", "true");
  const ask = (token: string) => deps.fetch(url.toString(), { headers: { authorization: `Bearer ${token}` } });
  let response = await ask(await deps.getAccessToken());
  if (response.status === 401) response = await ask(await deps.renewAccessToken());
  const body = (await response.json()) as { src?: unknown; error_description?: unknown } | null;
  if (!response.ok) {
    const description = body?.error_description;
    throw new Error(typeof description === "string" && description.trim() !== "" ? description : attachmentTexts.unableToResolve);
  }
  const src = typeof body?.src === "string" ? body.src.trim() : "";
  if (src === "") throw new Error(attachmentTexts.notReady);
  if (!isAllowedAttachmentSource(src, deps.allowLoopback)) throw new Error(attachmentTexts.unsafeSource);
  const download = await deps.fetch(src, { redirect: "error" });
  if (!download.ok) throw new Error(attachmentTexts.downloadFailed);
  await deps.writeFile(relativePath, new Uint8Array(await download.arrayBuffer()));
}

export async function renameNoteAttachment(
  attachmentId: string,
  name: string,
  organizationId: string,
  deps: AttachmentFileDeps = hostAttachmentFileDeps(),
): Promise<FileAttachment> {
  const renamed = await noteAttachmentService.rename({ organizationId, attachmentId, fileName: sanitizeAttachmentFileName(name) });
  return toFileAttachment(renamed, deps);
}

export async function deleteNoteAttachment(
  attachmentId: string,
  organizationId: string,
  deps: AttachmentFileDeps = hostAttachmentFileDeps(),
): Promise<void> {
  const attachment = await noteAttachmentService.get({ organizationId, attachmentId });
  if (!attachment) return;
  try {
    await deps.removeFile(checkedPath(attachment));
  } catch (error) {
    console.warn(attachmentTexts.removeFailed, { attachmentId, error });
  }
  await noteAttachmentService.remove({ organizationId, attachmentId });
}

export async function deleteAllNoteAttachments(
  noteId: string,
  organizationId: string,
  deps: AttachmentFileDeps = hostAttachmentFileDeps(),
): Promise<void> {
  const attachments = await noteAttachmentService.list({ organizationId, noteId });
  await Promise.all(attachments.map((attachment) => deleteNoteAttachment(attachment.id, organizationId, deps)));
}

/**
 * The editor's attachment handlers for one note. Failures of the actions the
 * person starts (open, download) go to `onError` with their message.
 */
export function noteAttachmentHandlers(
  input: { noteId: string; organizationId: string; onError?: (message: string) => void },
  deps: AttachmentFileDeps = hostAttachmentFileDeps(),
): AttachmentHandlers {
  const { noteId, organizationId } = input;
  const report = (error: unknown) => {
    const message = failureText(error, attachmentTexts.unableToOpen);
    if (input.onError) input.onError(message);
    else console.warn(message, error);
  };
  return {
    addFile: (file) =>
      importNoteAttachment(
        {
          noteId,
          organizationId,
          file: { name: file.name, type: file.type, size: file.size, bytes: async () => new Uint8Array(await file.arrayBuffer()) },
        },
        deps,
      ),
    resolveFileAttachment: (id) => resolveNoteAttachment(id, organizationId, deps),
    openFileAttachment: (id) => void openNoteAttachment(id, organizationId, deps).catch(report),
    downloadFileAttachment: (id) =>
      void noteAttachmentService
        .get({ organizationId, attachmentId: id })
        .then((attachment) => (attachment ? downloadRemoteAttachment({ attachment, organizationId }, deps) : undefined))
        .catch(report),
    renameFileAttachment: (id, name) => renameNoteAttachment(id, name, organizationId, deps),
    removeFileAttachment: (id) => deleteNoteAttachment(id, organizationId, deps),
  };
}
