import { hostCall } from "./bridge";

// The host's answer to `fetch_link_metadata`: every key present, absent
// values null; `fetchedAt` is decimal Unix seconds.
export interface NativeLinkMetadata {
  url: string;
  title: string | null;
  description: string | null;
  siteName: string | null;
  image: string | null;
  fetchedAt: string;
}

// Fetches a page's preview data in the host (off its main thread). Rejects
// with an Error carrying the host's text ("Invalid URL.", "Link preview
// response is too large.", a refused address, the client's error).
export function fetchNativeLinkMetadata(url: string): Promise<NativeLinkMetadata> {
  return hostCall<NativeLinkMetadata>("fetch_link_metadata", { url });
}
