// The parts the drop-down menu and the context menu share. Both sit on the same
// menu primitive (the context menu's items, groups and submenus are the menu's
// own), so each part is made once and named by the menu's slot prefix.
import { Menu as MenuPrimitive } from "@base-ui/react/menu";
import { CheckIcon, ChevronRightIcon } from "lucide-react";
import type { ComponentType, ReactNode } from "react";
import {
  menuCheckItemClassName,
  menuIndicatorClassName,
  menuItemClassName,
  menuLabelClassName,
  menuPopupClassName,
  menuPositionerClassName,
  menuSeparatorClassName,
  menuSubTriggerClassName,
} from "./menu-styles";
import { cn } from "./utils";

export type WithClass<P> = Omit<P, "className"> & { className?: string };

type Inset = { inset?: boolean };
export type MenuPlacement = Pick<MenuPrimitive.Positioner.Props, "side" | "align" | "sideOffset" | "alignOffset">;
export type MenuContentProps = WithClass<MenuPrimitive.Popup.Props> & MenuPlacement;

function insetAttribute(inset: boolean | undefined): "" | undefined {
  return inset ? "" : undefined;
}

type MenuPositioner = ComponentType<MenuPlacement & { className?: string; children?: ReactNode }>;

interface MenuContentOptions {
  /** The menu's slot prefix, e.g. "dropdown-menu". */
  slot: string;
  /** The popup's own slot when it is not `${slot}-content` (a submenu's list). */
  contentSlot?: string;
  positioner: MenuPositioner;
  popupClassName: string;
  placement: Required<MenuPlacement>;
}

/** A menu's list (portal, positioner and popup) placed by default as `placement` says. */
export function menuContent({ slot, contentSlot, positioner: Positioner, popupClassName, placement }: MenuContentOptions) {
  return function MenuContent({
    side = placement.side,
    align = placement.align,
    sideOffset = placement.sideOffset,
    alignOffset = placement.alignOffset,
    className,
    ...props
  }: MenuContentProps) {
    return (
      <MenuPrimitive.Portal data-slot={`${slot}-portal`}>
        <Positioner className={menuPositionerClassName} side={side} align={align} sideOffset={sideOffset} alignOffset={alignOffset}>
          <MenuPrimitive.Popup
            data-slot={contentSlot ?? `${slot}-content`}
            className={cn(menuPopupClassName, popupClassName, className)}
            {...props}
          />
        </Positioner>
      </MenuPrimitive.Portal>
    );
  };
}

/** Items, groups, submenus and separators whose slots start with `slot` (e.g. "dropdown-menu"). */
export function menuParts(slot: string) {
  function Group(props: MenuPrimitive.Group.Props) {
    return <MenuPrimitive.Group data-slot={`${slot}-group`} {...props} />;
  }

  function Label({ className, inset, ...props }: WithClass<MenuPrimitive.GroupLabel.Props> & Inset) {
    return (
      <MenuPrimitive.GroupLabel
        data-slot={`${slot}-label`}
        data-inset={insetAttribute(inset)}
        className={cn(menuLabelClassName, className)}
        {...props}
      />
    );
  }

  function Item({
    className,
    inset,
    variant = "default",
    ...props
  }: WithClass<MenuPrimitive.Item.Props> & Inset & { variant?: "default" | "destructive" }) {
    return (
      <MenuPrimitive.Item
        data-slot={`${slot}-item`}
        data-inset={insetAttribute(inset)}
        data-variant={variant}
        className={cn(menuItemClassName, className)}
        {...props}
      />
    );
  }

  function Sub(props: MenuPrimitive.SubmenuRoot.Props) {
    return <MenuPrimitive.SubmenuRoot data-slot={`${slot}-sub`} {...props} />;
  }

  function SubTrigger({ className, inset, children, ...props }: WithClass<MenuPrimitive.SubmenuTrigger.Props> & Inset) {
    return (
      <MenuPrimitive.SubmenuTrigger
        data-slot={`${slot}-sub-trigger`}
        data-inset={insetAttribute(inset)}
        className={cn(menuSubTriggerClassName, className)}
        {...props}
      >
        {children}
        <ChevronRightIcon className="ml-auto" />
      </MenuPrimitive.SubmenuTrigger>
    );
  }

  // The check mark at the end of a checkbox or radio item, shown while it is chosen.
  function ChoiceIndicator({ kind }: { kind: "checkbox" | "radio" }) {
    const Indicator = kind === "checkbox" ? MenuPrimitive.CheckboxItemIndicator : MenuPrimitive.RadioItemIndicator;
    return (
      <span data-slot={`${slot}-${kind}-item-indicator`} className={menuIndicatorClassName}>
        <Indicator>
          <CheckIcon />
        </Indicator>
      </span>
    );
  }

  function CheckboxItem({ className, children, inset, ...props }: WithClass<MenuPrimitive.CheckboxItem.Props> & Inset) {
    return (
      <MenuPrimitive.CheckboxItem
        data-slot={`${slot}-checkbox-item`}
        data-inset={insetAttribute(inset)}
        className={cn(menuCheckItemClassName, className)}
        {...props}
      >
        <ChoiceIndicator kind="checkbox" />
        {children}
      </MenuPrimitive.CheckboxItem>
    );
  }

  function RadioGroup(props: MenuPrimitive.RadioGroup.Props) {
    return <MenuPrimitive.RadioGroup data-slot={`${slot}-radio-group`} {...props} />;
  }

  function RadioItem({ className, children, inset, ...props }: WithClass<MenuPrimitive.RadioItem.Props> & Inset) {
    return (
      <MenuPrimitive.RadioItem
        data-slot={`${slot}-radio-item`}
        data-inset={insetAttribute(inset)}
        className={cn(menuCheckItemClassName, className)}
        {...props}
      >
        <ChoiceIndicator kind="radio" />
        {children}
      </MenuPrimitive.RadioItem>
    );
  }

  function Separator({ className, ...props }: WithClass<MenuPrimitive.Separator.Props>) {
    return <MenuPrimitive.Separator data-slot={`${slot}-separator`} className={cn(menuSeparatorClassName, className)} {...props} />;
  }

  return { Group, Label, Item, Sub, SubTrigger, CheckboxItem, RadioGroup, RadioItem, Separator };
}
