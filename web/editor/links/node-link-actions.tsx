// What link cards and video embeds share around their content: the hover button and
// the right-click point that open the link actions menu, and the edit popover laid
// over the block's lower part, dismissed by a press outside it or Escape.
import { MoreHorizontal } from "lucide-react";
import { type MouseEvent, type ReactNode, useRef, useState } from "react";
import { DropdownMenu, DropdownMenuTrigger } from "@/ui/dropdown-menu";
import { cn } from "@/ui/utils";
import { LinkActionsMenu, type LinkActionsMenuProps } from "./link-actions-menu";
import { LinkEditPopover, type LinkEditPopoverProps } from "./link-edit-popover";
import { useOutsideDismiss } from "./link-helpers";

type MenuState = { kind: "trigger" } | { kind: "point"; x: number; y: number } | null;

export interface NodeLinkActionsProps {
  label: string;
  className?: string;
  /** False in read-only editors: no menu, no popover. */
  editable: boolean;
  menu: Omit<LinkActionsMenuProps, "align" | "side" | "offset">;
  editing: boolean;
  popover: LinkEditPopoverProps;
  /** Called when the popover is dismissed from outside (press elsewhere, Escape). */
  onDismissPopover: () => void;
  /** Decides whether a right click at this target opens the menu (default: always). */
  acceptsContextMenu?: (target: EventTarget | null) => boolean;
  children: ReactNode;
}

export function NodeLinkActions({
  label,
  className,
  editable,
  menu,
  editing,
  popover,
  onDismissPopover,
  acceptsContextMenu,
  children,
}: NodeLinkActionsProps) {
  const [state, setState] = useState<MenuState>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  useOutsideDismiss({
    enabled: editing,
    ref: popoverRef,
    onDismiss: onDismissPopover,
    capture: true,
  });

  const onContextMenu = (event: MouseEvent) => {
    if (!editable || (acceptsContextMenu && !acceptsContextMenu(event.target))) return;
    event.preventDefault();
    event.stopPropagation();
    setState({ kind: "point", x: event.clientX, y: event.clientY });
  };
  const close = (open: boolean) => {
    if (!open) setState(null);
  };

  return (
    <div className={cn("group/link-node relative", className)} onContextMenu={onContextMenu}>
      {children}
      {editable && (
        <div
          contentEditable={false}
          className={cn(
            "absolute top-1.5 right-1.5 opacity-0 transition-opacity group-hover/link-node:opacity-100",
            state?.kind === "trigger" && "opacity-100",
          )}
        >
          <DropdownMenu open={state?.kind === "trigger"} onOpenChange={(open) => (open ? setState({ kind: "trigger" }) : close(false))}>
            <DropdownMenuTrigger
              render={
                <button
                  type="button"
                  aria-label={label}
                  title={label}
                  className="inline-flex size-6 items-center justify-center rounded-md border bg-background/90 text-muted-foreground shadow-xs hover:bg-accent hover:text-foreground"
                  onMouseDown={(event) => event.preventDefault()}
                />
              }
            >
              <MoreHorizontal className="size-4" />
            </DropdownMenuTrigger>
            <LinkActionsMenu align="end" side="bottom" {...menu} />
          </DropdownMenu>
        </div>
      )}
      {editable && state?.kind === "point" && (
        <DropdownMenu open onOpenChange={close}>
          <DropdownMenuTrigger
            nativeButton={false}
            render={
              <span
                aria-hidden="true"
                data-menu-anchor=""
                style={{
                  position: "fixed",
                  left: state.x,
                  top: state.y,
                  width: 1,
                  height: 1,
                  pointerEvents: "none",
                }}
              />
            }
          />
          <LinkActionsMenu align="start" side="bottom" {...menu} />
        </DropdownMenu>
      )}
      {editable && editing && (
        <div ref={popoverRef} contentEditable={false} className="absolute right-3 bottom-6 left-3 z-40">
          <LinkEditPopover {...popover} className={cn("w-full max-w-none", popover.className)} />
        </div>
      )}
    </div>
  );
}
