// The editor's link-preview fetcher as the application binds it: the host's native
// fetcher inside the desktop host, a record made from the address everywhere else.
// It never rejects, so a card always ends up fetched.
import { isDesktopShell } from "@/lib/bridge";
import { fetchNativeLinkMetadata } from "@/lib/link-metadata";
import { nowIso } from "@/lib/time";
import type { LinkMetadata } from "../format/attributes";

function hostWithoutWww(url: string): string | undefined {
  try {
    const host = new URL(url).hostname;
    return host ? host.replace(/^www\./i, "") : undefined;
  } catch {
    return undefined;
  }
}

export function buildFallbackLinkMetadata(url: string): LinkMetadata {
  const host = hostWithoutWww(url);
  const record: LinkMetadata = {
    url,
    title: host ?? url,
    fetchedAt: nowIso(),
  };
  if (host) record.siteName = host;
  return record;
}

export async function fetchLinkMetadata(url: string): Promise<LinkMetadata> {
  const trimmed = url.trim();
  if (!/^https?:\/\//i.test(trimmed) || !isDesktopShell()) return buildFallbackLinkMetadata(trimmed);
  try {
    return await fetchNativeLinkMetadata(trimmed);
  } catch (error) {
    console.warn("Link preview failed", error);
    return buildFallbackLinkMetadata(trimmed);
  }
}
