// Link helpers shared by the link controller, link cards, video embeds, the toolbar
// and the slash menu: opening, address normalisation, video-link recognition, the
// conversions between links, cards and embeds, floating placement and dismissal.
import type { Editor } from "@tiptap/core";
import { displayHost, type LinkMetadata } from "../format/attributes";
import { type NoteLinkTarget, parseNoteLink } from "../note-text";

// Floating placement and outside dismissal are shared with the toolbar and menus.
export { placeFloatingPanel, useOutsideDismiss } from "../input/floating-panel";

export type LinkOpenMode = "current" | "new-tab" | "new-window";

export interface InternalNoteLinkHandlers {
  searchNotes?: (query: string) => Promise<NoteSuggestion[]> | NoteSuggestion[];
  resolveNoteTitle?: (noteId: string) => Promise<string | null | undefined> | string | null | undefined;
  /** The label of a link to a note (with its heading), for pasted note links. */
  resolveNoteLinkLabel?: (target: NoteLinkTarget) => Promise<string | null | undefined> | string | null | undefined;
  openNoteLink?: (target: NoteLinkTarget, mode: LinkOpenMode) => void;
  /** The note being edited (the toolbar's "copy link to this heading"). */
  getCurrentNoteLinkTarget?: () => { noteId: string } | null;
}

export interface NoteSuggestion {
  id: string;
  title: string;
}

export interface LinkRange {
  from: number;
  to: number;
}

/** The bubbling event the toolbar and slash menu send to open the link popover. */
export const LINK_EDIT_REQUEST_EVENT = "markdown-link-edit-requested";

export interface LinkEditRequestDetail {
  x: number;
  anchorTop: number;
  anchorBottom: number;
  range: LinkRange;
  defaultType?: "link" | "note";
}

/** Host names of video links, in lower case: short-link, main web and privacy-enhanced hosts. */
const VIDEO_LINK_HOSTS = new Set([
  "youtu.be",
  "www.youtu.be",
  "youtube.com",
  "www.youtube.com",
  "m.youtube.com",
  "youtube-nocookie.com",
  "www.youtube-nocookie.com",
]);
const SHORT_LINK_HOSTS = new Set(["youtu.be", "www.youtu.be"]);
const WATCH_PAGE = "https://www.youtube.com/watch?v=";

/** Schemes a link may hand to the system to open; everything else is ignored. */
const EXTERNAL_SCHEMES = /^(?:https?|mailto|tel):/i;

export function isHttpUrl(text: string): boolean {
  return /^https?:\/\//i.test(text);
}

/** Whether an address may leave the application to the system's handler (http, https, mailto, tel). */
export function isOpenableExternalUrl(href: string): boolean {
  // eslint-disable-next-line no-control-regex
  const cleaned = href.replace(/[\u0000-\u0020\u007f-\u009f]/g, "");
  if (!EXTERNAL_SCHEMES.test(cleaned)) return false;
  try {
    const url = new URL(href.trim());
    return ["http:", "https:", "mailto:", "tel:"].includes(url.protocol);
  } catch {
    return false;
  }
}

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

export function isVideoLinkUrl(text: string): boolean {
  const url = parseUrl(text);
  return url !== null && VIDEO_LINK_HOSTS.has(url.hostname.toLowerCase());
}

export function readNoteLinkTarget(href: string): NoteLinkTarget | null {
  const origin = typeof window !== "undefined" && window.location ? window.location.origin : undefined;
  return parseNoteLink(href, {
    origin: origin && origin !== "null" ? origin : undefined,
  });
}

/** The watch page address of a video link (short, embed and shorts forms), else the address itself. */
export function canonicalYoutubeUrl(address: string): string {
  if (!address) return "";
  const url = parseUrl(address);
  if (!url) return address;
  const host = url.hostname.toLowerCase();
  if (!VIDEO_LINK_HOSTS.has(host)) return address;
  let id = "";
  if (SHORT_LINK_HOSTS.has(host)) {
    id = url.pathname.replace(/^\/+/, "").split("/")[0] ?? "";
  } else {
    const segments = url.pathname.replace(/^\/+/, "").split("/");
    const first = (segments[0] ?? "").toLowerCase();
    if ((first === "embed" || first === "shorts") && segments.length > 1) id = segments[1] ?? "";
  }
  return id ? WATCH_PAGE + id : address;
}

/** The address to store for a typed one: note links and web, mail and phone addresses as they are, else https. */
export function normalizeLinkHref(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return "";
  // Spaces would end the address when the note is read back, so they are encoded.
  const encoded = trimmed.replace(/\s/g, (space) => encodeURIComponent(space));
  if (readNoteLinkTarget(trimmed)) return encoded;
  if (/^(?:https?:\/\/|mailto:|tel:)/i.test(trimmed)) return encoded;
  return `https://${encoded}`;
}

/**
 * Opens a link: note links through the note handler, other addresses through the
 * host's opener or a new browsing context. Only http, https, mailto and tel addresses
 * leave the application; anything else (javascript:, file:, custom schemes) is ignored.
 */
export function openLink(
  href: string,
  openExternalUrl?: (url: string) => void,
  handlers?: InternalNoteLinkHandlers,
  mode: LinkOpenMode = "current",
): void {
  const trimmed = href.trim();
  if (!trimmed) return;
  const target = readNoteLinkTarget(trimmed);
  if (target && handlers?.openNoteLink) {
    handlers.openNoteLink(target, mode);
    return;
  }
  if (!isOpenableExternalUrl(trimmed)) return;
  if (openExternalUrl) {
    openExternalUrl(trimmed);
    return;
  }
  if (typeof window !== "undefined") window.open(trimmed, "_blank", "noopener,noreferrer");
}

/** Wraps an `openExternalUrl` so it only ever receives addresses that may leave the application. */
export function guardedOpenExternalUrl(open: (url: string) => void): (url: string) => void {
  return (url) => {
    if (isOpenableExternalUrl(url)) open(url.trim());
  };
}

export function copyTextToClipboard(text: string): void {
  if (!text) return;
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  void clipboard?.writeText(text).catch((error: unknown) => console.warn("Copy to the clipboard failed", error));
}

export function insertLinkCard(editor: Editor, range: LinkRange, metadata: LinkMetadata): void {
  const url = metadata.url;
  const attrs = {
    url,
    title: metadata.title || url,
    description: metadata.description ?? null,
    siteName: metadata.siteName || displayHost(url),
    image: metadata.image ?? null,
    fetchedAt: metadata.fetchedAt ?? null,
  };
  editor.chain().focus().insertContentAt(range, { type: "linkCard", attrs }).run();
}

export function insertVideoEmbed(editor: Editor, range: LinkRange, src: string): void {
  editor.chain().focus().insertContentAt(range, { type: "youtube", attrs: { src } }).run();
}

export function replaceWithLinkParagraph(editor: Editor, range: LinkRange, href: string, text: string): void {
  const label = text.trim() || href;
  editor
    .chain()
    .focus()
    .insertContentAt(range, {
      type: "paragraph",
      content: [
        {
          type: "text",
          text: label,
          marks: [{ type: "link", attrs: { href } }],
        },
      ],
    })
    .run();
}

/** The range of the run of link text with this `href` at a document position, or null. */
export function findLinkRange(editor: Editor, position: number, href: string): LinkRange | null {
  const { doc } = editor.state;
  if (position < 0 || position > doc.content.size) return null;
  const resolved = doc.resolve(Math.max(0, Math.min(position, doc.content.size)));
  const parent = resolved.parent;
  if (!parent.isTextblock || parent.childCount === 0) return null;
  const offset = Math.min(resolved.parentOffset, parent.content.size);
  const start = resolved.start();
  const spans: { start: number; end: number; matches: boolean }[] = [];
  let at = 0;
  parent.forEach((child) => {
    const matches = child.isText && child.marks.some((mark) => mark.type.name === "link" && mark.attrs.href === href);
    spans.push({ start: at, end: at + child.nodeSize, matches });
    at += child.nodeSize;
  });
  let index = spans.findIndex((span) => span.start <= offset && offset <= span.end);
  if (index === -1) return null;
  if (!spans[index]!.matches) {
    // At the border between two pieces, the link may sit on either side.
    if (index > 0 && spans[index - 1]!.matches) index -= 1;
    else if (offset === spans[index]!.end && spans[index + 1]?.matches) index += 1;
    else return null;
  }
  let left = index;
  while (left > 0 && spans[left - 1]!.matches) left--;
  let right = index;
  while (right < spans.length - 1 && spans[right + 1]!.matches) right++;
  return { from: start + spans[left]!.start, to: start + spans[right]!.end };
}
