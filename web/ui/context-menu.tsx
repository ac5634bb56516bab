import { ContextMenu as ContextMenuPrimitive } from "@base-ui/react/context-menu";
import { menuContent, menuParts, type MenuContentProps, type WithClass } from "./menu-parts";
import { cn } from "./utils";

/** A menu that opens at the pointer on a secondary click or a long touch. */
export function ContextMenu(props: ContextMenuPrimitive.Root.Props) {
  return <ContextMenuPrimitive.Root data-slot="context-menu" {...props} />;
}

export function ContextMenuTrigger({ className, ...props }: WithClass<ContextMenuPrimitive.Trigger.Props>) {
  return <ContextMenuPrimitive.Trigger data-slot="context-menu-trigger" className={cn("select-none", className)} {...props} />;
}

export type ContextMenuContentProps = MenuContentProps;

const placement = { side: "right", align: "start", sideOffset: 0, alignOffset: 4 } as const;

export const ContextMenuContent = menuContent({
  slot: "context-menu",
  positioner: ContextMenuPrimitive.Positioner,
  popupClassName: "w-auto",
  placement,
});

export const ContextMenuSubContent = menuContent({
  slot: "context-menu",
  contentSlot: "context-menu-sub-content",
  positioner: ContextMenuPrimitive.Positioner,
  popupClassName: "w-auto shadow-lg",
  placement,
});

const parts = menuParts("context-menu");

export const ContextMenuItem = parts.Item;
export const ContextMenuSub = parts.Sub;
export const ContextMenuSubTrigger = parts.SubTrigger;
export const ContextMenuSeparator = parts.Separator;
