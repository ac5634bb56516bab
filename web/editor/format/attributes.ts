// Normal forms of the application's block attributes. The same rules apply when a
// directive is read, before a block is drawn and before it is written back to text.

export interface LinkMetadata {
  url: string;
  title?: string | null;
  description?: string | null;
  siteName?: string | null;
  image?: string | null;
  fetchedAt?: string | null;
}

export type FileAttachmentStatus = "uploading" | "ready" | "error";

export interface FileAttachment {
  id: string;
  name?: string;
  type?: string;
  size?: number;
  width?: number;
  height?: number;
  src?: string;
  status?: FileAttachmentStatus;
  error?: string;
  /** Why sync does not carry the file to other devices (shown on the block; the file still works here). */
  syncError?: string;
}

export const PENDING_ATTACHMENT_PREFIX = "pending:";

/** A trimmed text, or undefined when the value is not a text or trims to nothing. */
export function cleanText(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

/** A finite number of at least 0 (numbers or numeric texts), rounded half up; else undefined. */
export function cleanSize(value: unknown): number | undefined {
  let n: number;
  if (typeof value === "number") n = value;
  else if (typeof value === "string" && value.trim() !== "") n = Number(value.trim());
  else return undefined;
  if (!Number.isFinite(n) || n < 0) return undefined;
  return Math.floor(n + 0.5);
}

/** The host name of an address without a leading "www."; the text itself when it is no URL. */
export function displayHost(url: string): string {
  try {
    const host = new URL(url).hostname;
    if (!host) return url;
    return host.replace(/^www\./i, "");
  } catch {
    return url;
  }
}

export function normalizeLinkMetadata(input: Partial<LinkMetadata> | null | undefined): LinkMetadata {
  const source = input ?? {};
  const url = typeof source.url === "string" ? source.url.trim() : "";
  const result: LinkMetadata = { url };
  const title = cleanText(source.title);
  const description = cleanText(source.description);
  const siteName = cleanText(source.siteName) ?? (url ? displayHost(url) : undefined);
  const image = cleanText(source.image);
  const fetchedAt = cleanText(source.fetchedAt);
  if (title !== undefined) result.title = title;
  if (description !== undefined) result.description = description;
  if (siteName !== undefined && siteName !== "") result.siteName = siteName;
  if (image !== undefined) result.image = image;
  if (fetchedAt !== undefined) result.fetchedAt = fetchedAt;
  return result;
}

/** Link-card attributes of a node: only texts are taken, then the normal form. */
export function readLinkCardAttrs(attrs: Record<string, unknown>): LinkMetadata {
  const pick = (key: string) => (typeof attrs[key] === "string" ? (attrs[key] as string) : undefined);
  return normalizeLinkMetadata({
    url: pick("url") ?? "",
    title: pick("title"),
    description: pick("description"),
    siteName: pick("siteName"),
    image: pick("image"),
    fetchedAt: pick("fetchedAt"),
  });
}

const statuses: readonly FileAttachmentStatus[] = ["uploading", "ready", "error"];

export function normalizeFileAttachment(input: Partial<Record<keyof FileAttachment, unknown>> | null | undefined): FileAttachment {
  const source = input ?? {};
  const result: FileAttachment = { id: typeof source.id === "string" ? source.id.trim() : "" };
  for (const key of ["name", "type", "src", "error"] as const) {
    const value = cleanText(source[key]);
    if (value !== undefined) result[key] = value;
  }
  for (const key of ["size", "width", "height"] as const) {
    const value = cleanSize(source[key]);
    if (value !== undefined) result[key] = value;
  }
  if (typeof source.status === "string" && (statuses as readonly string[]).includes(source.status)) {
    result.status = source.status as FileAttachmentStatus;
  }
  return result;
}

/** Whether an attachment block stands for a file the store holds (not an upload in progress or failed). */
export function isPersistableAttachment(attachment: FileAttachment): boolean {
  return (
    attachment.id !== "" &&
    !attachment.id.startsWith(PENDING_ATTACHMENT_PREFIX) &&
    attachment.status !== "uploading" &&
    attachment.status !== "error"
  );
}
