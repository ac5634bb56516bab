// The main window's left sidebar: new note, search, the folder tree, the
// notes outside folders (or the search results) and the footer.
import {
  ChevronRightIcon,
  FolderIcon,
  FolderOpenIcon,
  FolderPlusIcon,
  LockIcon,
  LockOpenIcon,
  PlusIcon,
  SearchIcon,
  SettingsIcon,
  SquarePenIcon,
  XIcon,
} from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { noteSummaryEquals, type Folder, type NoteSummary } from "@/store";
import { Button } from "@/ui/button";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "@/ui/context-menu";
import { InputGroup, InputGroupAddon, InputGroupButton, InputGroupInput } from "@/ui/input-group";
import { Sidebar, SidebarContent, SidebarFooter, SidebarHeader, useSidebar } from "@/ui/sidebar";
import { cn } from "@/ui/utils";
import { AccountMenu } from "./account-menu";
import { useModal } from "./modal";
import { SidebarResizeHandle } from "./sidebar-resize";
import { NoteContextMenu } from "./note-menus";
import { NoteFlags } from "./note-tabs";
import { useNotesWorkspace, useSidebarWorkspace } from "./notes-workspace-provider";

export const FOLDER_INDENT_PX = 12;
export const FOLDER_MAX_DEPTH = 10;

export function folderIndent(depth: number): number {
  return Math.min(depth, FOLDER_MAX_DEPTH) * FOLDER_INDENT_PX;
}

/** Roots: folders without a parent or whose parent is not listed, in list order. */
export function folderRoots(folders: readonly Folder[]): Folder[] {
  const ids = new Set(folders.map((folder) => folder.id));
  return folders.filter((folder) => !folder.parent_folder_id || !ids.has(folder.parent_folder_id));
}

/** Unfiled notes first, then each folder's notes in folder-list order. */
export function orderedSidebarNoteIds(
  regular: readonly NoteSummary[],
  folders: readonly Folder[],
  byFolder: Readonly<Record<string, readonly NoteSummary[]>>,
): string[] {
  return [...regular.map((note) => note.id), ...folders.flatMap((folder) => (byFolder[folder.id] ?? []).map((note) => note.id))];
}

/** The note an arrow key moves to in the sidebar order, or null at either end. */
export function sidebarKeyTarget(
  order: readonly string[],
  start: string | null,
  key: "ArrowUp" | "ArrowDown",
  toEnd: boolean,
): string | null {
  if (order.length === 0) return null;
  if (toEnd) {
    const target = key === "ArrowUp" ? order[0] : order[order.length - 1];
    return target === start ? null : target;
  }
  const position = start ? order.indexOf(start) : -1;
  if (position === -1) return key === "ArrowUp" ? order[order.length - 1] : order[0];
  const next = position + (key === "ArrowUp" ? -1 : 1);
  return next < 0 || next >= order.length ? null : order[next];
}

interface NoteRowProps {
  note: NoteSummary;
  highlighted: boolean;
  selected: boolean;
  description?: string;
  vaultUnlocked: boolean;
  depth?: number;
  onRowClick: (noteId: string, event: React.MouseEvent) => void;
  register: (noteId: string, element: HTMLButtonElement | null) => void;
}

export const SidebarNoteItem = memo(
  function SidebarNoteItem({ note, highlighted, selected, description, vaultUnlocked, depth = 0, onRowClick, register }: NoteRowProps) {
    const muted = (note.hidden || note.archived) && !highlighted && !selected;
    return (
      <li className="list-none">
        <NoteContextMenu note={note} variant="default">
          <button
            type="button"
            data-note-item="true"
            data-sidebar-note-id={note.id}
            data-active={highlighted || undefined}
            ref={(element) => register(note.id, element)}
            onClick={(event) => onRowClick(note.id, event)}
            style={depth > 0 ? { paddingLeft: 8 + folderIndent(depth) } : undefined}
            className={cn(
              "flex w-full min-w-0 items-center gap-1 rounded-md px-2 py-1 text-left text-xs outline-none",
              "hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-sidebar-ring",
              selected && "bg-sidebar-accent text-sidebar-accent-foreground",
              highlighted && "bg-sidebar-accent font-medium text-sidebar-accent-foreground",
            )}
          >
            <span className="flex min-w-0 flex-1 flex-col">
              <span className={cn("truncate", muted && "text-muted-foreground")}>{note.title}</span>
              {description && (
                <span
                  className="truncate text-[11px] text-muted-foreground [&_b]:font-semibold [&_b]:text-foreground"
                  // Snippets come from the store's search with its own <b> marks only.
                  dangerouslySetInnerHTML={{ __html: sanitizeSnippet(description) }}
                />
              )}
            </span>
            <NoteFlags note={note} vaultUnlocked={vaultUnlocked} />
          </button>
        </NoteContextMenu>
      </li>
    );
  },
  (a, b) =>
    noteSummaryEquals(a.note, b.note) &&
    a.highlighted === b.highlighted &&
    a.selected === b.selected &&
    a.description === b.description &&
    a.vaultUnlocked === b.vaultUnlocked &&
    a.depth === b.depth &&
    a.onRowClick === b.onRowClick &&
    a.register === b.register,
);

/** Escapes a snippet's text and keeps only bare <b> and </b> marks. */
export function sanitizeSnippet(snippet: string): string {
  const escaped = snippet.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
  return escaped.replace(/&lt;(\/?)b&gt;/g, "<$1b>");
}

interface FolderNodeProps {
  folder: Folder;
  depth: number;
  path: ReadonlySet<string>;
  childrenOf: ReadonlyMap<string, Folder[]>;
  rowProps: (note: NoteSummary, depth: number) => NoteRowProps;
  notesByFolder: Readonly<Record<string, readonly NoteSummary[]>>;
  open: Readonly<Record<string, boolean>>;
  setOpen: (folderId: string, value: boolean) => void;
  renaming: string | null;
  startRename: (folderId: string | null) => void;
  onRename: (folderId: string, title: string) => Promise<unknown>;
  onDelete: (folder: Folder) => void;
  onCreateNote: (folderId: string) => void;
  onCreateSubfolder: (folderId: string) => void;
}

function FolderRenameInput({ folder, onDone }: { folder: Folder; onDone: (title: string | null) => void }) {
  const [text, setText] = useState(folder.title);
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (title: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(title);
  };
  return (
    <input
      ref={input}
      aria-label="Folder name"
      value={text}
      onChange={(event) => setText(event.target.value)}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          event.stopPropagation();
          finish(text);
        } else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          finish(null);
        }
      }}
      onBlur={() => finish(text)}
      className="h-6 min-w-0 flex-1 rounded border border-input bg-background px-1 text-xs outline-none"
    />
  );
}

function FolderNode(props: FolderNodeProps) {
  const { folder, depth, path, childrenOf, notesByFolder, open, setOpen, renaming } = props;
  const isOpen = !!open[folder.id];
  const notes = notesByFolder[folder.id] ?? [];
  const nextPath = useMemo(() => new Set([...path, folder.id]), [path, folder.id]);
  const subfolders = (childrenOf.get(folder.id) ?? []).filter((child) => !nextPath.has(child.id));
  const isRenaming = renaming === folder.id;

  const commitRename = (title: string | null) => {
    const trimmed = title?.trim().slice(0, 255) ?? "";
    if (title === null || trimmed === "" || trimmed === folder.title) return props.startRename(null);
    void props.onRename(folder.id, trimmed).finally(() => props.startRename(null));
  };

  return (
    <li className="list-none" data-folder-id={folder.id}>
      <ContextMenu>
        <ContextMenuTrigger
          render={
            <div
              role="button"
              tabIndex={0}
              aria-expanded={isOpen}
              onClick={() => !isRenaming && setOpen(folder.id, !isOpen)}
              onKeyDown={(event) => {
                if (!isRenaming && (event.key === "Enter" || event.key === " ")) {
                  event.preventDefault();
                  setOpen(folder.id, !isOpen);
                }
              }}
              style={{ paddingLeft: 8 + folderIndent(depth) }}
              className="group/folder flex h-7 w-full min-w-0 cursor-default items-center gap-1.5 rounded-md pr-1 text-xs outline-none hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-sidebar-ring"
            />
          }
        >
          <ChevronRightIcon className={cn("size-3 shrink-0 text-muted-foreground transition-transform", isOpen && "rotate-90")} />
          {isOpen ? <FolderOpenIcon className="size-3.5 shrink-0" /> : <FolderIcon className="size-3.5 shrink-0" />}
          {isRenaming ? (
            <FolderRenameInput folder={folder} onDone={commitRename} />
          ) : (
            <span
              className="min-w-0 flex-1 truncate"
              onDoubleClick={(event) => {
                event.preventDefault();
                event.stopPropagation();
                setOpen(folder.id, true);
                props.startRename(folder.id);
              }}
            >
              {folder.title}
            </span>
          )}
          <button
            type="button"
            title="New note in folder"
            onClick={(event) => {
              event.stopPropagation();
              props.onCreateNote(folder.id);
            }}
            className="ml-auto hidden size-5 shrink-0 items-center justify-center rounded text-muted-foreground group-hover/folder:flex hover:bg-sidebar"
          >
            <PlusIcon className="size-3" />
            <span className="sr-only">New note in folder</span>
          </button>
        </ContextMenuTrigger>
        <ContextMenuContent>
          <ContextMenuItem onClick={() => props.onCreateNote(folder.id)}>New note</ContextMenuItem>
          <ContextMenuItem onClick={() => props.onCreateSubfolder(folder.id)}>New subfolder</ContextMenuItem>
          <ContextMenuItem disabled> Open folder in new window</ContextMenuItem>
          <ContextMenuSeparator />
          <ContextMenuItem variant="destructive" onClick={() => props.onDelete(folder)}>
            Delete folder
          </ContextMenuItem>
        </ContextMenuContent>
      </ContextMenu>
      {isOpen && (notes.length > 0 || subfolders.length > 0) && (
        <ul className="flex flex-col gap-px">
          {notes.map((note) => (
            <SidebarNoteItem key={note.id} {...props.rowProps(note, depth + 1)} />
          ))}
          {subfolders.map((child) => (
            <FolderNode key={child.id} {...props} folder={child} depth={depth + 1} path={nextPath} />
          ))}
        </ul>
      )}
    </li>
  );
}

export function FolderTree({
  rowProps,
  renameRequest,
  onRenameRequestHandled,
}: {
  rowProps: (note: NoteSummary, depth: number) => NoteRowProps;
  renameRequest: string | null;
  onRenameRequestHandled: () => void;
}) {
  const { folders, folderSidebarNotesById, renameFolder, deleteFolder, createFolder, createNoteInFolder } = useSidebarWorkspace();
  const { confirm } = useModal();
  const [open, setOpenMap] = useState<Record<string, boolean>>({});
  const [renaming, setRenaming] = useState<string | null>(null);
  const setOpen = useCallback((folderId: string, value: boolean) => setOpenMap((map) => ({ ...map, [folderId]: value })), []);

  useEffect(() => {
    if (!renameRequest || !folders.some((folder) => folder.id === renameRequest)) return;
    setOpen(renameRequest, true);
    setRenaming(renameRequest);
    onRenameRequestHandled();
  }, [folders, onRenameRequestHandled, renameRequest, setOpen]);

  const childrenOf = useMemo(() => {
    const map = new Map<string, Folder[]>();
    for (const folder of folders) {
      if (!folder.parent_folder_id) continue;
      map.set(folder.parent_folder_id, [...(map.get(folder.parent_folder_id) ?? []), folder]);
    }
    return map;
  }, [folders]);

  const onDelete = (folder: Folder) =>
    confirm({
      title: "Delete folder subtree?",
      description: `Delete "${folder.title}" and all nested folders? All notes in this folder subtree will be deleted.`,
      confirmLabel: "Delete",
      onConfirm: () => void deleteFolder(folder.id),
    });

  const onCreateSubfolder = async (parentId: string) => {
    const created = await createFolder("New folder", parentId);
    if (created) setRenaming(created.id);
  };

  if (folders.length === 0) return <p className="px-2 py-1 text-xs text-muted-foreground">No folders yet.</p>;
  const empty = new Set<string>();
  return (
    <ul className="flex flex-col gap-px" aria-label="Folders">
      {folderRoots(folders).map((folder) => (
        <FolderNode
          key={folder.id}
          folder={folder}
          depth={0}
          path={empty}
          childrenOf={childrenOf}
          rowProps={rowProps}
          notesByFolder={folderSidebarNotesById}
          open={open}
          setOpen={setOpen}
          renaming={renaming}
          startRename={setRenaming}
          onRename={renameFolder}
          onDelete={onDelete}
          onCreateNote={(folderId) => void createNoteInFolder(folderId)}
          onCreateSubfolder={(folderId) => void onCreateSubfolder(folderId)}
        />
      ))}
    </ul>
  );
}

function SectionHeader({ label, children }: { label: string; children?: ReactNode }) {
  return (
    <div className="flex h-7 items-center justify-between px-2 text-[11px] font-medium text-muted-foreground">
      <span>{label}</span>
      {children}
    </div>
  );
}

/** Row height of the windowed notes list; long lists draw only what is in view. */
const ROW_HEIGHT = 26;
const WINDOW_THRESHOLD = 300;

function NotesList({
  notes,
  rowProps,
  scroller,
}: {
  notes: readonly NoteSummary[];
  rowProps: (note: NoteSummary, depth: number) => NoteRowProps;
  scroller: React.RefObject<HTMLDivElement | null>;
}) {
  const list = useRef<HTMLUListElement>(null);
  const [range, setRange] = useState({ start: 0, end: 80 });
  const windowed = notes.length > WINDOW_THRESHOLD;
  useEffect(() => {
    if (!windowed) return;
    const element = scroller.current;
    if (!element) return;
    const update = () => {
      // The list's top within the scrolled content, and the first row in view.
      const listTop = list.current ? list.current.getBoundingClientRect().top - element.getBoundingClientRect().top + element.scrollTop : 0;
      const row = Math.max(0, Math.floor((element.scrollTop - listTop) / ROW_HEIGHT));
      // The drawn range moves in steps of 20 rows, so most scroll frames draw nothing new.
      const first = Math.max(0, Math.floor(row / 20) * 20 - 20);
      const count = Math.ceil(element.clientHeight / ROW_HEIGHT) + 60;
      setRange((current) => (current.start === first ? current : { start: first, end: first + count }));
    };
    update();
    element.addEventListener("scroll", update, { passive: true });
    return () => element.removeEventListener("scroll", update);
  }, [scroller, windowed]);
  if (!windowed) {
    return (
      <ul className="flex flex-col gap-px">
        {notes.map((note) => (
          <SidebarNoteItem key={note.id} {...rowProps(note, 0)} />
        ))}
      </ul>
    );
  }
  const visible = notes.slice(range.start, range.end);
  return (
    <ul ref={list} className="relative" style={{ height: notes.length * ROW_HEIGHT }}>
      <div style={{ transform: `translateY(${range.start * ROW_HEIGHT}px)` }} className="flex flex-col">
        {visible.map((note) => (
          <div key={note.id} style={{ height: ROW_HEIGHT }}>
            <SidebarNoteItem {...rowProps(note, 0)} />
          </div>
        ))}
      </div>
    </ul>
  );
}

export function LeftSidebar({
  width,
  showResizeHandle = false,
  isResizing = false,
  onResizeStart,
}: {
  width: number;
  showResizeHandle?: boolean;
  isResizing?: boolean;
  onResizeStart?: (event: React.PointerEvent) => void;
}) {
  const sidebar = useSidebarWorkspace();
  const workspace = useNotesWorkspace();
  const { isMobile, setOpenMobile } = useSidebar();
  const {
    folders,
    folderSidebarNotesById,
    regularSidebarNotes,
    displayActiveNoteId,
    selectedNoteIds,
    selectNoteWithModifiers,
    navigateToNoteWithKeyboard,
    searchSnippetByNoteId,
    vaultUnlocked,
    searchQuery,
    setSearchQuery,
    isSearchActive,
    isSearchingNotes,
  } = sidebar;
  const order = useMemo(
    () => orderedSidebarNoteIds(regularSidebarNotes, folders, folderSidebarNotesById),
    [folderSidebarNotesById, folders, regularSidebarNotes],
  );
  const orderRef = useRef(order);
  orderRef.current = order;
  const rows = useRef(new Map<string, HTMLButtonElement>());
  const content = useRef<HTMLDivElement>(null);
  const owner = useRef(false);
  const remembered = useRef<string | null>(null);
  const [renameRequest, setRenameRequest] = useState<string | null>(null);

  const register = useCallback((noteId: string, element: HTMLButtonElement | null) => {
    if (element) rows.current.set(noteId, element);
    else rows.current.delete(noteId);
  }, []);

  const onRowClick = useCallback(
    (noteId: string, event: React.MouseEvent) => {
      owner.current = true;
      remembered.current = noteId;
      rows.current.get(noteId)?.focus();
      if (isMobile) setOpenMobile(false);
      selectNoteWithModifiers(noteId, orderRef.current, { shiftKey: event.shiftKey, metaKey: event.metaKey, ctrlKey: event.ctrlKey });
    },
    [isMobile, selectNoteWithModifiers, setOpenMobile],
  );

  useEffect(() => {
    if (displayActiveNoteId && order.includes(displayActiveNoteId)) remembered.current = displayActiveNoteId;
    else if (!(order.length === 0 && isSearchActive)) remembered.current = null;
  }, [displayActiveNoteId, isSearchActive, order]);

  // The sidebar owns the arrow keys after a click or focus inside it, until a press elsewhere.
  useEffect(() => {
    const onPointerDown = (event: PointerEvent) => {
      if (!content.current?.contains(event.target as Node)) owner.current = false;
    };
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (content.current?.contains(document.activeElement)) owner.current = true;
      if (!owner.current || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
      const ids = orderRef.current;
      const focused = [...rows.current.entries()].find(([, element]) => element === document.activeElement)?.[0];
      const start = [focused, remembered.current, displayActiveNoteId].find((id): id is string => !!id && ids.includes(id)) ?? null;
      event.preventDefault();
      event.stopPropagation();
      const target = sidebarKeyTarget(ids, start, event.key, event.metaKey || event.ctrlKey);
      if (!target) return;
      remembered.current = target;
      navigateToNoteWithKeyboard(target, ids, { shiftKey: event.shiftKey }, { isRepeat: event.repeat });
      requestAnimationFrame(() => {
        const row = rows.current.get(target);
        if (!row) {
          remembered.current = null;
          return;
        }
        row.focus();
        row.scrollIntoView({ block: "nearest" });
      });
    };
    window.addEventListener("pointerdown", onPointerDown, true);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("pointerdown", onPointerDown, true);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [displayActiveNoteId, navigateToNoteWithKeyboard]);

  const selected = useMemo(() => new Set(selectedNoteIds), [selectedNoteIds]);
  const rowProps = useCallback(
    (note: NoteSummary, depth: number): NoteRowProps => ({
      note,
      depth,
      highlighted: note.id === displayActiveNoteId,
      selected: selected.has(note.id),
      description: searchSnippetByNoteId[note.id],
      vaultUnlocked,
      onRowClick,
      register,
    }),
    [displayActiveNoteId, onRowClick, register, searchSnippetByNoteId, selected, vaultUnlocked],
  );

  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape" && searchQuery.trim() !== "") {
      event.preventDefault();
      event.stopPropagation();
      setSearchQuery("");
    }
  };

  const createNote = () => void sidebar.createNote();
  const newFolder = async () => {
    const folder = await sidebar.createFolder();
    if (folder) setRenameRequest(folder.id);
  };

  return (
    <Sidebar sidebarWidth={`${width}px`} disableDesktopTransition={isResizing} data-slot="left-sidebar">
      {showResizeHandle && onResizeStart && <SidebarResizeHandle label="Resize left sidebar" edge="right" onResizeStart={onResizeStart} />}
      <SidebarHeader className="gap-1 pt-10">
        <div className="flex justify-end">
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Create note"
            title="Create note"
            disabled={sidebar.isCreatingNote}
            onClick={createNote}
          >
            <SquarePenIcon />
          </Button>
        </div>
        <InputGroup>
          <InputGroupAddon>
            <SearchIcon />
          </InputGroupAddon>
          <InputGroupInput
            placeholder="Search..."
            title="Search notes"
            aria-label="Search notes"
            autoComplete="off"
            autoCorrect="off"
            spellCheck={false}
            value={searchQuery}
            onChange={(event) => setSearchQuery(event.target.value)}
            onKeyDown={onSearchKeyDown}
          />
          {searchQuery.trim() !== "" && (
            <InputGroupAddon align="inline-end">
              <InputGroupButton size="icon-xs" aria-label="Clear" title="Clear" onClick={() => setSearchQuery("")}>
                <XIcon />
              </InputGroupButton>
            </InputGroupAddon>
          )}
        </InputGroup>
      </SidebarHeader>
      <SidebarContent ref={content} onFocus={() => (owner.current = true)} className="gap-2 px-2">
        <section>
          <SectionHeader label="Folders">
            <Button variant="ghost" size="icon-xs" aria-label="New folder" title="New folder" onClick={() => void newFolder()}>
              <FolderPlusIcon />
            </Button>
          </SectionHeader>
          <FolderTree rowProps={rowProps} renameRequest={renameRequest} onRenameRequestHandled={() => setRenameRequest(null)} />
        </section>
        <section>
          <SectionHeader label={isSearchActive ? "Results" : "Notes"}>
            <Button
              variant="ghost"
              size="icon-xs"
              aria-label="Create note"
              title="Create note"
              disabled={sidebar.isCreatingNote}
              onClick={createNote}
            >
              <PlusIcon />
            </Button>
          </SectionHeader>
          {regularSidebarNotes.length === 0 && isSearchActive ? (
            <p className="px-2 py-1 text-xs text-muted-foreground">{isSearchingNotes ? "Searching..." : "No matching notes."}</p>
          ) : (
            <NotesList notes={regularSidebarNotes} rowProps={rowProps} scroller={content} />
          )}
        </section>
      </SidebarContent>
      <SidebarFooter className="flex-row items-center justify-between">
        <AccountMenu
          trigger={
            <Button
              variant="ghost"
              size="icon-sm"
              title="Open settings"
              aria-label="Open settings"
              className="opacity-50 transition-opacity hover:opacity-100 aria-expanded:opacity-100"
            >
              <SettingsIcon />
            </Button>
          }
        />
        <Button
          variant="ghost"
          size="icon-sm"
          title={workspace.vaultUnlocked ? "Lock vault" : "Unlock vault"}
          aria-label={workspace.vaultUnlocked ? "Lock vault" : "Unlock vault"}
          disabled={workspace.isVaultBusy}
          onClick={() => window.dispatchEvent(new CustomEvent("pennova:vault-toggle-requested"))}
        >
          {workspace.vaultUnlocked ? <LockOpenIcon /> : <LockIcon />}
        </Button>
      </SidebarFooter>
    </Sidebar>
  );
}
