// Video embeds in the editor: the player frame on the privacy-enhanced host, the link
// actions (back to a link or a card), the address popover, and the paste rule that
// turns a pasted video address standing alone in its block into an embed.
import type { Node as PmNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";
import { NodeViewWrapper, ReactNodeViewRenderer, type ReactNodeViewProps } from "@tiptap/react";
import { useEffect, useState } from "react";
import { displayHost } from "../format/attributes";
import { pageOrigin, YoutubeNode } from "../format/schema";
import { isVideoAddress, videoEmbedUrl } from "../format/video-url";
import type { LinkNodeViewOptions } from "./link-card-view";
import {
  canonicalYoutubeUrl,
  copyTextToClipboard,
  insertLinkCard,
  isHttpUrl,
  normalizeLinkHref,
  openLink,
  replaceWithLinkParagraph,
} from "./link-helpers";
import { NodeLinkActions } from "./node-link-actions";

export const VIDEO_TITLE = "YouTube";
export const VIDEO_FRAME_PERMISSIONS =
  "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share";

/** The player address of an embed node, or the empty text when its `src` is no video address. */
export function playerAddress(src: unknown, start: unknown): string {
  const startSeconds = typeof start === "number" && Number.isFinite(start) ? start : 0;
  return videoEmbedUrl(typeof src === "string" ? src : null, pageOrigin(), startSeconds) ?? "";
}

function YoutubeNodeView(props: ReactNodeViewProps) {
  const { node, editor, getPos, extension } = props;
  const options = (extension.options as LinkNodeViewOptions).getOptions();
  const src = typeof node.attrs.src === "string" ? node.attrs.src : "";
  const canonical = canonicalYoutubeUrl(src);
  const frameSrc = playerAddress(node.attrs.src, node.attrs.start);
  const editable = editor.isEditable;
  const [editing, setEditing] = useState(false);
  const [titleText, setTitleText] = useState(VIDEO_TITLE);
  const [urlText, setUrlText] = useState(canonical);
  const [refusal, setRefusal] = useState<string | null>(null);

  useEffect(() => {
    setTitleText(VIDEO_TITLE);
    setUrlText(canonical);
  }, [canonical]);

  const range = () => {
    const pos = getPos();
    return typeof pos === "number" ? { from: pos, to: pos + node.nodeSize } : null;
  };
  const remove = () => {
    const r = range();
    if (r) editor.chain().focus().deleteRange(r).run();
  };
  const asLink = (text: string) => {
    const r = range();
    if (r) replaceWithLinkParagraph(editor, r, canonical, text);
  };
  const save = () => {
    const address = normalizeLinkHref(urlText);
    if (!address) return;
    const r = range();
    if (!r) return;
    setRefusal(null);
    if (isVideoAddress(address)) {
      editor.view.dispatch(editor.state.tr.setNodeAttribute(r.from, "src", address));
    } else if (isHttpUrl(address)) {
      // Not a video: it stays in the note as a link instead of an empty player.
      replaceWithLinkParagraph(editor, r, address, titleText.trim() === VIDEO_TITLE ? address : titleText);
    } else {
      setRefusal("This address is not a video address.");
      return;
    }
    setEditing(false);
  };

  return (
    <NodeViewWrapper data-youtube-video="" data-drag-handle="" className="pennova-video-embed my-2">
      <NodeLinkActions
        label="Video actions"
        editable={editable}
        editing={editing}
        onDismissPopover={() => setEditing(false)}
        acceptsContextMenu={(target) => !(target instanceof HTMLIFrameElement)}
        menu={{
          editLabel: "Edit URL",
          removeLabel: "Remove video",
          onOpen: () => openLink(canonical, options.openExternalUrl),
          onCopy: () => copyTextToClipboard(canonical),
          onEdit: () => setEditing(true),
          onDisplayAsUrl: () => asLink(canonical),
          onDisplayAsTitle: () => asLink(titleText.trim() || VIDEO_TITLE),
          onDisplayAsCard: isHttpUrl(canonical)
            ? () => {
                const r = range();
                if (r)
                  insertLinkCard(editor, r, {
                    url: canonical,
                    title: VIDEO_TITLE,
                    siteName: displayHost(canonical),
                  });
              }
            : undefined,
          onRemove: remove,
        }}
        popover={{
          text: titleText,
          url: urlText,
          mobileInputZoom: options.mobileInputZoom,
          removeLabel: "Remove video",
          onTextChange: setTitleText,
          onUrlChange: (value) => {
            setRefusal(null);
            setUrlText(value);
          },
          onSave: save,
          onCancel: () => setEditing(false),
          onRemove: remove,
        }}
      >
        <div className="overflow-hidden rounded-lg border bg-card">
          <iframe
            src={frameSrc}
            title="YouTube video"
            allow={VIDEO_FRAME_PERMISSIONS}
            allowFullScreen
            loading="lazy"
            referrerPolicy="strict-origin-when-cross-origin"
            className="block aspect-video w-full border-0"
          />
        </div>
        {refusal && editing && (
          <p role="alert" className="absolute right-3 bottom-0 left-3 text-xs text-destructive">
            {refusal}
          </p>
        )}
      </NodeLinkActions>
    </NodeViewWrapper>
  );
}

/** The ranges of the final document that a transaction's steps wrote. */
function changedRanges(tr: Transaction): { from: number; to: number }[] {
  const ranges: { from: number; to: number }[] = [];
  tr.mapping.maps.forEach((map, index) => {
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      const rest = tr.mapping.slice(index + 1);
      ranges.push({ from: rest.map(newStart, -1), to: rest.map(newEnd, 1) });
    });
  });
  return ranges;
}

/** After a paste, each pasted text block (outside code) that is a video address alone becomes an embed. */
export function videoPastePlugin(isEnabled: () => boolean): Plugin {
  return new Plugin({
    key: new PluginKey("videoPaste"),
    appendTransaction(transactions, _old, state) {
      const pastes = transactions.filter((tr) => tr.getMeta("uiEvent") === "paste" && tr.docChanged);
      if (pastes.length === 0 || !isEnabled()) return null;
      const youtube = state.schema.nodes.youtube;
      if (!youtube) return null;
      const found: { pos: number; node: PmNode; src: string }[] = [];
      const seen = new Set<number>();
      for (const tr of pastes) {
        for (const { from, to } of changedRanges(tr)) {
          const low = Math.max(0, Math.min(from, state.doc.content.size));
          const high = Math.max(low, Math.min(to, state.doc.content.size));
          state.doc.nodesBetween(low, high, (node, pos, parent, index) => {
            if (!node.isTextblock) return true;
            if (node.type.spec.code || seen.has(pos)) return false;
            if (!parent || !parent.canReplaceWith(index, index + 1, youtube)) return false;
            const text = node.textContent.trim();
            if (text && isVideoAddress(text)) {
              seen.add(pos);
              found.push({ pos, node, src: text });
            }
            return false;
          });
        }
      }
      if (found.length === 0) return null;
      const tr = state.tr;
      for (const { pos, node, src } of found.sort((a, b) => b.pos - a.pos)) {
        tr.replaceWith(pos, pos + node.nodeSize, youtube.create({ src }));
      }
      return tr;
    },
  });
}

export interface VideoViewOptions extends LinkNodeViewOptions {
  addPasteHandler: boolean;
}

export const YoutubeWithView = YoutubeNode.extend<VideoViewOptions>({
  addOptions() {
    return { getOptions: () => ({}), addPasteHandler: true };
  },
  addNodeView() {
    return ReactNodeViewRenderer(YoutubeNodeView);
  },
  addProseMirrorPlugins() {
    return [videoPastePlugin(() => this.options.addPasteHandler)];
  },
});
