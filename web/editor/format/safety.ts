// Which addresses a note may carry into the page. Note text arrives from sync and from
// paste, so it is treated as untrusted.

// Link targets: common schemes, anything starting with a non-letter (note links, anchors,
// relative paths), or a scheme-less word that is not followed by a colon.
const SAFE_LINK_HREF = /^(?:(?:https?|ftps?|mailto|tel|callto|sms|cid|xmpp):|[^a-z]|[a-z0-9+.-]+(?:[^a-z0-9+.\-/:]|$))/i;

// Image sources the page may load: web addresses, small raster data images, attachments.
const SAFE_IMAGE_SRC = /^(?:https?:\/\/|data:image\/(?:gif|png|jpeg|webp);|asset:\/\/localhost\/)/i;

export function isSafeLinkHref(href: string): boolean {
  // eslint-disable-next-line no-control-regex
  const cleaned = href.replace(/[\u0000-\u0020\u007f-\u009f]/g, "");
  return SAFE_LINK_HREF.test(cleaned);
}

export function isSafeImageSrc(src: string | null | undefined): boolean {
  return typeof src === "string" && SAFE_IMAGE_SRC.test(src.trim());
}
