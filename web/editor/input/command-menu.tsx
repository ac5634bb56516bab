// The slash menu ("/" typed in the text) and the right-click block menu. Both list the
// same block commands, filter them by what is typed after the opening, and run the
// chosen one on the typed range.
import type { Editor } from "@tiptap/core";
import {
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { createPortal } from "react-dom";
import { BlockIcon } from "@/ui/block-icon";
import { cn } from "@/ui/utils";
import { useEditorPlugin } from "./editor-plugin";
import { placeFloatingPanel, useOutsideDismiss } from "./floating-panel";
import {
  type CommandRange,
  detectSlashQuery,
  filterSlashCommands,
  getSlashCommands,
  pickActiveCommand,
  type SlashCommand,
  stepActiveCommand,
} from "./slash-commands";

export interface MenuAnchor {
  x: number;
  anchorTop: number;
  anchorBottom: number;
  range: CommandRange;
  anchorPos?: number;
}

export interface CommandMenuProps {
  editor: Editor | null;
  className?: string;
  commands?: SlashCommand[];
}

const INITIAL_SIZE = { width: 320, height: 320 };

const frame = (callback: () => void): (() => void) => {
  if (typeof requestAnimationFrame === "function") {
    const id = requestAnimationFrame(callback);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(callback, 0);
  return () => clearTimeout(id);
};

function caretBox(editor: Editor, pos: number): { x: number; top: number; bottom: number } {
  try {
    const coords = editor.view.coordsAtPos(pos);
    return { x: coords.left, top: coords.top, bottom: coords.bottom };
  } catch {
    return { x: 0, top: 0, bottom: 0 };
  }
}

const inInputField = (target: EventTarget | null) =>
  target instanceof Element && target.closest("input, textarea, [contenteditable='true']") !== null;

/** The state and key handling one menu shares with the other. */
function useCommandMenu(editor: Editor | null, commandList: SlashCommand[] | undefined) {
  const commands = useMemo(() => commandList ?? getSlashCommands(), [commandList]);
  const [anchor, setAnchor] = useState<MenuAnchor | null>(null);
  const [query, setQuery] = useState("");
  const [activeId, setActiveId] = useState<string | null>(null);
  const filtered = useMemo(() => filterSlashCommands(commands, query), [commands, query]);

  const state = useRef({ anchor, filtered, activeId });
  state.current = { anchor, filtered, activeId };

  const close = useCallback(() => {
    setAnchor(null);
    setQuery("");
    setActiveId(null);
  }, []);

  /** Applies a new query; a query that keeps no command closes the menu (nothing would show). */
  const follow = useCallback(
    (next: MenuAnchor, nextQuery: string) => {
      const kept = filterSlashCommands(commands, nextQuery);
      if (kept.length === 0) {
        close();
        return;
      }
      setAnchor(next);
      setQuery(nextQuery);
      setActiveId((current) => pickActiveCommand(kept, current));
    },
    [commands, close],
  );

  const choose = useCallback(
    (id: string | null) => {
      const current = state.current.anchor;
      const command = state.current.filtered.find((candidate) => candidate.id === id);
      close();
      if (!editor || !current || !command) return;
      // The caret goes to the end of the typed text (the command deletes it). Selecting the
      // text itself would make a note holding only "/todo" count as "all selected and
      // emptied", which the editor answers by resetting the document.
      editor.commands.setTextSelection(current.range.to);
      command.run(editor, current.range);
    },
    [editor, close],
  );

  /** The menu's keys; true when the key was taken. */
  const handleKey = useCallback(
    (event: KeyboardEvent): boolean => {
      if (!state.current.anchor || event.defaultPrevented) return false;
      const { filtered: list, activeId: active } = state.current;
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        if (list.length === 0) return false;
        event.preventDefault();
        setActiveId(stepActiveCommand(list, active, event.key === "ArrowDown" ? 1 : -1));
        return true;
      }
      if (event.key === "Enter") {
        event.preventDefault();
        if (!active || !list.some((command) => command.id === active)) close();
        else choose(active);
        return true;
      }
      return false;
    },
    [choose, close],
  );

  return { commands, anchor, setAnchor, query, filtered, activeId, setActiveId, close, follow, choose, handleKey, state };
}

type MenuModel = ReturnType<typeof useCommandMenu>;

export function SlashMenu({ editor, className, commands }: CommandMenuProps) {
  const menu = useCommandMenu(editor, commands);
  const { follow, close } = menu;
  const menuRef = useRef(menu);
  menuRef.current = menu;
  const pendingCheck = useRef<(() => void) | null>(null);

  const check = useCallback(() => {
    if (!editor || editor.isDestroyed) return;
    const found = detectSlashQuery(editor);
    if (!found) {
      close();
      return;
    }
    const box = caretBox(editor, found.range.to);
    follow({ x: box.x, anchorTop: box.top, anchorBottom: box.bottom, range: found.range }, found.query);
  }, [editor, follow, close]);
  const checkRef = useRef(check);
  checkRef.current = check;

  useEditorPlugin(editor, "pennovaSlashMenu", () => ({
    props: {
      handleKeyDown: (_view, event) => {
        if (menuRef.current.handleKey(event)) return true;
        if (
          event.key === "/" &&
          !event.defaultPrevented &&
          !event.ctrlKey &&
          !event.metaKey &&
          !event.altKey &&
          editor?.state.selection.empty
        ) {
          pendingCheck.current?.();
          pendingCheck.current = frame(() => {
            pendingCheck.current = null;
            checkRef.current();
          });
        }
        return false;
      },
    },
  }));
  useEffect(() => () => pendingCheck.current?.(), []);

  // While open the menu follows every change of the text and the caret.
  const isOpen = menu.anchor !== null;
  useEffect(() => {
    if (!editor || !isOpen) return;
    const onTransaction = () => checkRef.current();
    editor.on("transaction", onTransaction);
    return () => {
      editor.off("transaction", onTransaction);
    };
  }, [editor, isOpen]);

  return <CommandMenuPanel menu={menu} className={className} marker="data-markdown-slash-menu" />;
}

export function BlockContextMenu({ editor, className, commands }: CommandMenuProps) {
  const menu = useCommandMenu(editor, commands);
  const { follow, close, setAnchor, setActiveId } = menu;
  const menuRef = useRef(menu);
  menuRef.current = menu;

  const sync = useCallback(() => {
    const current = menuRef.current.state.current.anchor;
    if (!editor || editor.isDestroyed || !current || current.anchorPos === undefined) return;
    const anchorPos = current.anchorPos;
    const { state } = editor;
    if (anchorPos > state.doc.content.size + 1) {
      close();
      return;
    }
    if (!state.selection.empty) {
      editor.commands.setTextSelection(anchorPos);
      return;
    }
    const caret = state.selection.from;
    if (caret < anchorPos) {
      close();
      return;
    }
    const box = caretBox(editor, caret);
    if (caret === anchorPos && menuRef.current.query === "") {
      setAnchor({ ...current, x: box.x, anchorTop: box.top, anchorBottom: box.bottom, range: { from: anchorPos, to: caret } });
      return;
    }
    const $start = state.doc.resolve(anchorPos);
    const $end = state.doc.resolve(caret);
    if (!$start.sameParent($end) || !$start.parent.isTextblock) {
      close();
      return;
    }
    const typed = state.doc.textBetween(anchorPos, caret, "\0", "\0");
    if (/[\s\0]/.test(typed)) {
      close();
      return;
    }
    follow(
      { ...current, x: box.x, anchorTop: box.top, anchorBottom: box.bottom, range: { from: anchorPos, to: caret } },
      typed.toLowerCase(),
    );
  }, [editor, follow, close, setAnchor]);
  const syncRef = useRef(sync);
  syncRef.current = sync;

  useEditorPlugin(editor, "pennovaBlockMenu", () => ({
    props: {
      handleKeyDown: (_view, event) => menuRef.current.handleKey(event),
      handleDOMEvents: {
        contextmenu: (view, event) => {
          const target = event.target instanceof Element ? event.target : ((event.target as Node | null)?.parentElement ?? null);
          if (target?.closest("a[href], [data-type='link-card'], [data-markdown-element-actions='true']")) return false;
          const found = view.posAtCoords({ left: event.clientX, top: event.clientY });
          const pos = found ? found.pos : view.state.selection.from;
          event.preventDefault();
          event.stopPropagation();
          event.stopImmediatePropagation();
          if (editor) editor.chain().focus().setTextSelection(pos).run();
          setActiveId(pickActiveCommand(menuRef.current.commands, null));
          menuRef.current.setAnchor({
            x: event.clientX,
            anchorTop: event.clientY - 8,
            anchorBottom: event.clientY,
            range: { from: pos, to: pos },
            anchorPos: pos,
          });
          return true;
        },
      },
    },
  }));

  const isOpen = menu.anchor !== null;
  useEffect(() => {
    if (!editor || !isOpen) return;
    syncRef.current();
    const onTransaction = () => syncRef.current();
    editor.on("transaction", onTransaction);
    return () => {
      editor.off("transaction", onTransaction);
    };
  }, [editor, isOpen]);

  return <CommandMenuPanel menu={menu} className={className} marker="data-markdown-context-menu" />;
}

function CommandMenuPanel({ menu, className, marker }: { menu: MenuModel; className?: string; marker: string }) {
  const { anchor, filtered, activeId, setActiveId, choose, close } = menu;
  const panelRef = useRef<HTMLDivElement>(null);
  const size = useRef(INITIAL_SIZE);
  const [measured, setMeasured] = useState(0);
  const open = anchor !== null;

  useOutsideDismiss({ enabled: open, ref: panelRef, onDismiss: close });

  // Measure after opening and whenever the number of listed commands changes.
  useLayoutEffect(() => {
    if (!open) return;
    return frame(() => {
      const box = panelRef.current?.getBoundingClientRect();
      if (!box || (box.width === 0 && box.height === 0)) return;
      size.current = { width: Math.ceil(box.width), height: Math.ceil(box.height) };
      setMeasured((count) => count + 1);
    });
  }, [open, filtered.length]);

  useEffect(() => {
    if (!activeId) return;
    const row = panelRef.current?.querySelector(`[data-command-id="${CSS.escape(activeId)}"]`);
    if (row && typeof (row as HTMLElement).scrollIntoView === "function") (row as HTMLElement).scrollIntoView({ block: "nearest" });
  }, [activeId]);

  if (!anchor || filtered.length === 0 || typeof document === "undefined") return null;
  void measured;
  const position = placeFloatingPanel({
    point: { x: anchor.x, y: anchor.anchorBottom + 8 },
    size: size.current,
    anchorRect: { top: anchor.anchorTop, bottom: anchor.anchorBottom },
    gap: 8,
    padding: 8,
  });
  if (!position) return null;
  const style: CSSProperties = { left: position.left, top: position.top };
  return createPortal(
    <div
      ref={panelRef}
      {...{ [marker]: "true" }}
      role="listbox"
      aria-label="Block commands"
      style={style}
      className={cn("fixed z-[70] w-[13.75rem] rounded-lg border bg-popover p-1 text-popover-foreground shadow-md", className)}
      onMouseDown={(event: ReactMouseEvent) => {
        if (!inInputField(event.target)) event.preventDefault();
      }}
    >
      <div className="max-h-64 [scrollbar-width:none] overflow-y-auto [&::-webkit-scrollbar]:hidden">
        {filtered.map((command) => (
          <div
            key={command.id}
            role="option"
            aria-selected={command.id === activeId}
            data-command-id={command.id}
            className={cn("flex min-h-7 cursor-default items-center gap-2 rounded-md px-1 text-sm", command.id === activeId && "bg-muted")}
            onMouseMove={() => {
              if (command.id !== activeId) setActiveId(command.id);
            }}
            onClick={() => choose(command.id)}
          >
            <span className="flex size-6 shrink-0 items-center justify-center text-muted-foreground">
              <BlockIcon id={command.id} size={12} strokeWidth={1.75} />
            </span>
            <span data-command-label="" className="truncate">
              {command.label}
            </span>
          </div>
        ))}
      </div>
    </div>,
    document.body,
  );
}
