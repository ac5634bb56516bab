// The one shape an attachment's stored path may have: `attachments/<name>`,
// directly in the attachments folder of the data folder. Records arrive by
// sync from other devices, so a path is checked before any file is read,
// written, removed, opened or uploaded through it.
export const ATTACHMENTS_FOLDER = "attachments";

export function isSafeAttachmentPath(path: unknown): path is string {
  if (typeof path !== "string") return false;
  const match = /^attachments\/([^/\\]+)$/.exec(path);
  if (!match) return false;
  const name = match[1]!;
  // No hidden names ("." and ".." included) and no control characters.
  return !name.startsWith(".") && ![...name].some((c) => c.charCodeAt(0) < 0x20 || c.charCodeAt(0) === 0x7f);
}

/** What an attachment's block says when the service keeps no file that large. */
export const ATTACHMENT_TOO_LARGE_PREFIX = "This file is larger than the sync limit of";
export const attachmentTooLargeText = (maxBytes: number) =>
  `${ATTACHMENT_TOO_LARGE_PREFIX} ${Math.max(1, Math.floor(maxBytes / (1024 * 1024)))} MB.`;
