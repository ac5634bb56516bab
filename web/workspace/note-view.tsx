// The note view of the main window: the toolbar with the tabs, the active
// note in its editor, the details sidebar and the first-run state.
import { AppWindowIcon, EllipsisIcon, InfoIcon, PanelLeftIcon, PanelRightIcon, PaperclipIcon } from "lucide-react";
import { forwardRef, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  countWords,
  LazyEditor,
  fetchLinkMetadata,
  FileAttachmentCard,
  mergeCollapsedSections,
  useRegisterAutoFormatNoteHandler,
  useRegisterOpenFindHandler,
  useRegisterOpenReplaceHandler,
  type CollapsedSectionStateMap,
  type EditorHandle,
} from "@/editor";
import { openUrl } from "@/lib/opener";
import { watchUserInput } from "@/lib/user-input-clock";
import { markNoteSwitchStage } from "@/shell/note-switch-perf";
import { noteAttachmentHandlers, openNoteAttachment, type AttachmentFileDeps } from "@/sync/attachment-files";
import type { FileAttachment } from "@/editor/format/attributes";
import { pageWidthClass, READ_ONLY_DATABASE_MESSAGE, useDatabaseReadOnly, type Note, type PageWidth } from "@/store";
import { Button } from "@/ui/button";
import { Sidebar, SidebarContent, SidebarHeader, useSidebar } from "@/ui/sidebar";
import { Spinner } from "@/ui/spinner";
import { Switch } from "@/ui/switch";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/ui/tabs";
import { ToggleGroup, ToggleGroupItem } from "@/ui/toggle-group";
import { cn } from "@/ui/utils";
import { toast } from "@/ui/toast";
import { LazyLockedNotePlaceholder } from "@/vault/lazy-vault-dialogs";
import { useEditorWorkspace, useNotesWorkspace, useSelectionWorkspace } from "./notes-workspace-provider";
import { buildNoteLinkHandlers, type NoteLinkHandlers } from "./note-links";
import { NoteActionsMenu } from "./note-menus";
import { registerPendingNoteReports } from "./notes-data";
import { SidebarResizeHandle } from "./sidebar-resize";
import { useSidebarSwipeGesture } from "./sidebar-swipe";
import { useActiveNoteAttachments } from "./use-active-note-attachments";
import { NoteTabs } from "./note-tabs";
import { WorkspaceNotices } from "./workspace-notices";

/** The addresses the note view hands to the system's opener; anything else stays closed. */
const OPENABLE_PROTOCOLS = new Set(["http:", "https:", "mailto:"]);

export function isOpenableExternalUrl(url: string): boolean {
  try {
    return OPENABLE_PROTOCOLS.has(new URL(url.trim()).protocol);
  } catch {
    return false;
  }
}

/** Opens a link of a note outside the application; a failure is only logged. */
export function openNoteExternalUrl(url: string, open: (url: string) => Promise<void> = openUrl): void {
  if (!isOpenableExternalUrl(url)) {
    console.error("Refused to open a link that is not http, https or mailto", url);
    return;
  }
  void Promise.resolve()
    .then(() => open(url.trim()))
    .catch((error: unknown) => console.error("Failed to open URL", url, error));
}

/** Where a newly shown note puts the caret: an untouched new note starts in its title. */
export function autoFocusTargetFor(note: Pick<Note, "title" | "content">): "title" | "content" {
  return note.title === "Untitled" && note.content.trim() === "" ? "title" : "content";
}

export interface NoteEditorProps {
  note: Note | null;
  autoFocus: boolean;
  /** When the caret was asked for (`performance.now()`): a click or key press since then wins. */
  autoFocusRequestedAt?: number;
  onAutoFocusHandled: () => void;
  /** The note's text as the editor reports it, with the note it belongs to and when it was last edited. */
  onChange: (markdown: string, noteId: string, editedAt?: number, from?: string) => void;
  onTitleCommit: (title: string) => void;
  onCollapsedSectionStateMapChange?: (map: CollapsedSectionStateMap) => void;
  titleAccessory?: ReactNode;
  emptyState: ReactNode;
  /** A heading of this note to scroll to once, and the report that it was reached. */
  scrollToHeadingId?: string | null;
  onScrollToHeadingHandled?: (headingId: string) => void;
  /** Titles, labels, search and opening of links between notes. */
  internalNoteLinkHandlers?: NoteLinkHandlers;
  /** The organisation the note belongs to: its attachments are stored and looked up there. */
  organizationId?: string | null;
  /** Where attachment bytes are written and opened; the host's data folder unless given. */
  attachmentFileDeps?: AttachmentFileDeps;
  /** Shown but not editable (the notes database may not be written). */
  readOnly?: boolean;
}

/** The workspace's binding of the rich note editor: what it is handed and where its reports go. */
export const NoteEditor = forwardRef<EditorHandle, NoteEditorProps>(function NoteEditor(
  {
    note,
    autoFocus,
    autoFocusRequestedAt,
    onAutoFocusHandled,
    onChange,
    onTitleCommit,
    onCollapsedSectionStateMapChange,
    titleAccessory,
    emptyState,
    scrollToHeadingId,
    onScrollToHeadingHandled,
    internalNoteLinkHandlers,
    organizationId,
    attachmentFileDeps,
    readOnly = false,
  },
  ref,
) {
  const editorNote = useMemo(
    () => (note ? { ...note, settings: { ...note.settings, showToc: note.settings?.showToc ?? false } } : null),
    [note],
  );
  const noteId = note?.id;
  // Pasted and dropped files become attachments of this note; cards and images resolve through the same record.
  const attachmentHandlers = useMemo(
    () =>
      noteId && organizationId != null
        ? noteAttachmentHandlers({ noteId, organizationId, onError: showAttachmentFailure }, attachmentFileDeps)
        : undefined,
    [noteId, organizationId, attachmentFileDeps],
  );
  useEffect(() => {
    if (note) markNoteSwitchStage(note.id, "editorNoteReceived", { markdown: note.content });
  }, [note]);
  // The user's clicks and keys are watched from the start, not only once the editor's code has
  // loaded: one made while it loads must keep the caret from the focus asked for before it.
  useEffect(() => watchUserInput(), []);
  return (
    <LazyEditor
      ref={ref}
      note={editorNote}
      emptyState={emptyState}
      autoFocus={autoFocus}
      autoFocusTarget={note ? autoFocusTargetFor(note) : "content"}
      autoFocusRequestedAt={autoFocusRequestedAt}
      onAutoFocusHandled={onAutoFocusHandled}
      enableTableOfContents={editorNote?.settings.showToc === true}
      className="min-h-0 flex-1"
      surfaceClassName="px-4 pb-12"
      openExternalUrl={openNoteExternalUrl}
      fetchLinkMetadata={fetchLinkMetadata}
      onChange={onChange}
      onTitleCommit={onTitleCommit}
      onCollapsedSectionStateMapChange={onCollapsedSectionStateMapChange}
      titleAccessory={titleAccessory}
      scrollToHeadingId={scrollToHeadingId}
      onScrollToHeadingHandled={onScrollToHeadingHandled}
      internalNoteLinkHandlers={internalNoteLinkHandlers}
      clipboardMode="pennovaPortable"
      attachmentHandlers={readOnly ? undefined : attachmentHandlers}
      onNoteSwitchStage={markNoteSwitchStage}
      readOnly={readOnly}
    />
  );
});

/**
 * Registers the mounted editor's find, replace and auto-format with the window's formatting
 * actions, and its unreported text with the flush that runs before a reload or sign-out.
 */
function useMountedEditorHandle(handle: React.RefObject<EditorHandle | null>) {
  const autoFormat = useCallback(() => handle.current?.autoFormatNote(), [handle]);
  const openFind = useCallback(() => handle.current?.openFind(), [handle]);
  const openReplace = useCallback(() => handle.current?.openReplace(), [handle]);
  useRegisterAutoFormatNoteHandler(autoFormat);
  useRegisterOpenFindHandler(openFind);
  useRegisterOpenReplaceHandler(openReplace);
  useEffect(() => registerPendingNoteReports(() => handle.current?.flushPendingChange()), [handle]);
}

export function WelcomeEmptyState() {
  const { createWelcomeNote, isCreatingNote } = useEditorWorkspace();
  return (
    <div className="mx-auto flex max-w-md flex-col items-center gap-4 py-24 text-center" data-slot="welcome-empty-state">
      <div className="flex gap-2" aria-hidden>
        {[0, 1, 2].map((card) => (
          <div
            key={card}
            className="flex h-20 w-16 animate-in flex-col gap-1.5 rounded-lg border bg-card p-2 shadow-sm duration-[600ms] fade-in slide-in-from-bottom-2"
            style={{ animationDelay: `${card * 120}ms`, animationFillMode: "both" }}
          >
            <div className="h-1.5 w-3/4 rounded bg-muted-foreground/30" />
            <div className="h-1.5 w-full rounded bg-muted" />
            <div className="h-1.5 w-2/3 rounded bg-muted" />
          </div>
        ))}
      </div>
      <h2 className="font-heading text-xl font-semibold">Welcome to Pennova</h2>
      <p className="text-sm text-muted-foreground">Start with a guided note so you can explore writing, formatting, and blocks.</p>
      <Button size="lg" disabled={isCreatingNote} onClick={() => void createWelcomeNote()}>
        {isCreatingNote ? (
          <>
            <Spinner /> Creating…
          </>
        ) : (
          "Create my first note"
        )}
      </Button>
    </div>
  );
}

function NoNoteSelected() {
  const { createNote } = useEditorWorkspace();
  return (
    <div className="mx-auto flex max-w-sm flex-col items-center gap-2 py-24 text-center">
      <h2 className="text-sm font-medium">No note selected</h2>
      <p className="text-xs text-muted-foreground">Select a note from the sidebar or create a new one.</p>
      <Button variant="outline" onClick={() => void createNote()}>
        Create Note
      </Button>
    </div>
  );
}

export function WorkspaceToolbar({
  view,
  open,
  className,
  children,
}: {
  view: "main" | "focused";
  open: boolean;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <div
      className={cn(
        "sticky top-0 z-10 flex h-11 items-center gap-2 bg-background pr-4 transition-[padding] duration-200",
        view === "main" && !open ? "pl-[120px]" : "pl-4",
        "after:pointer-events-none after:absolute after:inset-x-0 after:top-full after:h-12 after:bg-gradient-to-b after:from-background after:to-transparent",
        className,
      )}
    >
      {children}
    </div>
  );
}

/**
 * The window's active note: nothing while it loads, the locked-note placeholder
 * while it is locked, else the editor with the note's "..." menu.
 */
export function ActiveNoteEditor() {
  const editor = useEditorWorkspace();
  const workspace = useNotesWorkspace();
  const { activeNote, activeNoteSummary } = editor;
  const handle = useRef<EditorHandle>(null);
  useMountedEditorHandle(handle);
  const databaseReadOnly = useDatabaseReadOnly();
  const [pendingHeadingScroll, setPendingHeadingScroll] = useState<{ noteId: string; headingId: string } | null>(null);
  const onScrollToHeadingHandled = useCallback(
    (headingId: string) => setPendingHeadingScroll((pending) => (pending?.headingId === headingId ? null : pending)),
    [],
  );
  const { notes, activeNoteId, vaultUnlocked, getLoadedNotes, selectNote, openNotesInFocusedWindow } = workspace;
  const noteLinkHandlers = useMemo(
    () =>
      buildNoteLinkHandlers({
        notes,
        activeNoteId,
        isLocked: (note) => note.locked && !vaultUnlocked,
        getLoadedNotes,
        selectNote,
        openNotesInFocusedWindow,
        setPendingHeadingScroll,
      }),
    [activeNoteId, getLoadedNotes, notes, openNotesInFocusedWindow, selectNote, vaultUnlocked],
  );

  if (editor.isHydrating || editor.isHydratingNoteLocking) return null;
  if (editor.isActiveNoteEffectivelyLocked) {
    return (
      <div className={cn("mx-auto w-full py-24", pageWidthClass(activeNoteSummary?.settings.pageWidth))} data-slot="locked-note">
        <LazyLockedNotePlaceholder />
      </div>
    );
  }
  if (editor.isActiveNoteContentLoading && !activeNote) return null;
  const emptyState = editor.notes.length === 0 ? <WelcomeEmptyState /> : <NoNoteSelected />;
  return (
    <div className={cn("mx-auto flex min-h-0 w-full flex-1 flex-col", pageWidthClass(activeNote?.settings.pageWidth))}>
      {databaseReadOnly && (
        <div className="w-full px-4 pb-3">
          <p
            role="status"
            className="rounded-md border border-border bg-muted px-3 py-2 text-xs text-foreground"
            data-slot="read-only-notice"
          >
            {READ_ONLY_DATABASE_MESSAGE}
          </p>
        </div>
      )}
      <NoteEditor
        ref={handle}
        readOnly={databaseReadOnly}
        note={activeNote}
        autoFocus={!!activeNote && editor.pendingEditorFocusNoteId === activeNote.id}
        autoFocusRequestedAt={editor.pendingEditorFocusAt ?? undefined}
        onAutoFocusHandled={() => activeNote && editor.consumePendingEditorFocus(activeNote.id)}
        onChange={(markdown, noteId, editedAt, from) => editor.updateNoteContent(noteId, markdown, editedAt, from)}
        onTitleCommit={(title) => activeNote && void editor.renameNote(activeNote.id, title)}
        onCollapsedSectionStateMapChange={(map) =>
          activeNote && void editor.updateNoteMetadata(activeNote.id, mergeCollapsedSections(activeNote.metadata, map))
        }
        emptyState={emptyState}
        internalNoteLinkHandlers={noteLinkHandlers}
        organizationId={editor.organizationId}
        scrollToHeadingId={pendingHeadingScroll?.noteId === activeNote?.id ? pendingHeadingScroll?.headingId : null}
        onScrollToHeadingHandled={onScrollToHeadingHandled}
        titleAccessory={
          activeNoteSummary ? (
            <NoteActionsMenu
              note={activeNoteSummary}
              autoFormatNoteDisabled={!activeNote || editor.isActiveNoteEffectivelyLocked || editor.isActiveNoteContentLoading}
              onAutoFormatNote={() => handle.current?.autoFormatNote()}
              trigger={
                <Button variant="ghost" size="icon-sm" aria-label="Note actions" title="Note actions" data-preserve-note-selection="true">
                  <EllipsisIcon />
                </Button>
              }
            />
          ) : null
        }
      />
    </div>
  );
}

/** Clears the note selection on a plain primary press in the note column, outside elements that keep it. */
export function useClearSelectionOnPress(within: string | null) {
  const { selectedNoteIds, clearSelection } = useSelectionWorkspace();
  return (event: React.PointerEvent) => {
    if (event.button !== 0 || event.shiftKey || event.metaKey || event.ctrlKey || event.altKey) return;
    if (selectedNoteIds.length === 0) return;
    const target = event.target as HTMLElement;
    if (within !== null && !target.closest(within)) return;
    if (target.closest('[data-note-item="true"], [data-preserve-note-selection="true"]')) return;
    clearSelection();
  };
}

export function MainView({ noteDetailsOpen, toggleNoteDetails }: { noteDetailsOpen: boolean; toggleNoteDetails: () => void }) {
  const editor = useEditorWorkspace();
  const workspace = useNotesWorkspace();
  const { open, toggleSidebar } = useSidebar();
  const onPointerDown = useClearSelectionOnPress('[data-editor-surface="true"]');
  const onSwipeWheel = useSidebarSwipeGesture();

  return (
    <main
      className="relative flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden bg-background"
      onPointerDown={onPointerDown}
      data-slot="main-view"
    >
      <WorkspaceToolbar view="main" open={open}>
        <Button variant="ghost" size="icon-sm" title="Toggle left sidebar" aria-label="Toggle left sidebar" onClick={toggleSidebar}>
          <PanelLeftIcon />
        </Button>
        <NoteTabs />
        <Button
          variant="ghost"
          size="icon-sm"
          className="hidden sm:inline-flex"
          title="Open note in focused window"
          aria-label="Open note in focused window"
          disabled={!workspace.activeNoteId}
          onClick={() => workspace.activeNoteId && void workspace.openNotesInFocusedWindow([workspace.activeNoteId])}
        >
          <AppWindowIcon />
        </Button>
        <Button
          variant="ghost"
          size="icon-sm"
          className="hidden md:inline-flex"
          title="Toggle note details"
          aria-label="Toggle note details"
          aria-pressed={noteDetailsOpen}
          onClick={toggleNoteDetails}
        >
          <PanelRightIcon />
        </Button>
      </WorkspaceToolbar>
      <WorkspaceNotices />
      {/* The note scrolls inside the editor's own surface, below the toolbar. */}
      <div className="flex min-h-0 flex-1 flex-col pt-2" onWheel={onSwipeWheel}>
        {editor.workspaceError && (
          <p role="alert" className="mx-auto w-full max-w-[48rem] px-4 pb-2 text-xs text-destructive">
            {editor.workspaceError}
          </p>
        )}
        {workspace.isActiveNoteSaveFailed && (
          <p role="status" className="mx-auto w-full max-w-[48rem] px-4 pb-2 text-xs text-destructive">
            Not saved. Trying again…
          </p>
        )}
        <ActiveNoteEditor />
      </div>
    </main>
  );
}

/** An attachment that could not be opened or downloaded: the person who asked hears why. */
export function showAttachmentFailure(message: string): void {
  toast.error(message);
}

export interface NoteFilesViewProps {
  /** The active note's text is loaded. */
  hasText: boolean;
  /** The active note is locked and the vault is locked. */
  locked: boolean;
  loading: boolean;
  error: string | null;
  files: readonly FileAttachment[];
  onOpen: (attachmentId: string) => void;
  onRename: (attachmentId: string, name: string) => void;
}

/** The details sidebar's Files tab: the active note's attachments as cards that open and rename. */
export function NoteFilesView({ hasText, locked, loading, error, files, onOpen, onRename }: NoteFilesViewProps) {
  let body: ReactNode;
  if (!hasText && !locked) body = <p className="text-muted-foreground">Select a note to view files.</p>;
  else if (loading) body = <p className="text-muted-foreground">Loading files...</p>;
  else if (error) body = <p className="text-destructive">{error}</p>;
  else if (files.length === 0)
    body = <p className="text-muted-foreground">{locked ? "Unlock this note to view attachments." : "No attachments yet."}</p>;
  else
    body = (
      <ul className="flex flex-col gap-2" aria-label="Attachments">
        {files.map((file) => (
          <li key={file.id} className="relative" data-attachment-id={file.id}>
            <FileAttachmentCard
              attachment={file}
              previewImages={false}
              thumbnailImages
              onOpen={() => onOpen(file.id)}
              onRename={(name) => onRename(file.id, name)}
            />
          </li>
        ))}
      </ul>
    );
  return (
    <div className="flex flex-col gap-3" data-slot="note-files">
      <h3 className="text-xs font-medium">Files</h3>
      {body}
    </div>
  );
}

function NoteFilesPanel({ open }: { open: boolean }) {
  const { activeNote, activeNoteId, isActiveNoteEffectivelyLocked, organizationId } = useNotesWorkspace();
  const content = activeNote?.content;
  const { files, loading, error, renameFile } = useActiveNoteAttachments({
    open,
    noteId: activeNoteId,
    content,
    locked: isActiveNoteEffectivelyLocked,
    organizationId,
  });
  return (
    <NoteFilesView
      hasText={content !== undefined}
      locked={isActiveNoteEffectivelyLocked}
      loading={loading}
      error={error}
      files={files}
      onOpen={(id) => void openNoteAttachment(id, organizationId).catch(reportAttachmentFailure)}
      onRename={(id, name) => void renameFile(id, name).catch(reportAttachmentFailure)}
    />
  );
}

const reportAttachmentFailure = (error: unknown) =>
  showAttachmentFailure(error instanceof Error && error.message.trim() !== "" ? error.message : "Unable to open attachment file.");

export function NoteDetailsSidebar({
  open,
  width,
  showResizeHandle = false,
  isResizing = false,
  onResizeStart,
}: {
  open: boolean;
  width: number;
  showResizeHandle?: boolean;
  isResizing?: boolean;
  onResizeStart?: (event: React.PointerEvent) => void;
}) {
  const workspace = useNotesWorkspace();
  const summary = workspace.activeNoteSummary;
  // Counted only while the panel shows, and once per text: a long note takes milliseconds.
  const content = open ? workspace.activeNote?.content : undefined;
  const stats = useMemo(() => (content === undefined ? null : countWords(content)), [content]);
  if (!open) return null;
  const format = new Intl.NumberFormat();
  return (
    <Sidebar
      side="right"
      variant="floating"
      collapsible="none"
      sidebarWidth={`${width}px`}
      data-slot="note-details-sidebar"
      data-resizing={isResizing || undefined}
      className="relative h-svh shrink-0 border-l"
    >
      {showResizeHandle && onResizeStart && (
        <SidebarResizeHandle label="Resize right sidebar" edge="left" onResizeStart={onResizeStart} className="hidden sm:block" />
      )}
      <Tabs defaultValue="info" className="min-h-0 flex-1 gap-0">
        <SidebarHeader className="pt-3">
          <TabsList variant="line" aria-label="Note details">
            <TabsTrigger value="info" aria-label="Info" title="Info">
              <InfoIcon />
            </TabsTrigger>
            <TabsTrigger value="files" aria-label="Files" title="Files">
              <PaperclipIcon />
            </TabsTrigger>
          </TabsList>
        </SidebarHeader>
        <SidebarContent className="px-3 text-xs">
          <TabsContent value="info" className="flex flex-col gap-4">
            <h3 className="text-xs font-medium">Statistics</h3>
            {stats ? (
              <dl className="grid grid-cols-2 gap-2">
                <div>
                  <dt className="text-muted-foreground">Words</dt>
                  <dd className="text-base font-medium">{format.format(stats.words)}</dd>
                </div>
                <div>
                  <dt className="text-muted-foreground">Characters</dt>
                  <dd className="text-base font-medium">{format.format(stats.characters)}</dd>
                </div>
              </dl>
            ) : (
              <p className="text-muted-foreground">Select a note to view statistics.</p>
            )}
            <label className="flex items-center justify-between gap-2">
              <span>Show Outline</span>
              <Switch
                checked={summary?.settings.showToc ?? false}
                disabled={!summary}
                onCheckedChange={(value) => summary && void workspace.setShowTocNotes([summary.id], value)}
              />
            </label>
            <div className="flex flex-col gap-1.5">
              <span>Page width</span>
              <ToggleGroup
                aria-label="Page width"
                value={[summary?.settings.pageWidth ?? "wide"]}
                disabled={!summary}
                onValueChange={(value) => {
                  const next = value[0] as PageWidth | undefined;
                  if (summary && next) void workspace.setPageWidthNotes([summary.id], next);
                }}
              >
                <ToggleGroupItem value="narrow">Narrow</ToggleGroupItem>
                <ToggleGroupItem value="wide">Wide</ToggleGroupItem>
                <ToggleGroupItem value="full">Full</ToggleGroupItem>
              </ToggleGroup>
            </div>
          </TabsContent>
          <TabsContent value="files">
            <NoteFilesPanel open={open} />
          </TabsContent>
        </SidebarContent>
      </Tabs>
    </Sidebar>
  );
}
