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

// An attachment id the device names a file after: letters, digits, "-" and "_" only, so
// that no id's file name can be another id's (no dots) or leave the folder.
const FILE_ID = /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/;
const EXTENSION = /^[a-z0-9]+$/;

/** The extension the device gives an attachment's file: from its name, letters and digits only, else "bin". */
export function attachmentPathExtension(fileName: string | null | undefined): string {
  const name = (fileName ?? "").trim();
  const dot = name.lastIndexOf(".");
  const extension =
    dot === -1
      ? ""
      : name
          .slice(dot + 1)
          .toLowerCase()
          .replace(/[^a-z0-9]/g, "");
  return extension === "" ? "bin" : extension;
}

/** Whether `path` is a file the record `id` owns: `attachments/<id>` with an extension or none. */
export function isOwnedAttachmentPath(id: string, path: unknown): path is string {
  if (!FILE_ID.test(id) || typeof path !== "string" || !isSafeAttachmentPath(path)) return false;
  const name = path.slice(ATTACHMENTS_FOLDER.length + 1);
  if (name === id) return true;
  return name.startsWith(`${id}.`) && EXTENSION.test(name.slice(id.length + 1));
}

/**
 * The one file an attachment record's bytes live in on this device, chosen here from the
 * record's id and never taken from a synced record: its stored path when that is a path
 * of its own (`attachments/<id>.<ext>`, as this and every other device writes them),
 * else `attachments/<id>.<extension of its name>`. Null for an id no file may be named
 * after. Ids are unique on the device across organisations, so no two records share a file.
 */
export function attachmentPathFor(record: { id: string; file_name?: string | null; relative_path?: string | null }): string | null {
  if (!FILE_ID.test(record.id)) return null;
  if (isOwnedAttachmentPath(record.id, record.relative_path)) return record.relative_path;
  return `${ATTACHMENTS_FOLDER}/${record.id}.${attachmentPathExtension(record.file_name)}`;
}

/** What an attachment's block says when the service keeps no file that large. */
export const ATTACHMENT_TOO_LARGE_PREFIX = "This file is larger than the sync limit of";
export const attachmentTooLargeText = (maxBytes: number) =>
  `${ATTACHMENT_TOO_LARGE_PREFIX} ${Math.max(1, Math.floor(maxBytes / (1024 * 1024)))} MB.`;
