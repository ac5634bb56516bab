// The window's archived notes, each with "Unarchive" and "Delete".
import { MoreHorizontalIcon } from "lucide-react";
import { prettyDate } from "@/lib/format/dates";
import type { NoteSummary } from "@/store";
import { Button } from "@/ui/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "@/ui/dropdown-menu";
import { deleteConfirmation } from "@/workspace/delete-confirmation";
import { useModal } from "@/workspace/modal";
import { useOptionalNotesWorkspace } from "@/workspace/notes-workspace-provider";
import { SettingsRow, SettingsSection } from "./settings-section";

export function ArchivedNotesPage() {
  const workspace = useOptionalNotesWorkspace();
  const { modal, close } = useModal();
  const archived: readonly NoteSummary[] = workspace?.archivedNotes ?? [];

  const confirmDelete = (note: NoteSummary) =>
    modal({
      strict: true,
      ...deleteConfirmation([note.id], note.title),
      footer: (
        <>
          <Button variant="outline" onClick={close}>
            Cancel
          </Button>
          <Button
            variant="destructive"
            onClick={() => {
              void workspace?.deleteNotes([note.id]);
              close();
            }}
          >
            Delete
          </Button>
        </>
      ),
    });

  return (
    <SettingsSection title="Archived notes" description="Notes you archive appear here.">
      {archived.length === 0 ? (
        <SettingsRow>
          <span className="text-xs text-muted-foreground">No archived notes yet.</span>
        </SettingsRow>
      ) : (
        archived.map((note) => (
          <SettingsRow key={note.id}>
            <div className="grid min-w-0 gap-0.5">
              <span className="truncate text-xs font-medium">{note.title}</span>
              <span className="text-xs text-muted-foreground">Last updated {prettyDate(note.updated_at, true)}</span>
            </div>
            <DropdownMenu>
              <DropdownMenuTrigger render={<Button variant="ghost" size="icon-sm" aria-label={`Actions for ${note.title}`} />}>
                <MoreHorizontalIcon />
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                <DropdownMenuItem onClick={() => void workspace?.setArchivedNotes([note.id], false)}>Unarchive</DropdownMenuItem>
                <DropdownMenuSeparator />
                <DropdownMenuItem variant="destructive" onClick={() => confirmDelete(note)}>
                  Delete
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </SettingsRow>
        ))
      )}
    </SettingsSection>
  );
}
