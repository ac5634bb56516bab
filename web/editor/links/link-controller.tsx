// The editor's link tools for links in text: the click rule (links open through
// `openLink`), the right-click menu of a link, the edit popover for web and note links
// (opened from the menu or by the link edit request of the toolbar and slash menu),
// and the "Display as" conversions.
import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { type MouseEvent as ReactMouseEvent, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { DropdownMenu, DropdownMenuTrigger } from "@/ui/dropdown-menu";
import { displayHost } from "../format/attributes";
import { noteLinkUrl } from "../note-text";
import { LinkActionsMenu } from "./link-actions-menu";
import { LinkEditPopover, type LinkType } from "./link-edit-popover";
import {
  copyTextToClipboard,
  findLinkRange,
  type InternalNoteLinkHandlers,
  insertLinkCard,
  insertVideoEmbed,
  isHttpUrl,
  isVideoLinkUrl,
  LINK_EDIT_REQUEST_EVENT,
  type LinkEditRequestDetail,
  type LinkOpenMode,
  type LinkRange,
  normalizeLinkHref,
  type NoteSuggestion,
  openLink,
  placeFloatingPanel,
  readNoteLinkTarget,
  useOutsideDismiss,
} from "./link-helpers";

export interface LinkEditSession {
  href: string;
  text: string;
  range: LinkRange;
  x: number;
  anchorTop: number;
  anchorBottom: number;
  mode: "menu" | "edit";
}

export interface LinkControllerProps {
  editor: Editor | null;
  className?: string;
  openExternalUrl?: (url: string) => void;
  internalNoteLinkHandlers?: InternalNoteLinkHandlers;
  mobileInputZoom?: boolean;
  /** Read-only editors only open links; they have no link menu or popover. */
  readOnly?: boolean;
}

const MENU_SIZE = { width: 300, height: 320 };
const MAX_SUGGESTIONS = 20;

function linkMarkHref(editor: Editor): string {
  const href = editor.getAttributes("link").href;
  return typeof href === "string" ? href : "";
}

/** Replaces a range's text, selects the new text and links it (or leaves it unlinked without an address). */
function replaceLinkText(editor: Editor, range: LinkRange, text: string, href: string): void {
  const linkType = editor.schema.marks.link;
  if (!linkType) return;
  const tr = editor.state.tr;
  if (text === "") {
    tr.delete(range.from, range.to);
  } else {
    tr.insertText(text, range.from, range.to);
    const end = range.from + text.length;
    tr.removeMark(range.from, end, linkType);
    if (href) tr.addMark(range.from, end, linkType.create({ href }));
    tr.setSelection(TextSelection.create(tr.doc, range.from, end));
  }
  editor.view.dispatch(tr);
  editor.view.focus();
}

function removeLinkMark(editor: Editor, range: LinkRange): void {
  editor.chain().focus().setTextSelection(range).unsetMark("link", { extendEmptyMarkRange: false }).run();
}

export function LinkController({
  editor,
  className,
  openExternalUrl,
  internalNoteLinkHandlers,
  mobileInputZoom,
  readOnly = false,
}: LinkControllerProps) {
  const [session, setSession] = useState<LinkEditSession | null>(null);
  const [linkType, setLinkType] = useState<LinkType>("link");
  const [titleText, setTitleText] = useState("");
  const [urlText, setUrlText] = useState("");
  const [query, setQuery] = useState("");
  const [suggestions, setSuggestions] = useState<NoteSuggestion[]>([]);
  const [popoverSize, setPopoverSize] = useState({ width: 340, height: 40 });
  const editRequested = useRef(false);
  const popoverRef = useRef<HTMLDivElement>(null);
  const handlers = useRef({ openExternalUrl, internalNoteLinkHandlers });
  handlers.current = { openExternalUrl, internalNoteLinkHandlers };

  const close = useCallback(() => {
    setSession(null);
    setSuggestions([]);
  }, []);

  const openSession = useCallback((next: LinkEditSession, type: LinkType) => {
    setSession(next);
    setLinkType(type);
    setTitleText(next.text);
    setUrlText(next.href);
    setQuery("");
    setSuggestions([]);
  }, []);

  // Link clicks, right clicks and edit requests inside the editor.
  useEffect(() => {
    if (!editor) return;
    const dom = editor.view.dom;
    const linkElementAt = (target: EventTarget | null): HTMLAnchorElement | null => {
      const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
      const link = element?.closest("a[href]");
      return link instanceof HTMLAnchorElement && dom.contains(link) ? link : null;
    };
    const onClick = (event: MouseEvent) => {
      if (event.button !== 0) return;
      const link = linkElementAt(event.target);
      const href = link?.getAttribute("href") ?? "";
      if (!link || !href) return;
      event.preventDefault();
      event.stopPropagation();
      const mode: LinkOpenMode = event.shiftKey ? "new-window" : event.metaKey || event.ctrlKey ? "new-tab" : "current";
      openLink(href, handlers.current.openExternalUrl, handlers.current.internalNoteLinkHandlers, mode);
    };
    const onContextMenu = (event: MouseEvent) => {
      if (readOnly || !editor.isEditable) return;
      const link = linkElementAt(event.target);
      const href = link?.getAttribute("href") ?? "";
      if (!link || !href) return;
      const atPointer = editor.view.posAtCoords({
        left: event.clientX,
        top: event.clientY,
      });
      let range = atPointer ? findLinkRange(editor, atPointer.pos, href) : null;
      if (!range) {
        try {
          range = findLinkRange(editor, editor.view.posAtDOM(link, 0), href);
        } catch {
          range = null;
        }
      }
      if (!range) return;
      event.preventDefault();
      event.stopPropagation();
      const box = link.getBoundingClientRect();
      const text = editor.state.doc.textBetween(range.from, range.to, "");
      openSession(
        {
          href,
          text,
          range,
          x: event.clientX,
          anchorTop: box.top,
          anchorBottom: box.bottom,
          mode: "menu",
        },
        readNoteLinkTarget(href) ? "note" : "link",
      );
    };
    const onEditRequest = (event: Event) => {
      const detail = (event as CustomEvent<LinkEditRequestDetail>).detail;
      if (readOnly || !editor.isEditable || !detail?.range) return;
      const { from, to } = detail.range;
      const size = editor.state.doc.content.size;
      if (from < 0 || to > size || from > to) return;
      const href = linkMarkHref(editor);
      const text = editor.state.doc.textBetween(from, to, "") || "Link";
      openSession(
        {
          href,
          text,
          range: { from, to },
          x: detail.x,
          anchorTop: detail.anchorTop,
          anchorBottom: detail.anchorBottom,
          mode: "edit",
        },
        detail.defaultType ?? (readNoteLinkTarget(href) ? "note" : "link"),
      );
    };
    dom.addEventListener("click", onClick, true);
    dom.addEventListener("contextmenu", onContextMenu, true);
    dom.addEventListener(LINK_EDIT_REQUEST_EVENT, onEditRequest);
    return () => {
      dom.removeEventListener("click", onClick, true);
      dom.removeEventListener("contextmenu", onContextMenu, true);
      dom.removeEventListener(LINK_EDIT_REQUEST_EVENT, onEditRequest);
    };
  }, [editor, openSession, readOnly]);

  const editing = session?.mode === "edit";
  useOutsideDismiss({ enabled: editing, ref: popoverRef, onDismiss: close });

  // The popover is measured once drawn, and again when its suggestion list changes.
  useLayoutEffect(() => {
    if (!editing) return;
    const measure = () => {
      const box = popoverRef.current?.getBoundingClientRect();
      if (box && box.width > 0)
        setPopoverSize({
          width: Math.ceil(box.width),
          height: Math.ceil(box.height),
        });
    };
    if (typeof requestAnimationFrame !== "function") return measure();
    const id = requestAnimationFrame(measure);
    return () => cancelAnimationFrame(id);
  }, [editing, suggestions.length]);

  // Note search: the first results of the trimmed query; late answers are dropped.
  useEffect(() => {
    const search = internalNoteLinkHandlers?.searchNotes;
    const trimmed = query.trim();
    if (!editing || !search || !trimmed) {
      setSuggestions([]);
      return;
    }
    let current = true;
    Promise.resolve()
      .then(() => search(trimmed))
      .then(
        (results) => current && setSuggestions((results ?? []).slice(0, MAX_SUGGESTIONS)),
        () => current && setSuggestions([]),
      );
    return () => {
      current = false;
    };
  }, [editing, query, internalNoteLinkHandlers]);

  // A note address fills the search with the note's title.
  useEffect(() => {
    if (!editing || !session) return;
    const target = readNoteLinkTarget(urlText);
    if (!target) {
      setQuery("");
      return;
    }
    setQuery(session.text !== session.href ? session.text : "");
    const resolve = internalNoteLinkHandlers?.resolveNoteTitle;
    if (!resolve) return;
    let current = true;
    Promise.resolve()
      .then(() => resolve(target.noteId))
      .then(
        (title) => {
          if (current && typeof title === "string" && title.trim()) setQuery(title.trim());
        },
        () => {},
      );
    return () => {
      current = false;
    };
  }, [editing, session, urlText, internalNoteLinkHandlers]);

  if (!editor || !session) return null;

  const isNote = readNoteLinkTarget(session.href) !== null;
  const act = (action: () => void) => () => {
    action();
    close();
  };
  const open = (mode: LinkOpenMode) =>
    act(() => openLink(session.href, handlers.current.openExternalUrl, handlers.current.internalNoteLinkHandlers, mode));
  const place = placeFloatingPanel({
    point: { x: session.x, y: session.anchorBottom },
    anchorRect: { top: session.anchorTop, bottom: session.anchorBottom },
    gap: 8,
    size: session.mode === "menu" ? MENU_SIZE : popoverSize,
  }) ?? { left: session.x, top: session.anchorBottom };

  if (session.mode === "menu") {
    return (
      <DropdownMenu
        open
        onOpenChange={(next) => {
          if (next) return;
          if (editRequested.current) {
            editRequested.current = false;
            return;
          }
          close();
        }}
      >
        <DropdownMenuTrigger
          nativeButton={false}
          render={
            <span
              aria-hidden="true"
              data-menu-anchor=""
              style={{
                position: "fixed",
                left: place.left,
                top: place.top,
                width: 1,
                height: 1,
                pointerEvents: "none",
              }}
            />
          }
        />
        <LinkActionsMenu
          align="start"
          side="bottom"
          className={className ? `w-52 ${className}` : "w-52"}
          openLabel={isNote ? "Open note" : "Open in new tab"}
          copyLabel={isNote ? "Copy note link" : "Copy URL"}
          onOpen={open("current")}
          onOpenInNewTab={isNote ? open("new-tab") : undefined}
          onOpenInNewWindow={isNote ? open("new-window") : undefined}
          onCopy={act(() => copyTextToClipboard(session.href))}
          onEditMouseDown={() => {
            editRequested.current = true;
          }}
          onEdit={() => {
            editRequested.current = true;
            setSession({ ...session, mode: "edit" });
          }}
          onDisplayAsUrl={act(() => replaceLinkText(editor, session.range, session.href, session.href))}
          onDisplayAsTitle={act(() =>
            replaceLinkText(
              editor,
              session.range,
              session.text && session.text !== session.href ? session.text : displayHost(session.href),
              session.href,
            ),
          )}
          onDisplayAsCard={
            isHttpUrl(session.href)
              ? act(() =>
                  insertLinkCard(editor, session.range, {
                    url: session.href,
                    title: session.text || session.href,
                    siteName: displayHost(session.href),
                  }),
                )
              : undefined
          }
          onDisplayAsVideo={isVideoLinkUrl(session.href) ? act(() => insertVideoEmbed(editor, session.range, session.href)) : undefined}
          onRemove={act(() => removeLinkMark(editor, session.range))}
        />
      </DropdownMenu>
    );
  }

  const save = () => {
    replaceLinkText(editor, session.range, titleText, titleText ? normalizeLinkHref(urlText) : "");
    close();
  };
  return createPortal(
    <div
      ref={popoverRef}
      data-link-controller-popover=""
      style={{
        position: "fixed",
        left: place.left,
        top: place.top,
        zIndex: 50,
      }}
      onMouseDown={(event: ReactMouseEvent) => event.stopPropagation()}
    >
      <LinkEditPopover
        className={className}
        text={titleText}
        url={urlText}
        noteQuery={query}
        mobileInputZoom={mobileInputZoom}
        defaultType={linkType}
        noteLinkSuggestions={suggestions}
        onTextChange={setTitleText}
        onUrlChange={setUrlText}
        onNoteQueryChange={setQuery}
        onSelectNoteLink={(note) => {
          setUrlText(noteLinkUrl({ noteId: note.id }));
          const title = note.title || "Untitled note";
          setQuery(title);
          if (titleText.trim() === "" || titleText.trim() === "Link") setTitleText(title);
        }}
        onSave={save}
        onCancel={close}
        onRemove={() => {
          removeLinkMark(editor, session.range);
          close();
        }}
      />
    </div>,
    document.body,
  );
}
