import {
  BoldIcon,
  ChevronDownIcon,
  FolderIcon,
  InboxIcon,
  ItalicIcon,
  MoreHorizontalIcon,
  PlusIcon,
  SearchIcon,
  UnderlineIcon,
} from "lucide-react";
import { StrictMode, useState, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@/ui/alert-dialog";
import { Badge } from "@/ui/badge";
import { Breadcrumb, BreadcrumbItem, BreadcrumbLink, BreadcrumbList, BreadcrumbPage, BreadcrumbSeparator } from "@/ui/breadcrumb";
import { Button } from "@/ui/button";
import { Card, CardContent } from "@/ui/card";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "@/ui/collapsible";
import {
  CommandDialog,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandItemIcon,
  CommandList,
  CommandSeparator,
  CommandShortcut,
} from "@/ui/command";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuSub,
  ContextMenuSubContent,
  ContextMenuSubTrigger,
  ContextMenuTrigger,
} from "@/ui/context-menu";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, DialogTrigger } from "@/ui/dialog";
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuGroup,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from "@/ui/dropdown-menu";
import { Empty, EmptyContent, EmptyDescription, EmptyHeader, EmptyTitle } from "@/ui/empty";
import { FeedbackState, type FeedbackStateVariant } from "@/ui/feedback-state";
import { Field, FieldContent, FieldDescription, FieldGroup, FieldLabel, FieldLegend, FieldSet } from "@/ui/field";
import { Icon } from "@/ui/icon";
import { Input } from "@/ui/input";
import { InputGroup, InputGroupAddon, InputGroupButton, InputGroupInput, InputGroupText, InputGroupTextarea } from "@/ui/input-group";
import { Item, ItemActions, ItemContent, ItemDescription, ItemGroup, ItemHeader, ItemSeparator, ItemTitle } from "@/ui/item";
import { Kbd } from "@/ui/kbd";
import { Label } from "@/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/ui/select";
import { Separator } from "@/ui/separator";
import { Sheet, SheetContent, SheetDescription, SheetHeader, SheetTitle } from "@/ui/sheet";
import { SideNav, SideNavMenuButton } from "@/ui/side-nav";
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
  type SidebarProps,
} from "@/ui/sidebar";
import { Spinner } from "@/ui/spinner";
import { Switch } from "@/ui/switch";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/ui/tabs";
import { Textarea } from "@/ui/textarea";
import { ToggleGroup, ToggleGroupItem } from "@/ui/toggle-group";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/ui/tooltip";
import { FolderCombobox, MenuChoices, sampleFolders } from "@/ui/testing/fixtures";
import "./kit-page.css";

// Inside the real host the page is injected into the application's own page,
// which hands over the query through a window property.
declare global {
  interface Window {
    __KIT_QUERY__?: string;
  }
}

const params = new URLSearchParams(window.__KIT_QUERY__ ?? location.search);
const view = params.get("view") ?? "gallery";
document.documentElement.classList.remove("light", "dark");
document.documentElement.classList.add(params.get("theme") === "dark" ? "dark" : "light");

const buttonVariantNames = ["default", "outline", "secondary", "ghost", "destructive", "link"] as const;
const buttonSizeNames = ["default", "xs", "sm", "lg", "icon", "icon-xs", "icon-sm", "icon-lg"] as const;
const badgeVariantNames = ["default", "secondary", "destructive", "outline", "ghost", "link"] as const;
const feedbackVariants: FeedbackStateVariant[] = [
  "default",
  "empty",
  "error",
  "loading",
  "success",
  "warning",
  "no_access",
  "not_found",
  "info",
];
const folders = sampleFolders;

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3" data-section={title}>
      <h2 className="text-sm font-semibold">{title}</h2>
      <div className="flex flex-wrap items-start gap-3">{children}</div>
    </section>
  );
}

function Buttons() {
  return (
    <Section title="Button">
      <div className="grid grid-cols-[auto_repeat(8,auto)] items-center gap-2">
        <span />
        {buttonSizeNames.map((size) => (
          <span key={size} className="text-[0.625rem] text-muted-foreground">
            {size}
          </span>
        ))}
        {buttonVariantNames.map((variant) => (
          <Row key={variant} variant={variant} />
        ))}
      </div>
      <div className="flex gap-2">
        <Button disabled>Disabled</Button>
        <Button aria-invalid="true" variant="outline">
          Invalid
        </Button>
        <Button variant="outline" aria-expanded="true">
          Expanded
        </Button>
        <Button>
          <PlusIcon data-icon="inline-start" />
          New note
        </Button>
      </div>
    </Section>
  );
}

function Row({ variant }: { variant: (typeof buttonVariantNames)[number] }) {
  return (
    <>
      <span className="text-[0.625rem] text-muted-foreground">{variant}</span>
      {buttonSizeNames.map((size) => (
        <Button key={size} variant={variant} size={size}>
          {size.startsWith("icon") ? <PlusIcon /> : "Button"}
        </Button>
      ))}
    </>
  );
}

function Basics() {
  return (
    <>
      <Section title="Badge">
        {badgeVariantNames.map((variant) => (
          <Badge key={variant} variant={variant}>
            {variant}
          </Badge>
        ))}
        <Badge variant="outline" render={<a href="#badge" />}>
          as link
        </Badge>
      </Section>
      <Section title="Input and Textarea">
        <div className="flex w-64 flex-col gap-2">
          <Input placeholder="Placeholder" />
          <Input defaultValue="Disabled" disabled />
          <Input defaultValue="Invalid" aria-invalid="true" />
          <Input type="file" />
        </div>
        <div className="w-64">
          <Textarea placeholder="Write something..." />
        </div>
      </Section>
      <Section title="Input group">
        <div className="flex w-72 flex-col gap-2">
          <InputGroup>
            <InputGroupInput placeholder="Search notes" />
            <InputGroupAddon>
              <SearchIcon />
            </InputGroupAddon>
            <InputGroupAddon align="inline-end">
              <Kbd>Ctrl K</Kbd>
            </InputGroupAddon>
          </InputGroup>
          <InputGroup>
            <InputGroupInput placeholder="https://" aria-invalid="true" />
            <InputGroupAddon align="inline-end">
              <InputGroupButton>Paste</InputGroupButton>
              <InputGroupButton size="icon-xs">
                <PlusIcon />
              </InputGroupButton>
            </InputGroupAddon>
          </InputGroup>
          <InputGroup>
            <InputGroupTextarea placeholder="Message" />
            <InputGroupAddon align="block-end">
              <InputGroupText>120 characters left</InputGroupText>
              <InputGroupButton size="sm" variant="default" className="ml-auto">
                Send
              </InputGroupButton>
            </InputGroupAddon>
          </InputGroup>
          <InputGroup>
            <InputGroupAddon align="block-start">
              <InputGroupText>Title</InputGroupText>
            </InputGroupAddon>
            <InputGroupInput placeholder="Untitled" />
          </InputGroup>
        </div>
      </Section>
      <Section title="Separator and breadcrumb">
        <div className="flex h-6 items-center gap-2">
          <span>Left</span>
          <Separator orientation="vertical" />
          <span>Right</span>
        </div>
        <div className="w-48">
          <Separator />
        </div>
        <Breadcrumb>
          <BreadcrumbList>
            <BreadcrumbItem>
              <BreadcrumbLink href="#home">Notes</BreadcrumbLink>
            </BreadcrumbItem>
            <BreadcrumbSeparator />
            <BreadcrumbItem>
              <BreadcrumbLink href="#folder">Projects</BreadcrumbLink>
            </BreadcrumbItem>
            <BreadcrumbSeparator>/</BreadcrumbSeparator>
            <BreadcrumbItem>
              <BreadcrumbPage>Roadmap</BreadcrumbPage>
            </BreadcrumbItem>
          </BreadcrumbList>
        </Breadcrumb>
      </Section>
    </>
  );
}

function TabsGallery() {
  return (
    <Section title="Tabs">
      {(["default", "line"] as const).map((variant) => (
        <Tabs key={variant} defaultValue="general" className="w-72">
          <TabsList variant={variant}>
            <TabsTrigger value="general">General</TabsTrigger>
            <TabsTrigger value="sync">Sync</TabsTrigger>
            <TabsTrigger value="about" disabled>
              About
            </TabsTrigger>
          </TabsList>
          <TabsContent value="general">The {variant} tab list.</TabsContent>
        </Tabs>
      ))}
      <Tabs defaultValue="general" orientation="vertical" className="w-72">
        <TabsList>
          <TabsTrigger value="general">General</TabsTrigger>
          <TabsTrigger value="sync">Sync</TabsTrigger>
        </TabsList>
        <TabsContent value="general">Vertical tabs.</TabsContent>
      </Tabs>
      <Tabs defaultValue="general" orientation="vertical" className="w-72">
        <TabsList variant="line">
          <TabsTrigger value="general">General</TabsTrigger>
          <TabsTrigger value="sync">Sync</TabsTrigger>
        </TabsList>
        <TabsContent value="general">Vertical line tabs.</TabsContent>
      </Tabs>
    </Section>
  );
}

function Forms() {
  return (
    <>
      <Section title="Switch and toggle group">
        <div className="flex flex-col gap-3">
          <div className="flex items-center gap-3">
            <Switch defaultChecked aria-label="on" />
            <Switch aria-label="off" />
            <Switch size="sm" defaultChecked aria-label="small on" />
            <Switch size="sm" aria-label="small off" />
            <Switch disabled aria-label="disabled" />
          </div>
          {(["default", "outline"] as const).map((variant) =>
            (["sm", "default", "lg"] as const).map((size) => (
              <ToggleGroup key={variant + size} variant={variant} size={size} defaultValue={["bold"]} multiple>
                <ToggleGroupItem value="bold" aria-label="Bold">
                  <BoldIcon />
                </ToggleGroupItem>
                <ToggleGroupItem value="italic" aria-label="Italic">
                  <ItalicIcon />
                </ToggleGroupItem>
                <ToggleGroupItem value="underline" aria-label="Underline">
                  <UnderlineIcon />
                </ToggleGroupItem>
              </ToggleGroup>
            )),
          )}
          <ToggleGroup variant="outline" spacing={2} defaultValue={["list"]}>
            <ToggleGroupItem value="list">List</ToggleGroupItem>
            <ToggleGroupItem value="grid">Grid</ToggleGroupItem>
          </ToggleGroup>
          <ToggleGroup variant="outline" orientation="vertical" defaultValue={["a"]}>
            <ToggleGroupItem value="a">Top</ToggleGroupItem>
            <ToggleGroupItem value="b">Bottom</ToggleGroupItem>
          </ToggleGroup>
        </div>
      </Section>
      <Section title="Fields">
        <FieldSet className="w-80">
          <FieldLegend>Appearance</FieldLegend>
          <FieldDescription>Choose the app theme.</FieldDescription>
          <FieldGroup>
            <Field>
              <FieldLabel htmlFor="kit-name">Name</FieldLabel>
              <Input id="kit-name" placeholder="Your name" />
              <FieldDescription>Shown on shared notes.</FieldDescription>
            </Field>
            <Field orientation="horizontal">
              <Switch id="kit-auto" defaultChecked />
              <FieldLabel htmlFor="kit-auto">Automatic updates</FieldLabel>
            </Field>
            <FieldLabel>
              <Field orientation="horizontal">
                <FieldContent>
                  <span className="font-medium">Sync</span>
                  <FieldDescription>Keep notes on every device.</FieldDescription>
                </FieldContent>
                <Switch defaultChecked aria-label="Sync" />
              </Field>
            </FieldLabel>
            <Field data-invalid="true">
              <Label htmlFor="kit-bad">Invalid field</Label>
              <Input id="kit-bad" aria-invalid="true" defaultValue="oops" />
            </Field>
            <Field data-disabled="true" orientation="responsive">
              <FieldLabel>Disabled responsive</FieldLabel>
              <Input disabled />
            </Field>
          </FieldGroup>
        </FieldSet>
      </Section>
      <Section title="Card, key caps, spinner and icons">
        <Card className="w-64">
          <CardContent>A default card with some text.</CardContent>
        </Card>
        <Card size="sm" className="w-64">
          <CardContent>A small card.</CardContent>
        </Card>
        <div className="flex items-center gap-2">
          <Kbd>Ctrl</Kbd>
          <Kbd>Shift</Kbd>
          <Kbd>K</Kbd>
          <Spinner />
          <Icon icon="check" />
          <Icon icon="triangle-alert" size={16} className="text-destructive" />
          <Icon icon="lock" strokeWidth={1.5} />
        </div>
      </Section>
    </>
  );
}

function Feedback() {
  return (
    <>
      <Section title="Feedback state">
        {feedbackVariants.map((variant) => (
          <FeedbackState key={variant} variant={variant} displayAs="card" className="h-56 w-64" />
        ))}
        <div className="h-56 w-64">
          <FeedbackState variant="empty" bg="Grid" icon="inbox">
            <Button size="sm">Create note</Button>
          </FeedbackState>
        </div>
      </Section>
      <Section title="Empty">
        <Empty className="w-80 border">
          <EmptyHeader>
            <EmptyTitle>No notes yet</EmptyTitle>
            <EmptyDescription>
              Create your first note or <a href="#import">import</a> some.
            </EmptyDescription>
          </EmptyHeader>
          <EmptyContent>
            <Button size="sm">New note</Button>
          </EmptyContent>
        </Empty>
      </Section>
    </>
  );
}

function Items() {
  return (
    <Section title="Items, collapsible and side navigation">
      <ItemGroup className="w-96">
        {(["default", "outline", "muted"] as const).map((variant) => (
          <Item key={variant} variant={variant}>
            <ItemContent>
              <ItemTitle>{variant} item</ItemTitle>
              <ItemDescription>A description that may run to two lines at most.</ItemDescription>
            </ItemContent>
            <ItemActions>
              <Button size="sm" variant="outline">
                Action
              </Button>
            </ItemActions>
          </Item>
        ))}
        <ItemSeparator />
        <Item size="sm" variant="outline" render={<a href="#item" />}>
          <ItemHeader>
            <span>Header</span>
            <Badge variant="secondary">new</Badge>
          </ItemHeader>
          <ItemContent>
            <ItemTitle>Small link item</ItemTitle>
          </ItemContent>
        </Item>
        <Item size="xs" variant="muted">
          <ItemContent>
            <ItemTitle>Extra-small item</ItemTitle>
          </ItemContent>
          <Kbd>Ctrl N</Kbd>
        </Item>
      </ItemGroup>
      <Collapsible defaultOpen className="w-56">
        <CollapsibleTrigger render={<Button variant="ghost" size="sm" />}>
          <ChevronDownIcon />
          Folders
        </CollapsibleTrigger>
        <CollapsibleContent className="pl-6 text-xs">
          <p>Inbox</p>
          <p>Projects</p>
        </CollapsibleContent>
      </Collapsible>
      <SideNav className="h-48 w-56 rounded-lg p-2">
        <SidebarMenu>
          <SidebarMenuItem>
            <SideNavMenuButton isActive tooltip="General">
              <InboxIcon />
              <span>General</span>
            </SideNavMenuButton>
          </SidebarMenuItem>
          <SidebarMenuItem>
            <SideNavMenuButton variant="outline">
              <FolderIcon />
              <span>Sync</span>
            </SideNavMenuButton>
          </SidebarMenuItem>
          <SidebarMenuItem>
            <SideNavMenuButton size="sm">
              <span>About (small)</span>
            </SideNavMenuButton>
          </SidebarMenuItem>
        </SidebarMenu>
      </SideNav>
    </Section>
  );
}

function Gallery() {
  return (
    <TooltipProvider>
      <main className="flex flex-col gap-8 p-6">
        <Buttons />
        <Basics />
        <TabsGallery />
        <Forms />
        <Feedback />
        <Items />
      </main>
    </TooltipProvider>
  );
}

function SidebarView() {
  const variant = (params.get("variant") ?? "inset") as SidebarProps["variant"];
  const collapsible = (params.get("collapsible") ?? "icon") as SidebarProps["collapsible"];
  const open = params.get("open") !== "false";
  return (
    <SidebarProvider defaultOpen={open}>
      <Sidebar variant={variant} collapsible={collapsible}>
        <SidebarHeader>
          <InputGroup>
            <InputGroupInput placeholder="Search" />
            <InputGroupAddon>
              <SearchIcon />
            </InputGroupAddon>
          </InputGroup>
        </SidebarHeader>
        <SidebarContent>
          <SidebarGroup>
            <SidebarGroupLabel>Folders</SidebarGroupLabel>
            <SidebarGroupContent>
              <SidebarMenu>
                {folders.map((name, index) => (
                  <SidebarMenuItem key={name}>
                    <SidebarMenuButton isActive={index === 0} tooltip={name} size={index === 4 ? "lg" : "default"}>
                      <FolderIcon />
                      <span>{name}</span>
                    </SidebarMenuButton>
                    <SidebarMenuAction showOnHover={index > 0}>
                      <MoreHorizontalIcon />
                    </SidebarMenuAction>
                    {index === 1 && (
                      <SidebarMenuSub>
                        <li>
                          <SidebarMenuButton size="sm">
                            <span>Nested</span>
                          </SidebarMenuButton>
                        </li>
                      </SidebarMenuSub>
                    )}
                  </SidebarMenuItem>
                ))}
              </SidebarMenu>
            </SidebarGroupContent>
          </SidebarGroup>
        </SidebarContent>
        <SidebarFooter>
          <SidebarMenuButton variant="outline">
            <span>Settings</span>
          </SidebarMenuButton>
        </SidebarFooter>
      </Sidebar>
      <SidebarInset className="p-6">
        <h1 className="text-sm font-semibold">Main area</h1>
        <p className="text-xs text-muted-foreground">The note view sits here.</p>
      </SidebarInset>
    </SidebarProvider>
  );
}

function Backdrop() {
  return (
    <main className="grid grid-cols-3 gap-4 p-6">
      {folders.map((name) => (
        <Card key={name}>
          <CardContent>
            <p className="font-medium">{name}</p>
            <p className="text-muted-foreground">Behind the layer.</p>
          </CardContent>
        </Card>
      ))}
    </main>
  );
}

function DialogView() {
  return (
    <>
      <Backdrop />
      <Dialog defaultOpen>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Rename note</DialogTitle>
            <DialogDescription>
              Give the note a new title. <a href="#help">Learn more</a>
            </DialogDescription>
          </DialogHeader>
          <Input defaultValue="Roadmap" />
          <DialogFooter showCloseButton>
            <Button>Save</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}

function AlertView() {
  const size = params.get("size") === "sm" ? "sm" : "default";
  return (
    <>
      <Backdrop />
      <AlertDialog defaultOpen>
        <AlertDialogContent size={size}>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete note?</AlertDialogTitle>
            <AlertDialogDescription>The note moves to the trash and leaves every device.</AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <Button variant="outline">Cancel</Button>
            <Button variant="destructive">Delete</Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
}

function SheetView() {
  const side = (params.get("side") ?? "right") as "top" | "right" | "bottom" | "left";
  return (
    <>
      <Backdrop />
      <Sheet defaultOpen>
        <SheetContent side={side}>
          <SheetHeader>
            <SheetTitle>Note details</SheetTitle>
            <SheetDescription>Created yesterday, 1.2 KB.</SheetDescription>
          </SheetHeader>
        </SheetContent>
      </Sheet>
    </>
  );
}

function MenuView() {
  return (
    <main className="p-6">
      <DropdownMenu defaultOpen modal={false}>
        <DropdownMenuTrigger render={<Button variant="outline" />}>Options</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuGroup>
            <DropdownMenuLabel>Note</DropdownMenuLabel>
            <DropdownMenuItem>
              <FolderIcon />
              Open
            </DropdownMenuItem>
            <DropdownMenuItem inset>Inset item</DropdownMenuItem>
            <DropdownMenuItem disabled>Disabled</DropdownMenuItem>
          </DropdownMenuGroup>
          <DropdownMenuSeparator />
          <MenuChoices pinned sort="date" />
          <DropdownMenuSeparator />
          <DropdownMenuSub defaultOpen>
            <DropdownMenuSubTrigger>Move to</DropdownMenuSubTrigger>
            <DropdownMenuSubContent>
              {folders.map((name) => (
                <DropdownMenuItem key={name}>{name}</DropdownMenuItem>
              ))}
            </DropdownMenuSubContent>
          </DropdownMenuSub>
          <DropdownMenuItem variant="destructive">Delete</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </main>
  );
}

/** Trigger placed by the query: `x` and `y` in px from the top left. */
function PlacedMenuView() {
  const x = Number(params.get("x") ?? 24);
  const y = Number(params.get("y") ?? 24);
  const triggerWidth = params.get("w") ?? "auto";
  return (
    <main>
      <div className="fixed" style={{ left: x, top: y }}>
        <DropdownMenu>
          <DropdownMenuTrigger render={<Button variant="outline" style={{ width: triggerWidth }} />}>Menu</DropdownMenuTrigger>
          <DropdownMenuContent>
            <DropdownMenuCheckboxItem defaultChecked={false}>Pinned</DropdownMenuCheckboxItem>
            <DropdownMenuItem>Open</DropdownMenuItem>
            <DropdownMenuSub>
              <DropdownMenuSubTrigger>Move to</DropdownMenuSubTrigger>
              <DropdownMenuSubContent>
                <DropdownMenuItem>Inbox</DropdownMenuItem>
                <DropdownMenuItem>A folder with a longer name</DropdownMenuItem>
              </DropdownMenuSubContent>
            </DropdownMenuSub>
            {Array.from({ length: Number(params.get("extra") ?? 0) }, (_, i) => (
              <DropdownMenuItem key={i}>Extra {i + 1}</DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
    </main>
  );
}

function ContextView() {
  return (
    <main className="p-6">
      <ContextMenu>
        <ContextMenuTrigger className="flex h-40 w-80 items-center justify-center rounded-lg border border-dashed text-xs">
          Right-click here
        </ContextMenuTrigger>
        <ContextMenuContent>
          <ContextMenuItem>Open</ContextMenuItem>
          <ContextMenuItem inset>Open in new window</ContextMenuItem>
          <ContextMenuSeparator />
          <ContextMenuSub>
            <ContextMenuSubTrigger>Move to</ContextMenuSubTrigger>
            <ContextMenuSubContent>
              {folders.map((name) => (
                <ContextMenuItem key={name}>{name}</ContextMenuItem>
              ))}
            </ContextMenuSubContent>
          </ContextMenuSub>
          <ContextMenuItem variant="destructive">Delete</ContextMenuItem>
        </ContextMenuContent>
      </ContextMenu>
    </main>
  );
}

function PickersView() {
  return (
    <main className="flex gap-6 p-6" style={{ paddingTop: Number(params.get("pad") ?? 24) }}>
      <Select
        defaultValue="EUR"
        defaultOpen={params.get("open") === "select"}
        items={{ USD: "US Dollars", EUR: "Euro", GBP: "Pound Sterling" }}
      >
        <SelectTrigger aria-label="Currency">
          <SelectValue />
        </SelectTrigger>
        <SelectContent alignItemWithTrigger={params.get("align") !== "false"}>
          <SelectItem value="USD">US Dollars</SelectItem>
          <SelectItem value="EUR">Euro</SelectItem>
          <SelectItem value="GBP">Pound Sterling</SelectItem>
        </SelectContent>
      </Select>
      <Select>
        <SelectTrigger size="sm" aria-label="Empty select">
          <SelectValue placeholder="Select a currency" />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="USD">US Dollars</SelectItem>
        </SelectContent>
      </Select>
      <div className="w-56">
        <FolderCombobox defaultOpen={params.get("open") === "combobox"} />
      </div>
      <Tooltip defaultOpen={params.get("open") === "tooltip"}>
        <TooltipTrigger render={<Button variant="outline" />}>Hover me</TooltipTrigger>
        <TooltipContent side="bottom">
          New note <Kbd>Ctrl N</Kbd>
        </TooltipContent>
      </Tooltip>
    </main>
  );
}

function CommandView() {
  return (
    <>
      <Backdrop />
      <CommandDialog defaultOpen>
        <CommandInput placeholder="Type a command or search..." />
        <CommandList>
          <CommandEmpty>No results found.</CommandEmpty>
          <CommandGroup heading="Blocks">
            {["heading-1", "bullet-list", "task-list", "code-block"].map((id) => (
              <CommandItem key={id} value={id}>
                <CommandItemIcon id={id} />
                {id}
              </CommandItem>
            ))}
          </CommandGroup>
          <CommandSeparator />
          <CommandGroup heading="App">
            <CommandItem data-checked="true">Dark theme</CommandItem>
            <CommandItem>
              Settings
              <CommandShortcut>Ctrl+,</CommandShortcut>
            </CommandItem>
          </CommandGroup>
        </CommandList>
      </CommandDialog>
    </>
  );
}

/** Controls opened by the browser tests. */
function InteractiveView() {
  const [alertOpen, setAlertOpen] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);
  const groupWidth = params.get("group") ?? "28rem";
  return (
    <main className="flex flex-col items-start gap-4 p-6">
      <Dialog>
        <DialogTrigger render={<Button variant="outline" />}>Open dialog</DialogTrigger>
        <DialogContent>
          <DialogTitle>Plain dialog</DialogTitle>
          <Input aria-label="Dialog field" />
        </DialogContent>
      </Dialog>
      <Button variant="outline" onClick={() => setAlertOpen(true)}>
        Open alert
      </Button>
      <AlertDialog open={alertOpen} onOpenChange={setAlertOpen}>
        <AlertDialogContent>
          <AlertDialogTitle>Confirm</AlertDialogTitle>
          <AlertDialogFooter>
            <Button onClick={() => setAlertOpen(false)}>OK</Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
      <Button variant="outline" onClick={() => setSheetOpen(true)}>
        Open sheet
      </Button>
      <Sheet open={sheetOpen} onOpenChange={setSheetOpen}>
        <SheetContent>
          <SheetHeader>
            <SheetTitle>Side sheet</SheetTitle>
          </SheetHeader>
        </SheetContent>
      </Sheet>
      <ContextMenu>
        <ContextMenuTrigger className="flex h-24 w-64 items-center justify-center rounded-lg border border-dashed">
          Context area
        </ContextMenuTrigger>
        <ContextMenuContent>
          <ContextMenuItem>Open</ContextMenuItem>
          <ContextMenuSub>
            <ContextMenuSubTrigger>Move to</ContextMenuSubTrigger>
            <ContextMenuSubContent>
              <ContextMenuItem>Inbox</ContextMenuItem>
            </ContextMenuSubContent>
          </ContextMenuSub>
        </ContextMenuContent>
      </ContextMenu>
      <Tabs defaultValue="a">
        <TabsList variant="line">
          <TabsTrigger value="a">Line A</TabsTrigger>
          <TabsTrigger value="b">Line B</TabsTrigger>
        </TabsList>
      </Tabs>
      <FieldGroup style={{ width: groupWidth }}>
        <Field orientation="responsive">
          <FieldLabel htmlFor="responsive-input">Responsive</FieldLabel>
          <Input id="responsive-input" />
        </Field>
      </FieldGroup>
    </main>
  );
}

const views: Record<string, () => ReactNode> = {
  interactive: InteractiveView,
  gallery: Gallery,
  sidebar: SidebarView,
  dialog: DialogView,
  alert: AlertView,
  sheet: SheetView,
  menu: MenuView,
  "placed-menu": PlacedMenuView,
  context: ContextView,
  pickers: PickersView,
  command: CommandView,
};

const View = views[view] ?? Gallery;

createRoot(document.getElementById("kit-root") ?? document.getElementById("root")!).render(
  <StrictMode>
    <View />
  </StrictMode>,
);
