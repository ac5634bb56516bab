// The toolbar over the code block under the pointer: format the block's code by its
// language, copy it, and change the language.
import type { Editor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { CheckIcon, CopyIcon, Code2Icon, WandSparklesIcon } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent, DropdownMenuTrigger } from "@/ui/dropdown-menu";
import { Spinner } from "@/ui/spinner";
import { cn } from "@/ui/utils";
import { EditorIconButton } from "../element-actions-menu";
import { codeBlockLanguages, formatCodeBlock, formatterParserFor } from "./code-format";

export const COPIED_MARK_MS = 1500;
const INSET = 8;

export interface CodeBlockInfo {
  pos: number;
  from: number;
  to: number;
  language: string;
  code: string;
  box: DOMRect;
}

/** A language's menu label: its id with the first letter in upper case. */
export const languageLabel = (id: string) => id.charAt(0).toUpperCase() + id.slice(1);

/** The code block starting at `pos`, read from the document and its view; null when there is none. */
export function readCodeBlockAt(editor: Editor, pos: number): CodeBlockInfo | null {
  if (editor.isDestroyed || pos < 0 || pos >= editor.state.doc.content.size) return null;
  const node = editor.state.doc.nodeAt(pos);
  if (node?.type.name !== "codeBlock") return null;
  const dom = editor.view.nodeDOM(pos);
  const box = dom instanceof Element ? dom.getBoundingClientRect() : new DOMRect();
  return {
    pos,
    from: pos + 1,
    to: pos + 1 + node.content.size,
    language: (node.attrs.language as string | null) || "plaintext",
    code: node.textContent,
    box,
  };
}

/** The position of the innermost code block around a DOM element of the editor, or null. */
export function codeBlockPosFromElement(editor: Editor, target: EventTarget | null): number | null {
  if (!(target instanceof Element) || !editor.view.dom.contains(target)) return null;
  const pre = target.closest("pre");
  if (!pre || !editor.view.dom.contains(pre)) return null;
  let pos: number;
  try {
    pos = editor.view.posAtDOM(pre.querySelector("code") ?? pre, 0);
  } catch {
    return null;
  }
  const $pos = editor.state.doc.resolve(Math.min(pos, editor.state.doc.content.size));
  for (let depth = $pos.depth; depth > 0; depth--) {
    if ($pos.node(depth).type.name === "codeBlock") return $pos.before(depth);
  }
  return null;
}

/**
 * Formats the block at `pos` by its language. The block is read again at its position
 * first, and the result replaces the block's text only when the block still holds exactly
 * the code that was formatted (edits made meanwhile win). Unparsable code stays as it is.
 */
export async function formatCodeBlockAt(editor: Editor, shown: Pick<CodeBlockInfo, "pos" | "language" | "code">): Promise<boolean> {
  const current = readCodeBlockAt(editor, shown.pos);
  const language = current?.language ?? (shown.language || "plaintext");
  const code = current?.code ?? shown.code;
  let formatted: string | null;
  try {
    formatted = await formatCodeBlock(code, language);
  } catch {
    return false;
  }
  if (!formatted || formatted === code || editor.isDestroyed) return false;
  const now = editor.state.doc.nodeAt(shown.pos);
  if (now?.type.name !== "codeBlock" || now.textContent !== code) return false;
  const from = shown.pos + 1;
  const tr = editor.state.tr.insertText(formatted, from, from + now.content.size);
  tr.setSelection(TextSelection.create(tr.doc, from + formatted.length));
  editor.view.dispatch(tr);
  return true;
}

/** Sets the language of the block at `pos` and puts the caret at the start of its text. */
export function setCodeBlockLanguage(editor: Editor, pos: number, language: string): boolean {
  const node = editor.state.doc.nodeAt(pos);
  if (node?.type.name !== "codeBlock") return false;
  const tr = editor.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, language });
  tr.setSelection(TextSelection.create(tr.doc, pos + 1));
  editor.view.dispatch(tr);
  editor.view.focus();
  return true;
}

const frame = (callback: () => void) => {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(callback);
  else setTimeout(callback, 0);
};

export function CodeBlockToolbar({ editor }: { editor: Editor }) {
  const [hovered, setHovered] = useState<CodeBlockInfo | null>(null);
  const [last, setLast] = useState<CodeBlockInfo | null>(null);
  const [overToolbar, setOverToolbar] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [formatting, setFormatting] = useState(false);
  const [copied, setCopied] = useState(false);
  const toolbarRef = useRef<HTMLDivElement>(null);
  const anchorRef = useRef<HTMLDivElement>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const formattingRef = useRef(false);

  const [surface, setSurface] = useState<Element | null>(null);
  useEffect(() => setSurface(editor.view.dom.closest("[data-editor-scroll-surface='true']")), [editor]);

  const shown = hovered ?? (overToolbar || menuOpen ? last : null);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    if (hovered) setLast(hovered);
  }, [hovered]);

  const reread = useCallback(() => {
    setHovered((block) => block && readCodeBlockAt(editor, block.pos));
    setLast((block) => block && readCodeBlockAt(editor, block.pos));
  }, [editor]);

  useEffect(() => {
    const dom = editor.view.dom;
    const inToolbar = (node: EventTarget | null) => node instanceof Node && !!toolbarRef.current?.contains(node);
    const onMove = (event: PointerEvent) => {
      const pos = codeBlockPosFromElement(editor, event.target);
      setHovered((block) => {
        if (pos === null) return null;
        const next = readCodeBlockAt(editor, pos);
        return block && next && block.pos === next.pos && block.code === next.code && block.language === next.language ? block : next;
      });
    };
    const onLeave = (event: PointerEvent) => {
      if (!inToolbar(event.relatedTarget)) setHovered(null);
    };
    const onPress = (event: PointerEvent) => {
      if (dom.contains(event.target as Node) || inToolbar(event.target)) return;
      if (event.target instanceof Element && event.target.closest("[data-code-block-language-menu='true']")) return;
      setHovered(null);
      setLast(null);
    };
    dom.addEventListener("pointermove", onMove, true);
    dom.addEventListener("pointerleave", onLeave);
    document.addEventListener("pointerdown", onPress, true);
    surface?.addEventListener("scroll", reread, { passive: true });
    window.addEventListener("scroll", reread, { passive: true });
    window.addEventListener("resize", reread);
    editor.on("update", reread);
    return () => {
      dom.removeEventListener("pointermove", onMove, true);
      dom.removeEventListener("pointerleave", onLeave);
      document.removeEventListener("pointerdown", onPress, true);
      surface?.removeEventListener("scroll", reread);
      window.removeEventListener("scroll", reread);
      window.removeEventListener("resize", reread);
      editor.off("update", reread);
    };
  }, [editor, reread, surface]);

  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const format = async () => {
    const block = shownRef.current;
    if (!block || !block.code || formattingRef.current) return;
    formattingRef.current = true;
    setFormatting(true);
    try {
      await formatCodeBlockAt(editor, block);
    } finally {
      formattingRef.current = false;
      setFormatting(false);
      reread();
    }
  };

  const copy = () => {
    const code = shownRef.current?.code;
    if (!code) return;
    void navigator.clipboard?.writeText(code).catch(() => undefined);
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MARK_MS);
  };

  const chooseLanguage = (language: string) => {
    const block = shownRef.current;
    if (!block) return;
    setCodeBlockLanguage(editor, block.pos, language);
    frame(reread);
  };

  if (!surface) return null;
  const anchorBox = anchorRef.current?.getBoundingClientRect();
  const place = shown && anchorBox ? { left: shown.box.right - anchorBox.left - INSET, top: shown.box.top - anchorBox.top + INSET } : null;

  return createPortal(
    <div ref={anchorRef} data-code-block-toolbar-anchor="true" className="relative h-0 w-full">
      {shown && place && (
        <div
          ref={toolbarRef}
          role="toolbar"
          aria-label="Code block"
          data-code-block-toolbar="true"
          style={{ left: place.left, top: place.top }}
          className="absolute z-[60] flex -translate-x-full items-center gap-1 rounded-md border bg-background/90 p-0.5 shadow-sm backdrop-blur"
          onPointerEnter={() => setOverToolbar(true)}
          onPointerLeave={(event) => {
            setOverToolbar(false);
            if (!(event.relatedTarget instanceof Node && editor.view.dom.contains(event.relatedTarget))) setHovered(null);
          }}
        >
          {formatterParserFor(shown.language) !== null && (
            <EditorIconButton label="Format code" mouseDownBehavior="prevent" disabled={formatting} onClick={() => void format()}>
              {formatting ? <Spinner className="size-3.5" /> : <WandSparklesIcon className="size-3.5" />}
            </EditorIconButton>
          )}
          <EditorIconButton label="Copy code" mouseDownBehavior="prevent" onClick={copy}>
            {copied ? <CheckIcon className="size-3.5" /> : <CopyIcon className="size-3.5" />}
          </EditorIconButton>
          <DropdownMenu open={menuOpen} onOpenChange={setMenuOpen}>
            <DropdownMenuTrigger
              render={
                <button
                  type="button"
                  aria-label="Code language"
                  title="Code language"
                  className={cn(
                    "inline-flex h-6 items-center gap-1 rounded-md px-1.5 text-xs text-muted-foreground hover:bg-accent hover:text-foreground",
                    menuOpen && "bg-accent text-foreground",
                  )}
                  onMouseDown={(event) => event.preventDefault()}
                />
              }
            >
              <Code2Icon className="size-3.5" />
              {languageLabel(shown.language)}
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end" className="max-h-72 w-40 overflow-y-auto" data-code-block-language-menu="true">
              {codeBlockLanguages.map((id) => (
                <DropdownMenuCheckboxItem key={id} checked={shown.language === id} onCheckedChange={() => chooseLanguage(id)}>
                  {languageLabel(id)}
                </DropdownMenuCheckboxItem>
              ))}
            </DropdownMenuContent>
          </DropdownMenu>
        </div>
      )}
    </div>,
    surface,
  );
}
