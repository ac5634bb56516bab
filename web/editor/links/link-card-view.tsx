// Link preview cards: the drawn card (title, site and image of a page, one link to it)
// and the editor's node view around it, which fetches the page's metadata when the
// card has never been fetched, and offers the link actions and the edit popover.
import type { Editor } from "@tiptap/core";
import { NodeViewWrapper, ReactNodeViewRenderer, type ReactNodeViewProps } from "@tiptap/react";
import { ExternalLink, TriangleAlert } from "lucide-react";
import { type ReactNode, useEffect, useRef, useState } from "react";
import { cn } from "@/ui/utils";
import { nowIso } from "@/lib/time";
import { displayHost, type LinkMetadata, normalizeLinkMetadata, readLinkCardAttrs } from "../format/attributes";
import { LinkCardNode } from "../format/schema";
import {
  canonicalYoutubeUrl,
  copyTextToClipboard,
  insertVideoEmbed,
  isHttpUrl,
  isVideoLinkUrl,
  normalizeLinkHref,
  openLink,
  replaceWithLinkParagraph,
} from "./link-helpers";
import { NodeLinkActions } from "./node-link-actions";

export interface LinkNodeOptions {
  fetchLinkMetadata?: (url: string) => Promise<LinkMetadata>;
  openExternalUrl?: (url: string) => void;
  mobileInputZoom?: boolean;
}

/** The editor's current options (its handlers change while it lives). */
export interface LinkNodeViewOptions {
  getOptions: () => LinkNodeOptions;
}

export interface LinkPreviewCardProps {
  metadata: LinkMetadata;
  className?: string;
  children?: ReactNode;
  /** A failed fetch's text, shown on the card until the next fetch. */
  failure?: string | null;
  fetching?: boolean;
}

/** The card as drawn: only http and https addresses become a link or load an image. */
export function LinkPreviewCard({ metadata, className, children, failure, fetching }: LinkPreviewCardProps) {
  const card = normalizeLinkMetadata(metadata);
  const siteLine = card.siteName ?? displayHost(card.url);
  const titleLine = card.title ?? siteLine;
  const image = card.image && isHttpUrl(card.image) ? card.image : undefined;
  const linked = isHttpUrl(card.url);
  const body = (
    <>
      <span className="flex h-[3.75rem] w-16 shrink-0 overflow-hidden rounded-md bg-muted">
        {image && (
          <img src={image} alt="" loading="lazy" referrerPolicy="no-referrer" className="size-full object-cover" draggable={false} />
        )}
      </span>
      <span className="flex min-w-0 flex-1 flex-col justify-center gap-0.5">
        <span data-card-title="" className="truncate text-sm font-medium text-foreground">
          {titleLine}
        </span>
        {card.description && (
          <span data-card-description="" hidden>
            {card.description}
          </span>
        )}
        <span data-card-site="" className="truncate text-[11px] text-muted-foreground">
          {fetching ? `${siteLine} · Loading preview…` : siteLine}
        </span>
        {failure && (
          <span role="status" className="flex items-center gap-1 truncate text-[11px] text-destructive">
            <TriangleAlert className="size-3 shrink-0" />
            <span className="truncate">Preview failed: {failure}</span>
          </span>
        )}
      </span>
      <ExternalLink aria-hidden="true" className="size-4 shrink-0 self-center text-muted-foreground" />
    </>
  );
  const frame =
    "my-2 flex items-stretch gap-3 rounded-lg border bg-card p-1.5 pr-3 select-none no-underline transition-colors hover:bg-accent/40";
  return (
    <div className={cn("relative", className)} data-link-preview-card="">
      {linked ? (
        <a href={card.url} target="_blank" rel="noopener noreferrer" referrerPolicy="no-referrer" draggable={false} className={frame}>
          {body}
        </a>
      ) : (
        <div className={frame} data-card-unlinked="">
          {body}
        </div>
      )}
      {children}
    </div>
  );
}

/** The six attributes of a card, all at once (absent values clear). */
function cardAttributes(card: LinkMetadata) {
  const normal = normalizeLinkMetadata(card);
  return {
    url: normal.url,
    title: normal.title ?? null,
    description: normal.description ?? null,
    siteName: normal.siteName ?? null,
    image: normal.image ?? null,
    fetchedAt: normal.fetchedAt ?? null,
  };
}

/**
 * Writes a fetch's result into the card it was started for, only while that card still
 * holds the fetched address (an edit or another fetch in between wins). Answers
 * whether the write happened.
 */
function writeFetched(editor: Editor, getPos: () => number | undefined, fetchedUrl: string, card: LinkMetadata): boolean {
  if (editor.isDestroyed) return false;
  const pos = getPos();
  if (typeof pos !== "number") return false;
  const node = editor.state.doc.nodeAt(pos);
  if (!node || node.type.name !== "linkCard" || readLinkCardAttrs(node.attrs).url !== fetchedUrl) return false;
  const tr = editor.state.tr.setNodeMarkup(pos, undefined, cardAttributes(card));
  tr.setMeta("addToHistory", false);
  editor.view.dispatch(tr);
  return true;
}

/** Overlays a fetched record on the snapshot: keys the record carries win (null clears). */
export function mergeFetchedMetadata(snapshot: LinkMetadata, record: LinkMetadata): LinkMetadata {
  const merged: LinkMetadata = { ...snapshot };
  for (const key of ["title", "description", "siteName", "image"] as const) {
    if (key in record) merged[key] = record[key] ?? undefined;
  }
  if (merged.image && !isHttpUrl(merged.image)) delete merged.image;
  const url = typeof record.url === "string" ? record.url.trim() : "";
  merged.url = url && isHttpUrl(url) ? url : snapshot.url;
  merged.fetchedAt = record.fetchedAt != null && record.fetchedAt !== "" ? record.fetchedAt : nowIso();
  return normalizeLinkMetadata(merged);
}

function errorText(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return text.trim() || "The page could not be loaded.";
}

function LinkCardNodeView(props: ReactNodeViewProps) {
  const { node, editor, getPos, extension } = props;
  const options = (extension.options as LinkNodeViewOptions).getOptions();
  const card = readLinkCardAttrs(node.attrs);
  const editable = editor.isEditable;
  const fetcher = editable ? options.fetchLinkMetadata : undefined;

  const fetchingRef = useRef(false);
  const [fetching, setFetching] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const fallbackTitle = card.title ?? card.siteName ?? card.url;
  const [titleText, setTitleText] = useState(fallbackTitle);
  const [urlText, setUrlText] = useState(card.url);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  // The popover's fields follow the node.
  useEffect(() => {
    setTitleText(fallbackTitle);
    setUrlText(card.url);
  }, [card.url, card.title, card.siteName, fallbackTitle]);

  const runFetch = () => {
    if (!fetcher || !card.url || fetchingRef.current) return;
    fetchingRef.current = true;
    setFetching(true);
    setFailure(null);
    const snapshot = card;
    const fetchedUrl = card.url;
    void Promise.resolve()
      .then(() => fetcher(fetchedUrl))
      .then(
        (record) => {
          writeFetched(editor, getPos, fetchedUrl, mergeFetchedMetadata(snapshot, record ?? { url: fetchedUrl }));
        },
        (error: unknown) => {
          console.warn("Link preview failed", fetchedUrl, error);
          // Stamped so it is not retried by itself; the reason shows on the card.
          if (
            writeFetched(editor, getPos, fetchedUrl, {
              ...snapshot,
              fetchedAt: nowIso(),
            }) &&
            alive.current
          ) {
            setFailure(errorText(error));
          }
        },
      )
      .finally(() => {
        fetchingRef.current = false;
        if (alive.current) setFetching(false);
      });
  };

  // A card that was never fetched fetches once it is drawn.
  useEffect(() => {
    if (!card.fetchedAt && card.url && fetcher) runFetch();
  });

  const range = () => {
    const pos = getPos();
    return typeof pos === "number" ? { from: pos, to: pos + node.nodeSize } : null;
  };
  const remove = () => {
    const r = range();
    if (r) editor.chain().focus().deleteRange(r).run();
  };
  const displayAsLink = (text: string) => {
    const r = range();
    if (r) replaceWithLinkParagraph(editor, r, canonicalYoutubeUrl(card.url), text);
  };
  const save = () => {
    const address = normalizeLinkHref(urlText);
    if (!address) return;
    const pos = getPos();
    if (typeof pos !== "number") return;
    setFailure(null);
    editor.view.dispatch(
      editor.state.tr.setNodeMarkup(
        pos,
        undefined,
        cardAttributes({
          url: address,
          title: titleText.trim() || address,
          siteName: displayHost(address),
        }),
      ),
    );
    setEditing(false);
  };

  return (
    <NodeViewWrapper data-type="link-card" data-drag-handle="" className="pennova-link-card">
      <NodeLinkActions
        label="Link card actions"
        editable={editable}
        editing={editing}
        onDismissPopover={() => setEditing(false)}
        menu={{
          editLabel: "Edit URL",
          removeLabel: "Remove card",
          onOpen: () => openLink(card.url, options.openExternalUrl),
          onCopy: () => copyTextToClipboard(card.url),
          onEdit: () => setEditing(true),
          onDisplayAsUrl: () => displayAsLink(card.url),
          onDisplayAsTitle: () => displayAsLink(card.title ?? card.siteName ?? card.url),
          onDisplayAsCard: () => {},
          onDisplayAsVideo: isVideoLinkUrl(card.url)
            ? () => {
                const r = range();
                if (r) insertVideoEmbed(editor, r, card.url);
              }
            : undefined,
          onRefreshMetadata: runFetch,
          onRemove: remove,
        }}
        popover={{
          text: titleText,
          url: urlText,
          mobileInputZoom: options.mobileInputZoom,
          removeLabel: "Remove card",
          onTextChange: setTitleText,
          onUrlChange: setUrlText,
          onSave: save,
          onCancel: () => setEditing(false),
          onRemove: remove,
        }}
      >
        <LinkPreviewCard metadata={card} failure={failure} fetching={fetching} />
      </NodeLinkActions>
    </NodeViewWrapper>
  );
}

export const LinkCardWithView = LinkCardNode.extend<LinkNodeViewOptions>({
  addOptions() {
    return { getOptions: () => ({}) };
  },
  addNodeView() {
    return ReactNodeViewRenderer(LinkCardNodeView);
  },
});
