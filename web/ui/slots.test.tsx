import "./testing/dom";
import { render, screen } from "@testing-library/react";
import type * as React from "react";
import { describe, expect, it } from "vitest";
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "./alert-dialog";
import { Badge } from "./badge";
import { Breadcrumb, BreadcrumbItem, BreadcrumbLink, BreadcrumbList, BreadcrumbPage, BreadcrumbSeparator } from "./breadcrumb";
import { Button } from "./button";
import { Card, CardContent } from "./card";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "./collapsible";
import { Combobox, ComboboxContent, ComboboxItem, ComboboxList } from "./combobox";
import {
  Command,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandItemIcon,
  CommandList,
  CommandSeparator,
  CommandShortcut,
} from "./command";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, DialogTrigger } from "./dialog";
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuGroup,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from "./dropdown-menu";
import { Empty, EmptyContent, EmptyDescription, EmptyHeader, EmptyTitle } from "./empty";
import { Field, FieldContent, FieldDescription, FieldGroup, FieldLabel, FieldLegend, FieldSet } from "./field";
import { Input } from "./input";
import { InputGroup, InputGroupAddon, InputGroupInput, InputGroupTextarea } from "./input-group";
import { Item, ItemActions, ItemContent, ItemDescription, ItemGroup, ItemHeader, ItemSeparator, ItemTitle } from "./item";
import { Kbd } from "./kbd";
import { Label } from "./label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./select";
import { Separator } from "./separator";
import { Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle } from "./sheet";
import { SideNav, SideNavMenuButton } from "./side-nav";
import {
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupContent,
  SidebarGroupLabel,
  SidebarHeader,
  SidebarInset,
  SidebarMenu,
  SidebarMenuAction,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarMenuSub,
  SidebarProvider,
} from "./sidebar";
import { Spinner } from "./spinner";
import { Switch } from "./switch";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "./tabs";
import { Textarea } from "./textarea";
import { ToggleGroup, ToggleGroupItem } from "./toggle-group";
import { Tooltip, TooltipContent, TooltipTrigger } from "./tooltip";

const cases: [string, () => React.ReactElement, string[]][] = [
  [
    "basic controls",
    () => (
      <div>
        <Button>b</Button>
        <Badge>n</Badge>
        <Input />
        <Textarea />
        <Separator />
        <Label>l</Label>
        <Kbd>K</Kbd>
        <Spinner />
        <Switch />
      </div>
    ),
    ["button", "badge", "input", "textarea", "separator", "label", "kbd", "spinner", "switch", "switch-thumb"],
  ],
  [
    "input group",
    () => (
      <div>
        <InputGroup>
          <InputGroupInput />
          <InputGroupAddon>a</InputGroupAddon>
        </InputGroup>
        <InputGroup>
          <InputGroupTextarea />
        </InputGroup>
      </div>
    ),
    ["input-group", "input-group-control", "input-group-addon"],
  ],
  [
    "breadcrumb",
    () => (
      <Breadcrumb>
        <BreadcrumbList>
          <BreadcrumbItem>
            <BreadcrumbLink href="#">Home</BreadcrumbLink>
          </BreadcrumbItem>
          <BreadcrumbSeparator />
          <BreadcrumbItem>
            <BreadcrumbPage>Here</BreadcrumbPage>
          </BreadcrumbItem>
        </BreadcrumbList>
      </Breadcrumb>
    ),
    ["breadcrumb", "breadcrumb-list", "breadcrumb-item", "breadcrumb-link", "breadcrumb-separator", "breadcrumb-page"],
  ],
  [
    "dialog",
    () => (
      <Dialog defaultOpen>
        <DialogTrigger>open</DialogTrigger>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>t</DialogTitle>
            <DialogDescription>d</DialogDescription>
          </DialogHeader>
          <DialogFooter>f</DialogFooter>
        </DialogContent>
      </Dialog>
    ),
    [
      "dialog-trigger",
      "dialog-overlay",
      "dialog-content",
      "dialog-close",
      "dialog-header",
      "dialog-footer",
      "dialog-title",
      "dialog-description",
    ],
  ],
  [
    "alert dialog",
    () => (
      <AlertDialog defaultOpen>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>t</AlertDialogTitle>
            <AlertDialogDescription>d</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>f</AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    ),
    [
      "alert-dialog-overlay",
      "alert-dialog-content",
      "alert-dialog-header",
      "alert-dialog-footer",
      "alert-dialog-title",
      "alert-dialog-description",
    ],
  ],
  [
    "sheet",
    () => (
      <Sheet defaultOpen>
        <SheetContent>
          <SheetHeader>
            <SheetTitle>t</SheetTitle>
            <SheetDescription>d</SheetDescription>
          </SheetHeader>
        </SheetContent>
      </Sheet>
    ),
    ["sheet-overlay", "sheet-content", "sheet-close", "sheet-header", "sheet-title", "sheet-description"],
  ],
  [
    "tabs",
    () => (
      <Tabs defaultValue="a">
        <TabsList>
          <TabsTrigger value="a">A</TabsTrigger>
        </TabsList>
        <TabsContent value="a">x</TabsContent>
      </Tabs>
    ),
    ["tabs", "tabs-list", "tabs-trigger", "tabs-content"],
  ],
  [
    "drop-down menu",
    () => (
      <DropdownMenu defaultOpen>
        <DropdownMenuTrigger>menu</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuGroup>
            <DropdownMenuLabel>l</DropdownMenuLabel>
            <DropdownMenuItem>i</DropdownMenuItem>
          </DropdownMenuGroup>
          <DropdownMenuSeparator />
          <DropdownMenuCheckboxItem checked>c</DropdownMenuCheckboxItem>
          <DropdownMenuRadioGroup value="r">
            <DropdownMenuRadioItem value="r">r</DropdownMenuRadioItem>
          </DropdownMenuRadioGroup>
          <DropdownMenuSub defaultOpen>
            <DropdownMenuSubTrigger>more</DropdownMenuSubTrigger>
            <DropdownMenuSubContent>
              <DropdownMenuItem>deep</DropdownMenuItem>
            </DropdownMenuSubContent>
          </DropdownMenuSub>
        </DropdownMenuContent>
      </DropdownMenu>
    ),
    [
      "dropdown-menu-trigger",
      "dropdown-menu-content",
      "dropdown-menu-group",
      "dropdown-menu-label",
      "dropdown-menu-item",
      "dropdown-menu-separator",
      "dropdown-menu-checkbox-item",
      "dropdown-menu-checkbox-item-indicator",
      "dropdown-menu-radio-group",
      "dropdown-menu-radio-item",
      "dropdown-menu-radio-item-indicator",
      "dropdown-menu-sub-trigger",
      "dropdown-menu-sub-content",
    ],
  ],
  [
    "sidebar",
    () => (
      <SidebarProvider>
        <Sidebar>
          <SidebarHeader />
          <SidebarContent>
            <SidebarGroup>
              <SidebarGroupLabel>g</SidebarGroupLabel>
              <SidebarGroupContent>
                <SidebarMenu>
                  <SidebarMenuItem>
                    <SidebarMenuButton>b</SidebarMenuButton>
                    <SidebarMenuAction>a</SidebarMenuAction>
                    <SidebarMenuSub />
                  </SidebarMenuItem>
                </SidebarMenu>
              </SidebarGroupContent>
            </SidebarGroup>
          </SidebarContent>
          <SidebarFooter />
        </Sidebar>
        <SidebarInset />
      </SidebarProvider>
    ),
    [
      "sidebar-wrapper",
      "sidebar",
      "sidebar-gap",
      "sidebar-container",
      "sidebar-inner",
      "sidebar-header",
      "sidebar-content",
      "sidebar-group",
      "sidebar-group-label",
      "sidebar-group-content",
      "sidebar-menu",
      "sidebar-menu-item",
      "sidebar-menu-button",
      "sidebar-menu-action",
      "sidebar-menu-sub",
      "sidebar-footer",
      "sidebar-inset",
    ],
  ],
  [
    "side navigation",
    () => (
      <SideNav>
        <SideNavMenuButton>s</SideNavMenuButton>
      </SideNav>
    ),
    ["side-nav", "sidebar-menu-button"],
  ],
  [
    "tooltip",
    () => (
      <Tooltip defaultOpen>
        <TooltipTrigger>t</TooltipTrigger>
        <TooltipContent>tip</TooltipContent>
      </Tooltip>
    ),
    ["tooltip-trigger", "tooltip-content"],
  ],
  [
    "items",
    () => (
      <ItemGroup>
        <Item>
          <ItemHeader>h</ItemHeader>
          <ItemContent>
            <ItemTitle>t</ItemTitle>
            <ItemDescription>d</ItemDescription>
          </ItemContent>
          <ItemActions />
        </Item>
        <ItemSeparator />
      </ItemGroup>
    ),
    ["item-group", "item", "item-header", "item-content", "item-title", "item-description", "item-actions", "item-separator"],
  ],
  [
    "collapsible",
    () => (
      <Collapsible defaultOpen>
        <CollapsibleTrigger>t</CollapsibleTrigger>
        <CollapsibleContent>c</CollapsibleContent>
      </Collapsible>
    ),
    ["collapsible", "collapsible-trigger", "collapsible-content"],
  ],
  [
    "fields",
    () => (
      <FieldSet>
        <FieldLegend>l</FieldLegend>
        <FieldGroup>
          <Field>
            <FieldLabel>n</FieldLabel>
            <FieldContent>
              <FieldDescription>d</FieldDescription>
            </FieldContent>
          </Field>
        </FieldGroup>
      </FieldSet>
    ),
    ["field-set", "field-legend", "field-group", "field", "field-label", "field-content", "field-description"],
  ],
  [
    "toggle group, card, empty",
    () => (
      <div>
        <ToggleGroup>
          <ToggleGroupItem value="a">A</ToggleGroupItem>
        </ToggleGroup>
        <Card>
          <CardContent>c</CardContent>
        </Card>
        <Empty>
          <EmptyHeader>
            <EmptyTitle>t</EmptyTitle>
            <EmptyDescription>d</EmptyDescription>
          </EmptyHeader>
          <EmptyContent />
        </Empty>
      </div>
    ),
    [
      "toggle-group",
      "toggle-group-item",
      "card",
      "card-content",
      "empty",
      "empty-header",
      "empty-title",
      "empty-description",
      "empty-content",
    ],
  ],
  [
    "select",
    () => (
      <Select defaultOpen defaultValue="a">
        <SelectTrigger>
          <SelectValue />
        </SelectTrigger>
        <SelectContent alignItemWithTrigger={false}>
          <SelectItem value="a">A</SelectItem>
        </SelectContent>
      </Select>
    ),
    ["select-trigger", "select-value", "select-content", "select-item"],
  ],
  [
    "combo box",
    () => (
      <Combobox defaultOpen items={["a"]}>
        <ComboboxContent>
          <ComboboxList>
            {(item: string) => (
              <ComboboxItem key={item} value={item}>
                {item}
              </ComboboxItem>
            )}
          </ComboboxList>
        </ComboboxContent>
      </Combobox>
    ),
    ["combobox-content", "combobox-list", "combobox-item"],
  ],
  [
    "command list",
    () => (
      <Command>
        <CommandInput />
        <CommandList>
          <CommandEmpty>none</CommandEmpty>
          <CommandGroup heading="g">
            <CommandItem>
              <CommandItemIcon id="bullet-list" />i<CommandShortcut>K</CommandShortcut>
            </CommandItem>
          </CommandGroup>
          <CommandSeparator />
        </CommandList>
      </Command>
    ),
    [
      "command",
      "command-input-wrapper",
      "command-input",
      "command-list",
      "command-group",
      "command-item",
      "command-shortcut",
      "command-separator",
    ],
  ],
];

describe("data-slot", () => {
  it.each(cases)("marks every part of the %s", (_name, ui, slots) => {
    render(ui());
    const present = new Set([...document.querySelectorAll("[data-slot]")].map((el) => el.getAttribute("data-slot")));
    for (const slot of slots) expect(present, slot).toContain(slot);
  });

  it("lets a caller's data-slot replace the component's own", () => {
    render(<Input data-slot="custom-input" aria-label="x" />);
    expect(screen.getByLabelText("x")).toHaveAttribute("data-slot", "custom-input");
  });

  it("lets a caller's class beat the kit's class for the same property", () => {
    render(<Badge className="h-8">b</Badge>);
    const classes = screen.getByText("b").className.split(" ");
    expect(classes).toContain("h-8");
    expect(classes).not.toContain("h-5");
  });
});
