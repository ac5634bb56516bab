import { ContextMenu as ContextMenuPrimitive } from "@base-ui/react/context-menu";
import { MenuContentFrame, menuParts, type MenuContentProps, type WithClass } from "./menu-parts";
import { cn } from "./utils";

/** A menu that opens at the pointer on a secondary click or a long touch. */
export function ContextMenu(props: ContextMenuPrimitive.Root.Props) {
  return <ContextMenuPrimitive.Root data-slot="context-menu" {...props} />;
}

export function ContextMenuTrigger({ className, ...props }: WithClass<ContextMenuPrimitive.Trigger.Props>) {
  return (
    <ContextMenuPrimitive.Trigger
      data-slot="context-menu-trigger"
      className={cn("select-none", className)}
      {...props}
    />
  );
}

export type ContextMenuContentProps = MenuContentProps;

export function ContextMenuContent({
  side = "right",
  sideOffset = 0,
  align = "start",
  alignOffset = 4,
  ...props
}: ContextMenuContentProps) {
  return (
    <MenuContentFrame
      slot="context-menu"
      positioner={ContextMenuPrimitive.Positioner}
      popupClassName="w-auto"
      side={side}
      sideOffset={sideOffset}
      align={align}
      alignOffset={alignOffset}
      {...props}
    />
  );
}

export function ContextMenuSubContent({
  side = "right",
  sideOffset = 0,
  align = "start",
  alignOffset = 4,
  className,
  ...props
}: ContextMenuContentProps) {
  return (
    <ContextMenuContent
      data-slot="context-menu-sub-content"
      side={side}
      sideOffset={sideOffset}
      align={align}
      alignOffset={alignOffset}
      className={cn("shadow-lg", className)}
      {...props}
    />
  );
}

const parts = menuParts("context-menu");

export const ContextMenuItem = parts.Item;
export const ContextMenuSub = parts.Sub;
export const ContextMenuSubTrigger = parts.SubTrigger;
export const ContextMenuSeparator = parts.Separator;
