// The context menu of a note (sidebar rows and tabs) and the shared note actions.
import { useEffect, type ReactElement } from "react";
import type { NoteSummary } from "@/store";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/ui/context-menu";
import { VAULT_SETUP_REQUESTED_EVENT } from "./app-actions-host";
import { useModal } from "./modal";
import { useNotesWorkspace } from "./notes-workspace-provider";

type Flags = Pick<NoteSummary, "hidden" | "locked" | "archived">;

export interface NoteMenuLabels {
  hide: string;
  lock: string;
  archive: string;
  delete: string;
  closeTabs: string;
}

/** The labels of the note actions for these targets (plural when more than one id). */
export function noteMenuLabels(
  targetIds: readonly string[],
  notes: readonly Flags[],
): NoteMenuLabels {
  const many = targetIds.length > 1;
  const all = (flag: keyof Flags) =>
    notes.length > 0 && notes.every((note) => note[flag]);
  const pick = (one: string, several: string) => (many ? several : one);
  return {
    hide: all("hidden")
      ? pick("Unhide Note", "Unhide Notes")
      : pick("Hide Note", "Hide Notes"),
    lock: all("locked")
      ? pick("Remove Lock", "Remove Locks")
      : pick("Lock Note", "Lock Notes"),
    archive: all("archived")
      ? pick("Unarchive Note", "Unarchive Notes")
      : pick("Archive Note", "Archive Notes"),
    delete: pick("Delete Note", "Delete Notes"),
    closeTabs: pick("Close Tab", "Close Tabs"),
  };
}

/**
 * The delete confirmation. Deleted notes leave every list and cannot be
 * brought back from the application, so the text says "delete" (the rows
 * stay marked as deleted in the database for sync).
 */
export function deleteConfirmation(
  targetIds: readonly string[],
  title: string | null,
): { title: string; description: string } {
  if (targetIds.length > 1) {
    return {
      title: "Delete notes?",
      description: `This will delete ${targetIds.length} notes. This action cannot be undone.`,
    };
  }
  return {
    title: "Delete note?",
    description: `This will delete "${title ?? "this note"}". This action cannot be undone.`,
  };
}

/** The menu's items read the whole workspace, so they exist only while the menu is open. */
export function NoteContextMenu({
  note,
  variant,
  children,
}: {
  note: NoteSummary;
  variant: "default" | "tab";
  children: ReactElement;
}) {
  return (
    <ContextMenu>
      <ContextMenuTrigger render={children} />
      <ContextMenuContent data-preserve-note-selection="true">
        <NoteContextMenuItems noteId={note.id} variant={variant} />
      </ContextMenuContent>
    </ContextMenu>
  );
}

function NoteContextMenuItems({
  noteId,
  variant,
}: {
  noteId: string;
  variant: "default" | "tab";
}) {
  const workspace = useNotesWorkspace();
  const { prepareSelectionForContextMenu } = workspace;
  useEffect(
    () => prepareSelectionForContextMenu(noteId),
    [noteId, prepareSelectionForContextMenu],
  );
  const note = { id: noteId };
  const { confirm } = useModal();
  const selected = workspace.selectedNoteIds;
  const targets = selected.includes(note.id) ? selected : [note.id];
  const notes = targets.flatMap(
    (id) => workspace.notes.find((entry) => entry.id === id) ?? [],
  );
  const labels = noteMenuLabels(targets, notes);
  const openTargets = workspace.openNoteIds.filter((id) =>
    targets.includes(id),
  );
  const all = (flag: keyof Flags) =>
    notes.length > 0 && notes.every((entry) => entry[flag]);

  const lock = () => {
    if (all("locked")) {
      if (!workspace.vaultUnlocked)
        window.dispatchEvent(new CustomEvent(VAULT_SETUP_REQUESTED_EVENT));
      else void workspace.setLockedNotes(targets, false);
    } else if (!workspace.isVaultConfigured) {
      window.dispatchEvent(new CustomEvent(VAULT_SETUP_REQUESTED_EVENT));
    } else void workspace.setLockedNotes(targets, true);
  };

  const confirmDelete = () =>
    confirm({
      ...deleteConfirmation(targets, notes[0]?.title ?? null),
      confirmLabel: "Delete",
      onConfirm: () => void workspace.deleteNotes(targets),
    });

  const copyMarkdown = async () => {
    try {
      const loaded = await workspace.getLoadedNotes(targets);
      const text = loaded
        .map((entry) => entry.content)
        .filter((content) => content.trim() !== "")
        .join("\n\n---\n\n");
      if (text !== "" && navigator.clipboard)
        await navigator.clipboard.writeText(text);
    } catch (error) {
      console.error("Failed to copy note as markdown", error);
    }
  };

  return (
    <>
      <ContextMenuItem
        disabled={openTargets.length === 0}
        onClick={() => workspace.closeNotes(openTargets)}
      >
        {labels.closeTabs}
      </ContextMenuItem>
      <ContextMenuSeparator />
      {variant === "default" && (
        <ContextMenuItem
          onClick={() => void workspace.openNotesInTabs(targets)}
        >
          Open in New Tab
        </ContextMenuItem>
      )}
      <ContextMenuItem
        onClick={() => void workspace.openNotesInFocusedWindow(targets)}
      >
        Open in New Window
      </ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem
        onClick={() => void workspace.setHiddenNotes(targets, !all("hidden"))}
      >
        {labels.hide}
      </ContextMenuItem>
      <ContextMenuItem onClick={lock}>{labels.lock}</ContextMenuItem>
      <ContextMenuItem
        onClick={() =>
          void workspace.setArchivedNotes(targets, !all("archived"))
        }
      >
        {labels.archive}
      </ContextMenuItem>
      <ContextMenuItem variant="destructive" onClick={confirmDelete}>
        {labels.delete}
      </ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem onClick={() => void copyMarkdown()}>
        Copy as Markdown
      </ContextMenuItem>
    </>
  );
}
