// Addresses of video embeds: which texts are video addresses and the player (embed)
// address built from one.

export const VIDEO_ADDRESS_PATTERN =
  /^(?:https?:\/\/)?(?:www\.|m\.|music\.)?(?:youtube\.com|youtu\.be|youtube-nocookie\.com)\/(?:\w+\?v=|embed\/|v\/)?[\w-]+\S*$/;

const PRIVACY_HOST = "https://www.youtube-nocookie.com";

export function isVideoAddress(text: string): boolean {
  return VIDEO_ADDRESS_PATTERN.test(text);
}

/** The player address of a video address, or null when the text is no video address. */
export function videoEmbedUrl(src: string | null | undefined, origin: string, start = 0): string | null {
  if (!src || !isVideoAddress(src)) return null;
  if (src.includes("/embed/")) return src;
  if (/^(?:https?:\/\/)?(?:www\.|m\.|music\.)?youtu\.be\//.test(src)) {
    const id = src.slice(src.lastIndexOf("/") + 1).split("?")[0];
    return id ? `${PRIVACY_HOST}/embed/${id}` : null;
  }
  const match = /(v=|list=|shorts\/)([\w-]+)/.exec(src);
  if (!match) return null;
  const params = ["modestbranding=1", `origin=${origin}`];
  if (start) params.push(`start=${start}`);
  params.push("rel=1");
  if (match[1] === "list=") return `${PRIVACY_HOST}/embed/videoseries?list=${match[2]}&${params.join("&")}`;
  return `${PRIVACY_HOST}/embed/${match[2]}?${params.join("&")}`;
}
