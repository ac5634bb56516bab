import { Menu as MenuPrimitive } from "@base-ui/react/menu";
import { MenuContentFrame, menuParts, type MenuContentProps } from "./menu-parts";
import { cn } from "./utils";

export function DropdownMenu(props: MenuPrimitive.Root.Props) {
  return <MenuPrimitive.Root data-slot="dropdown-menu" {...props} />;
}

export function DropdownMenuPortal(props: MenuPrimitive.Portal.Props) {
  return <MenuPrimitive.Portal data-slot="dropdown-menu-portal" {...props} />;
}

export function DropdownMenuTrigger(props: MenuPrimitive.Trigger.Props) {
  return <MenuPrimitive.Trigger data-slot="dropdown-menu-trigger" {...props} />;
}

export type DropdownMenuContentProps = MenuContentProps;

export function DropdownMenuContent({
  side = "bottom",
  align = "start",
  sideOffset = 4,
  alignOffset = 0,
  ...props
}: DropdownMenuContentProps) {
  return (
    <MenuContentFrame
      slot="dropdown-menu"
      positioner={MenuPrimitive.Positioner}
      popupClassName="w-(--anchor-width) data-closed:overflow-hidden"
      side={side}
      align={align}
      sideOffset={sideOffset}
      alignOffset={alignOffset}
      {...props}
    />
  );
}

export function DropdownMenuSubContent({
  side = "right",
  align = "start",
  sideOffset = 0,
  alignOffset = -3,
  className,
  ...props
}: DropdownMenuContentProps) {
  return (
    <DropdownMenuContent
      data-slot="dropdown-menu-sub-content"
      side={side}
      align={align}
      sideOffset={sideOffset}
      alignOffset={alignOffset}
      className={cn("w-auto min-w-32", className)}
      {...props}
    />
  );
}

const parts = menuParts("dropdown-menu");

export const DropdownMenuGroup = parts.Group;
export const DropdownMenuLabel = parts.Label;
export const DropdownMenuItem = parts.Item;
export const DropdownMenuSub = parts.Sub;
export const DropdownMenuSubTrigger = parts.SubTrigger;
export const DropdownMenuCheckboxItem = parts.CheckboxItem;
export const DropdownMenuRadioGroup = parts.RadioGroup;
export const DropdownMenuRadioItem = parts.RadioItem;
export const DropdownMenuSeparator = parts.Separator;
