// What the user is told about their notes from outside the window's own actions:
// a losing version kept as a conflict copy (by sync, or by a save that met another
// window's text it could not merge), and a note deleted here that came back with
// another device's edit. Any window may raise a notice; every window shows it.
import { useEffect, useRef } from "react";
import { emitEvent } from "@/lib/event";
import { NOTE_NOTICE_EVENT, type NoteNotice } from "@/store/conflict-copies";
import { toast } from "@/ui/toast";
import { onWindowsEvent } from "./notes-data";

export const noteNoticeTexts = {
  conflictCopy: (title: string) => `A conflicting version was kept as “${title}”.`,
  restored: (title: string) => `'${title}' was edited on another device and has been restored.`,
  open: "Open",
} as const;

/** Shows one notice as a toast; a conflict copy's toast opens the copy. */
export function showNoteNotice(notice: NoteNotice, open: (noteId: string) => void): void {
  // One toast per note and kind, however many windows or runs announce it.
  const id = `${notice.kind}:${notice.noteId}`;
  if (notice.kind === "conflict-copy") {
    toast.warning(noteNoticeTexts.conflictCopy(notice.title), {
      id,
      duration: 15_000,
      action: { label: noteNoticeTexts.open, onClick: () => open(notice.noteId) },
    });
  } else {
    toast.info(noteNoticeTexts.restored(notice.title), { id, duration: 10_000 });
  }
}

/** Tells every window of the program (this one included). */
export function announceNoteNotices(notices: NoteNotice[]): void {
  for (const notice of notices) {
    emitEvent(NOTE_NOTICE_EVENT, notice).catch((error: unknown) => console.warn("Failed to announce a note notice.", error));
  }
}

/** Shows the organisation's notices in this window; "Open" calls `open` with the note's id. */
export function useNoteNotices(organizationId: string, open: (noteId: string) => void): void {
  const openRef = useRef(open);
  useEffect(() => {
    openRef.current = open;
  }, [open]);
  useEffect(
    () =>
      onWindowsEvent<NoteNotice>(NOTE_NOTICE_EVENT, (notice) => {
        if (notice?.organizationId !== organizationId) return;
        showNoteNotice(notice, (noteId) => openRef.current(noteId));
      }),
    [organizationId],
  );
}
