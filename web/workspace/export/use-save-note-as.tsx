// "Save as Markdown..." and "Save as Plain Text..." for one note of the window,
// asking in the window's modal before an existing file is replaced.
import { useCallback } from "react";
import { Button } from "@/ui/button";
import { useModal } from "../modal";
import { useNotesWorkspace } from "../notes-workspace-provider";
import { saveNoteAs, type SaveNoteKind } from "./save-note-as";

export function useSaveNoteAs() {
  const workspace = useNotesWorkspace();
  const { modal, close } = useModal();
  const confirmReplace = useCallback(
    (path: string) =>
      new Promise<boolean>((resolve) => {
        const answer = (replace: boolean) => {
          resolve(replace);
          close();
        };
        modal({
          strict: true,
          title: "Replace file?",
          description: `"${path}" already exists. Replacing it overwrites its contents.`,
          onClose: () => resolve(false),
          footer: (
            <>
              <Button variant="outline" onClick={() => answer(false)}>
                Cancel
              </Button>
              <Button variant="destructive" onClick={() => answer(true)}>
                Replace
              </Button>
            </>
          ),
        });
      }),
    [close, modal],
  );
  return useCallback(
    async (noteId: string, kind: SaveNoteKind) => {
      try {
        const [note] = await workspace.getLoadedNotes([noteId]);
        if (note) await saveNoteAs(note, kind, { confirmReplace });
      } catch (error) {
        console.error(`Failed to save note as ${kind === "markdown" ? "markdown" : "plain text"}`, error);
      }
    },
    [confirmReplace, workspace],
  );
}
