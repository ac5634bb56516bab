// The actions menu of an editor block (images, attachments, notices): a small trigger
// button and the same items on right-click at the pointer.
import { MoreHorizontal } from "lucide-react";
import { forwardRef, type MouseEvent, type ReactNode, useImperativeHandle, useState } from "react";
import { cn } from "@/ui/utils";

export interface ElementAction {
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  destructive?: boolean;
}

export interface ElementActionsMenuHandle {
  openAt: (point: { x: number; y: number }) => void;
}

export interface ElementActionsMenuProps {
  label: string;
  items: ElementAction[];
  triggerClassName?: string;
  contentClassName?: string;
  showTrigger?: boolean;
  children?: ReactNode;
  onContextMenu?: (event: MouseEvent) => void;
}

export interface EditorIconButtonProps {
  label: string;
  title?: string;
  className?: string;
  mouseDownBehavior?: "stop" | "prevent";
  disabled?: boolean;
  onClick?: (event: MouseEvent<HTMLButtonElement>) => void;
  onMouseDown?: (event: MouseEvent<HTMLButtonElement>) => void;
  children?: ReactNode;
}

/** The small icon button of the editor's overlays. */
export function EditorIconButton({
  label,
  title,
  className,
  mouseDownBehavior = "stop",
  disabled,
  onClick,
  onMouseDown,
  children,
}: EditorIconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={title ?? label}
      disabled={disabled}
      className={cn(
        "inline-flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:pointer-events-none disabled:opacity-60",
        className,
      )}
      onMouseDown={(event) => {
        if (mouseDownBehavior === "prevent") event.preventDefault();
        else event.stopPropagation();
        onMouseDown?.(event);
      }}
      onClick={(event) => {
        event.stopPropagation();
        onClick?.(event);
      }}
    >
      {children}
    </button>
  );
}

export const ElementActionsMenu = forwardRef<ElementActionsMenuHandle, ElementActionsMenuProps>(function ElementActionsMenu(
  { label, items, triggerClassName, contentClassName, showTrigger = true, children, onContextMenu },
  ref,
) {
  const [open, setOpen] = useState<{ x: number; y: number } | "trigger" | null>(null);
  useImperativeHandle(ref, () => ({ openAt: (point) => setOpen(point) }), []);
  const close = () => setOpen(null);
  const position = open && open !== "trigger" ? { position: "fixed" as const, left: open.x, top: open.y } : undefined;
  return (
    <div
      data-markdown-element-actions="true"
      className="relative"
      onContextMenu={(event) => {
        onContextMenu?.(event);
        if (event.defaultPrevented && onContextMenu) return;
        event.preventDefault();
        event.stopPropagation();
        setOpen({ x: event.clientX, y: event.clientY });
      }}
    >
      {children}
      {showTrigger && (
        <EditorIconButton
          label={label}
          mouseDownBehavior="prevent"
          className={triggerClassName}
          onClick={() => setOpen(open ? null : "trigger")}
        >
          <MoreHorizontal className="size-4" />
        </EditorIconButton>
      )}
      {open && (
        <>
          <div
            className="fixed inset-0 z-40"
            onMouseDown={close}
            onContextMenu={(event) => {
              event.preventDefault();
              close();
            }}
          />
          <div
            role="menu"
            aria-label={label}
            style={position}
            className={cn(
              "z-50 w-48 rounded-md border bg-popover p-1 text-sm text-popover-foreground shadow-md",
              open === "trigger" ? "absolute top-7 right-0" : "",
              contentClassName,
            )}
            onKeyDown={(event) => event.key === "Escape" && close()}
          >
            {items.map((item) => (
              <button
                key={item.label}
                type="button"
                role="menuitem"
                disabled={item.disabled}
                className={cn(
                  "flex w-full rounded-sm px-2 py-1.5 text-left hover:bg-accent disabled:pointer-events-none disabled:opacity-50",
                  item.destructive && "text-destructive",
                )}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => {
                  close();
                  item.onSelect();
                }}
              >
                {item.label}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
});
