// The context menu of a note (sidebar rows and tabs) and the shared note actions.
import { useEffect, useState, type MouseEvent, type ReactElement } from "react";
import { shareNotes } from "@/lib/share";
import { useWindowBootstrap } from "@/shell/window-bootstrap-context";
import { noteLinkUrl } from "@/editor/note-text";
import type { NoteSummary, PageWidth } from "@/store";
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
} from "@/ui/dropdown-menu";
import { Spinner } from "@/ui/spinner";
import { useLayoutControls } from "./layout-controls";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from "@/ui/context-menu";
import { requestVaultPassword } from "./app-actions-host";
import { useModal } from "./modal";
import { useNotesWorkspace } from "./notes-workspace-provider";
import { useSaveNoteAs } from "./export/use-save-note-as";
import { deleteConfirmation } from "./delete-confirmation";

type Flags = Pick<NoteSummary, "hidden" | "locked" | "archived">;

export interface NoteMenuLabels {
  hide: string;
  lock: string;
  archive: string;
  delete: string;
  share: string;
  closeTabs: string;
}

/** The labels of the note actions for these targets (plural when more than one id). */
export function noteMenuLabels(targetIds: readonly string[], notes: readonly Flags[]): NoteMenuLabels {
  const many = targetIds.length > 1;
  const all = (flag: keyof Flags) => notes.length > 0 && notes.every((note) => note[flag]);
  const pick = (one: string, several: string) => (many ? several : one);
  return {
    hide: all("hidden") ? pick("Unhide Note", "Unhide Notes") : pick("Hide Note", "Hide Notes"),
    lock: all("locked") ? pick("Remove Lock", "Remove Locks") : pick("Lock Note", "Lock Notes"),
    archive: all("archived") ? pick("Unarchive Note", "Unarchive Notes") : pick("Archive Note", "Archive Notes"),
    delete: pick("Delete Note", "Delete Notes"),
    share: pick("Share Note", "Share Notes"),
    closeTabs: pick("Close Tab", "Close Tabs"),
  };
}

// The plain-text writer (with its markdown reader) loads when a note is first copied or shared as text.
const loadPlainText = () => import("./export/plain-text");

/** The notes' texts joined for the clipboard, as stored or as plain text, a line of three dashes between notes. */
export async function notesClipboardText(contents: readonly string[], form: "markdown" | "plain"): Promise<string> {
  const { markdownToPlainText } = form === "plain" ? await loadPlainText() : { markdownToPlainText: (text: string) => text };
  return contents
    .map((content) => (form === "markdown" ? content : markdownToPlainText(content)))
    .filter((text) => text.trim() !== "")
    .join("\n\n---\n\n");
}

/** The actions both note menus share, for their targets. */
function useNoteMenuActions(targets: readonly string[]) {
  const workspace = useNotesWorkspace();
  const { confirm } = useModal();
  const notes = targets.flatMap((id) => workspace.notes.find((entry) => entry.id === id) ?? []);
  const labels = noteMenuLabels(targets, notes);
  const all = (flag: keyof Flags) => notes.length > 0 && notes.every((entry) => entry[flag]);
  const lock = () => {
    if (all("locked")) {
      if (!workspace.vaultUnlocked) requestVaultPassword(targets, false);
      else void workspace.setLockedNotes(targets, false);
    } else if (!workspace.isVaultConfigured) {
      requestVaultPassword(targets, true);
    } else void workspace.setLockedNotes(targets, true);
  };
  const confirmDelete = () =>
    confirm({
      ...deleteConfirmation(targets, notes[0]?.title ?? null),
      confirmLabel: "Delete",
      onConfirm: () => void workspace.deleteNotes(targets),
    });
  const copy = async (form: "markdown" | "plain") => {
    try {
      const loaded = await workspace.getLoadedNotes(targets);
      const text = await notesClipboardText(
        loaded.map((entry) => entry.content),
        form,
      );
      if (text !== "" && navigator.clipboard) await navigator.clipboard.writeText(text);
    } catch (error) {
      console.error(`Failed to copy note as ${form === "markdown" ? "markdown" : "plain text"}`, error);
    }
  };
  const copyLink = async () => {
    try {
      if (navigator.clipboard) await navigator.clipboard.writeText(noteLinkUrl({ noteId: targets[0] }));
    } catch (error) {
      console.error("Failed to copy note link", error);
    }
  };
  // The picker points at the clicked item, measured before the menu closes.
  const share = async (event: MouseEvent<HTMLElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    try {
      const loaded = await workspace.getLoadedNotes(targets);
      if (loaded.length > 0) {
        const { markdownToPlainText } = await loadPlainText();
        await shareNotes(loaded, { getBoundingClientRect: () => rect }, markdownToPlainText);
      }
    } catch (error) {
      console.error("Failed to share notes", error);
    }
  };
  const readable = notes.length > 0 && notes.every((entry) => !entry.locked || workspace.vaultUnlocked);
  return { workspace, notes, labels, all, lock, confirmDelete, copy, copyLink, share, readable };
}

/**
 * The note's "..." menu beside its title. Its targets are the selection when more than one
 * note is selected, else the note itself.
 */
export function NoteActionsMenu({
  note,
  trigger,
  autoFormatNoteDisabled,
  onAutoFormatNote,
  onOpenPageOptions,
}: {
  note: NoteSummary | null;
  trigger: ReactElement;
  autoFormatNoteDisabled: boolean;
  onAutoFormatNote?: () => Promise<unknown> | unknown;
  onOpenPageOptions?: () => void;
}) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger render={trigger} />
      <DropdownMenuContent align="end" className="min-w-52" data-preserve-note-selection="true">
        {note && (
          <NoteActionsMenuItems
            note={note}
            autoFormatNoteDisabled={autoFormatNoteDisabled}
            onAutoFormatNote={onAutoFormatNote}
            onOpenPageOptions={onOpenPageOptions}
          />
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function NoteActionsMenuItems({
  note,
  autoFormatNoteDisabled,
  onAutoFormatNote,
  onOpenPageOptions,
}: {
  note: NoteSummary;
  autoFormatNoteDisabled: boolean;
  onAutoFormatNote?: () => Promise<unknown> | unknown;
  onOpenPageOptions?: () => void;
}) {
  const selected = useNotesWorkspace().selectedNoteIds;
  const targets = selected.length > 1 ? selected : [note.id];
  const { workspace, notes, labels, all, lock, confirmDelete, copy, copyLink, share, readable } = useNoteMenuActions(targets);
  const layout = useLayoutControls();
  const saveAs = useSaveNoteAs();
  const [formatting, setFormatting] = useState(false);
  const many = targets.length > 1;
  const only = notes.length === 1 ? notes[0] : null;
  const singleReadable = only !== null && (!only.locked || workspace.vaultUnlocked);
  const openPageOptions = onOpenPageOptions ?? layout?.openNoteDetails;
  const autoFormat = async () => {
    if (!onAutoFormatNote) return;
    setFormatting(true);
    try {
      await onAutoFormatNote();
    } catch (error) {
      console.error("Failed to auto format note", error);
    } finally {
      setFormatting(false);
    }
  };
  return (
    <>
      <DropdownMenuItem disabled={!readable} onClick={() => void copy("plain")}>
        Copy as Plain Text
      </DropdownMenuItem>
      <DropdownMenuItem disabled={!readable} onClick={() => void copy("markdown")}>
        Copy as Markdown
      </DropdownMenuItem>
      <DropdownMenuItem disabled={!onAutoFormatNote || autoFormatNoteDisabled || many || formatting} onClick={() => void autoFormat()}>
        {formatting && <Spinner />}
        Auto Format Note
      </DropdownMenuItem>
      <DropdownMenuItem disabled={many} onClick={() => void copyLink()}>
        Copy Note Link
      </DropdownMenuItem>
      <DropdownMenuSub>
        <DropdownMenuSubTrigger disabled={!only}>Appearance</DropdownMenuSubTrigger>
        <DropdownMenuSubContent data-preserve-note-selection="true">
          <DropdownMenuCheckboxItem
            checked={only?.settings.showToc ?? false}
            onCheckedChange={(value) => only && void workspace.setShowTocNotes([only.id], value)}
          >
            Show Outline
          </DropdownMenuCheckboxItem>
          <DropdownMenuSeparator />
          <DropdownMenuGroup>
            <DropdownMenuLabel>Page width</DropdownMenuLabel>
            <DropdownMenuRadioGroup
              value={only?.settings.pageWidth ?? "wide"}
              onValueChange={(value) => only && void workspace.setPageWidthNotes([only.id], value as PageWidth)}
            >
              <DropdownMenuRadioItem value="narrow">Narrow</DropdownMenuRadioItem>
              <DropdownMenuRadioItem value="wide">Wide</DropdownMenuRadioItem>
              <DropdownMenuRadioItem value="full">Full</DropdownMenuRadioItem>
            </DropdownMenuRadioGroup>
          </DropdownMenuGroup>
        </DropdownMenuSubContent>
      </DropdownMenuSub>
      <DropdownMenuItem disabled={!openPageOptions} onClick={() => openPageOptions?.()}>
        Page Options
      </DropdownMenuItem>
      <DropdownMenuSeparator />
      <DropdownMenuItem onClick={() => void workspace.openNotesInTabs(targets)}>Open in New Tab</DropdownMenuItem>
      <DropdownMenuItem onClick={() => void workspace.openNotesInFocusedWindow(targets)}>Open in New Window</DropdownMenuItem>
      <DropdownMenuSeparator />
      <DropdownMenuItem onClick={() => void workspace.setHiddenNotes(targets, !all("hidden"))}>{labels.hide}</DropdownMenuItem>
      <DropdownMenuItem onClick={lock}>{labels.lock}</DropdownMenuItem>
      <DropdownMenuItem onClick={() => void workspace.setArchivedNotes(targets, !all("archived"))}>{labels.archive}</DropdownMenuItem>
      <DropdownMenuItem variant="destructive" onClick={confirmDelete}>
        {labels.delete}
      </DropdownMenuItem>
      <DropdownMenuSeparator />
      <DropdownMenuSub>
        <DropdownMenuSubTrigger disabled={!singleReadable}>Save as</DropdownMenuSubTrigger>
        <DropdownMenuSubContent data-preserve-note-selection="true">
          <DropdownMenuItem onClick={() => void saveAs(targets[0], "markdown")}>Save as Markdown</DropdownMenuItem>
          <DropdownMenuItem onClick={() => void saveAs(targets[0], "plainText")}>Save as Plain Text</DropdownMenuItem>
        </DropdownMenuSubContent>
      </DropdownMenuSub>
      <DropdownMenuItem disabled={!readable} onClick={(event) => void share(event)}>
        {labels.share}
      </DropdownMenuItem>
    </>
  );
}

/** The menu's items read the whole workspace, so they exist only while the menu is open. */
export function NoteContextMenu({ note, variant, children }: { note: NoteSummary; variant: "default" | "tab"; children: ReactElement }) {
  return (
    <ContextMenu>
      <ContextMenuTrigger render={children} />
      <ContextMenuContent data-preserve-note-selection="true">
        <NoteContextMenuItems noteId={note.id} variant={variant} />
      </ContextMenuContent>
    </ContextMenu>
  );
}

function NoteContextMenuItems({ noteId, variant }: { noteId: string; variant: "default" | "tab" }) {
  const workspace = useNotesWorkspace();
  const { prepareSelectionForContextMenu } = workspace;
  useEffect(() => prepareSelectionForContextMenu(noteId), [noteId, prepareSelectionForContextMenu]);
  const selected = workspace.selectedNoteIds;
  const targets = selected.includes(noteId) ? selected : [noteId];
  const { labels, lock, confirmDelete, copyLink, share, readable, all } = useNoteMenuActions(targets);
  const openTargets = workspace.openNoteIds.filter((id) => targets.includes(id));
  const bootstrap = useWindowBootstrap();
  // A tab of a focused window leaves it for a new focused window; elsewhere the notes open in one.
  const openInNewWindow = () => {
    if (variant === "tab" && bootstrap.kind === "focused") {
      void workspace.tearOutNotesToNewFocusedWindow({ noteIds: targets, sourceSessionId: bootstrap.sessionId, sourceKind: "tab" });
    } else void workspace.openNotesInFocusedWindow(targets);
  };

  return (
    <>
      <ContextMenuItem disabled={openTargets.length === 0} onClick={() => workspace.closeNotes(openTargets)}>
        {labels.closeTabs}
      </ContextMenuItem>
      <ContextMenuSeparator />
      {variant === "default" && <ContextMenuItem onClick={() => void workspace.openNotesInTabs(targets)}>Open in New Tab</ContextMenuItem>}
      <ContextMenuItem onClick={openInNewWindow}>Open in New Window</ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem onClick={() => void workspace.setHiddenNotes(targets, !all("hidden"))}>{labels.hide}</ContextMenuItem>
      <ContextMenuItem onClick={lock}>{labels.lock}</ContextMenuItem>
      <ContextMenuItem onClick={() => void workspace.setArchivedNotes(targets, !all("archived"))}>{labels.archive}</ContextMenuItem>
      <ContextMenuItem variant="destructive" onClick={confirmDelete}>
        {labels.delete}
      </ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem disabled={targets.length !== 1} onClick={() => void copyLink()}>
        Copy Note Link
      </ContextMenuItem>
      <ContextMenuItem disabled={!readable} onClick={(event) => void share(event)}>
        {labels.share}
      </ContextMenuItem>
    </>
  );
}
