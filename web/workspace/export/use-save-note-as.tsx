// "Save as Markdown..." and "Save as Plain Text..." for one note of the window,
// asking in the window's modal before an existing file is replaced, and saying
// there when the file could not be written.
import { useCallback } from "react";
import { Button } from "@/ui/button";
import { useModal } from "../modal";
import { useNotesWorkspace } from "../notes-workspace-provider";
import type { SaveFileHost } from "./export-host";
import type { SaveNoteKind } from "./save-note-as";

/** `host` stands in for the system's save dialog and files (tests). */
export function useSaveNoteAs(host?: SaveFileHost) {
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
        if (note) {
          // The writer of the saved file loads with the first save.
          const { saveNoteAs } = await import("./save-note-as");
          await saveNoteAs(note, kind, { confirmReplace, host });
        }
      } catch (error) {
        console.error("Failed to save note as file", error);
        modal({
          title: "Save failed",
          description: "The note could not be saved to the selected file.",
          footer: <Button onClick={close}>Close</Button>,
        });
      }
    },
    [close, confirmReplace, host, modal, workspace],
  );
}
