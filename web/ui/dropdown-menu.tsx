import { Menu as MenuPrimitive } from "@base-ui/react/menu";
import { menuContent, menuParts, type MenuContentProps } from "./menu-parts";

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

const popupClassName = "w-(--anchor-width) data-closed:overflow-hidden";

export const DropdownMenuContent = menuContent({
  slot: "dropdown-menu",
  positioner: MenuPrimitive.Positioner,
  popupClassName,
  placement: { side: "bottom", align: "start", sideOffset: 4, alignOffset: 0 },
});

export const DropdownMenuSubContent = menuContent({
  slot: "dropdown-menu",
  contentSlot: "dropdown-menu-sub-content",
  positioner: MenuPrimitive.Positioner,
  popupClassName: `${popupClassName} w-auto min-w-32`,
  placement: { side: "right", align: "start", sideOffset: 0, alignOffset: -3 },
});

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
