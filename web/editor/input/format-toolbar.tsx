// The floating format toolbar above a text selection.
import type { Editor } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";
import {
  BoldIcon,
  ChevronDownIcon,
  ChevronRightIcon,
  CodeIcon,
  HighlighterIcon,
  ItalicIcon,
  LinkIcon,
  ListCollapseIcon,
  type LucideIcon,
  StrikethroughIcon,
  HashIcon,
} from "lucide-react";
import { type MouseEvent as ReactMouseEvent, type ReactNode, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { BlockIcon } from "@/ui/block-icon";
import { Button } from "@/ui/button";
import { cn } from "@/ui/utils";
import { getCaretHeadingLink, getCursorHeadingSection, setHeadingCollapsible } from "../heading-sections";
import { noteLinkUrl } from "../note-text";
import { placeFloatingPanel } from "./floating-panel";
import { dispatchLinkEditRequest } from "./slash-commands";

export interface ToolbarNoteLinkHandlers {
  getCurrentNoteLinkTarget?: () => { noteId: string } | null;
}

export interface FloatingFormatToolbarProps {
  editor: Editor | null;
  internalNoteLinkHandlers?: ToolbarNoteLinkHandlers;
}

export const TOOLBAR_WIDTH = 520;
export const TOOLBAR_HEIGHT = 44;
const NO_TOOLBAR_NODES = new Set(["codeBlock", "fileAttachment", "image", "notice"]);

export interface ToolbarButton {
  title: string;
  icon: ReactNode;
  run: (editor: Editor) => void;
  active: (editor: Editor) => boolean;
}

const icon = (Drawing: LucideIcon) => <Drawing />;
const block = (id: string) => <BlockIcon id={id} />;

/** The toolbar's formatting buttons, in their order. */
export const FORMAT_BUTTONS: ToolbarButton[] = [
  { title: "Bold", icon: icon(BoldIcon), run: (e) => e.chain().focus().toggleBold().run(), active: (e) => e.isActive("bold") },
  { title: "Italic", icon: icon(ItalicIcon), run: (e) => e.chain().focus().toggleItalic().run(), active: (e) => e.isActive("italic") },
  {
    title: "Strikethrough",
    icon: icon(StrikethroughIcon),
    run: (e) => e.chain().focus().toggleStrike().run(),
    active: (e) => e.isActive("strike"),
  },
  { title: "Inline Code", icon: icon(CodeIcon), run: (e) => e.chain().focus().toggleCode().run(), active: (e) => e.isActive("code") },
  {
    title: "Highlight",
    icon: icon(HighlighterIcon),
    run: (e) => e.chain().focus().toggleMark("highlight").run(),
    active: (e) => e.isActive("highlight"),
  },
  ...([1, 2, 3] as const).map((level) => ({
    title: `Heading ${level}`,
    icon: block(`heading-${level}`),
    run: (e: Editor) => e.chain().focus().toggleHeading({ level }).run(),
    active: (e: Editor) => e.isActive("heading", { level }),
  })),
  {
    title: "Bullet List",
    icon: block("bullet-list"),
    run: (e) => e.chain().focus().toggleBulletList().run(),
    active: (e) => e.isActive("bulletList"),
  },
  {
    title: "Numbered List",
    icon: block("ordered-list"),
    run: (e) => e.chain().focus().toggleOrderedList().run(),
    active: (e) => e.isActive("orderedList"),
  },
  {
    title: "Checkbox List",
    icon: block("task-list"),
    run: (e) => e.chain().focus().toggleTaskList().run(),
    active: (e) => e.isActive("taskList"),
  },
  {
    title: "Blockquote",
    icon: block("blockquote"),
    run: (e) => e.chain().focus().toggleBlockquote().run(),
    active: (e) => e.isActive("blockquote"),
  },
  {
    title: "Code Block",
    icon: block("code-block"),
    run: (e) => e.chain().focus().toggleCodeBlock().run(),
    active: (e) => e.isActive("codeBlock"),
  },
  {
    title: "Add Link",
    icon: icon(LinkIcon),
    run: (e) => {
      const { from, to } = e.state.selection;
      dispatchLinkEditRequest(e, { from, to }, "link", to);
    },
    active: (e) => e.isActive("link"),
  },
];

/** Whether the toolbar belongs on screen for the editor's current state. */
export function shouldShowToolbar(editor: Editor): boolean {
  const { selection } = editor.state;
  if (!editor.isFocused || !editor.isEditable || selection.empty) return false;
  if (selection instanceof NodeSelection && NO_TOOLBAR_NODES.has(selection.node.type.name)) return false;
  return true;
}

function selectionBox(): { x: number; top: number } | null {
  const selection = typeof window !== "undefined" ? window.getSelection() : null;
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (typeof range.getBoundingClientRect !== "function") return null;
  const box = range.getBoundingClientRect();
  if (box.width === 0 && box.height === 0) return null;
  return { x: box.left + box.width / 2, top: box.top };
}

const frame = (callback: () => void) => {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(callback);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(callback, 0);
  return () => clearTimeout(id);
};

export function FloatingFormatToolbar({ editor, internalNoteLinkHandlers }: FloatingFormatToolbarProps) {
  const [, setVersion] = useState(0);
  const [anchor, setAnchor] = useState<{ x: number; top: number } | null>(null);
  const handlersRef = useRef(internalNoteLinkHandlers);
  handlersRef.current = internalNoteLinkHandlers;

  useEffect(() => {
    if (!editor) return;
    const refresh = () => setVersion((count) => count + 1);
    editor.on("transaction", refresh);
    editor.on("focus", refresh);
    editor.on("blur", refresh);
    return () => {
      editor.off("transaction", refresh);
      editor.off("focus", refresh);
      editor.off("blur", refresh);
    };
  }, [editor]);

  const shown = editor !== null && !editor.isDestroyed && shouldShowToolbar(editor);
  const selectionKey = editor && !editor.isDestroyed ? `${editor.state.selection.from}:${editor.state.selection.to}` : "";

  useEffect(() => {
    if (!shown) return;
    const measure = () => {
      const box = selectionBox();
      if (box) setAnchor(box);
    };
    const cancel = frame(measure);
    window.addEventListener("scroll", measure, true);
    window.addEventListener("resize", measure);
    document.addEventListener("selectionchange", measure);
    return () => {
      cancel();
      window.removeEventListener("scroll", measure, true);
      window.removeEventListener("resize", measure);
      document.removeEventListener("selectionchange", measure);
    };
  }, [shown, selectionKey]);

  if (!editor || editor.isDestroyed || !anchor || typeof document === "undefined") return null;
  const position = placeFloatingPanel({
    point: { x: anchor.x - TOOLBAR_WIDTH / 2, y: anchor.top - TOOLBAR_HEIGHT - 1 },
    size: { width: TOOLBAR_WIDTH, height: TOOLBAR_HEIGHT },
    padding: 8,
  });
  if (!position) return null;

  const headingLink = shown ? getCaretHeadingLink(editor) : null;
  const section = shown ? getCursorHeadingSection(editor) : null;
  const button = (key: string, title: string, content: ReactNode, active: boolean, onClick: () => void) => (
    <Button
      key={key}
      size="icon-sm"
      variant={active ? "secondary" : "ghost"}
      title={title}
      aria-label={title}
      aria-pressed={active}
      className="text-muted-foreground"
      onClick={onClick}
    >
      {content}
    </Button>
  );

  return createPortal(
    <div
      data-markdown-editor-floating="true"
      role="toolbar"
      aria-label="Format"
      aria-hidden={!shown}
      inert={!shown}
      style={{ left: position.left, top: position.top }}
      className={cn(
        "fixed z-[60] flex max-w-[calc(100vw-2rem)] items-center gap-0.5 overflow-hidden rounded-lg border bg-popover p-1 text-popover-foreground shadow-md",
        !shown && "pointer-events-none invisible opacity-0",
      )}
      onMouseDown={(event: ReactMouseEvent) => {
        if (!(event.target instanceof Element && event.target.closest("input, textarea"))) event.preventDefault();
      }}
    >
      {FORMAT_BUTTONS.map((entry) => button(entry.title, entry.title, entry.icon, shown && entry.active(editor), () => entry.run(editor)))}
      {headingLink &&
        button("copy-heading-link", "Copy Heading Link", <HashIcon />, false, () => {
          const target = handlersRef.current?.getCurrentNoteLinkTarget?.();
          if (!target) return;
          const url = noteLinkUrl({ noteId: target.noteId, headingId: headingLink.headingId });
          void navigator.clipboard?.writeText(url).catch(() => undefined);
        })}
      {section &&
        (section.isCollapsible
          ? button(
              "collapse",
              section.isCollapsed ? "Expand Section" : "Collapse Section",
              section.isCollapsed ? <ChevronRightIcon /> : <ChevronDownIcon />,
              section.isCollapsed,
              () => setHeadingCollapsible(editor, true, !section.isCollapsed),
            )
          : button("enable-collapse", "Enable Section Collapse", <ListCollapseIcon />, false, () =>
              setHeadingCollapsible(editor, true, false),
            ))}
    </div>,
    document.body,
  );
}
