// Links between notes as the note view answers them for the editor: the shown note's
// target, titles and labels of linked notes, the title search of the link picker and
// opening a linked note (in this window, scrolled to its heading, or in a focused window).
import type { NoteLinkTarget } from "@/editor";
import type { Note, NoteSummary } from "@/store";

export type NoteLinkOpenMode = "current" | "new-tab" | "new-window";

/** How many notes the link picker offers for a typed title. */
export const NOTE_LINK_SEARCH_LIMIT = 8;

export interface NoteLinkSources {
  /** The listed notes in list order (hidden and archived included). */
  notes: readonly NoteSummary[];
  activeNoteId: string | null;
  /** Whether the note's text is closed to this window (locked while the vault is locked). */
  isLocked: (note: NoteSummary) => boolean;
  getLoadedNotes: (ids: readonly string[]) => Promise<Note[]>;
  selectNote: (noteId: string) => void;
  openNotesInFocusedWindow: (ids: string[]) => Promise<void> | void;
  setPendingHeadingScroll: (scroll: { noteId: string; headingId: string }) => void;
}

export interface NoteLinkHandlers {
  getCurrentNoteLinkTarget: () => NoteLinkTarget | null;
  resolveNoteTitle: (noteId: string) => string | null;
  resolveNoteLinkLabel: (target: NoteLinkTarget) => Promise<string | null>;
  searchNotes: (query: string) => Array<{ id: string; title: string }>;
  openNoteLink: (target: NoteLinkTarget, mode: NoteLinkOpenMode) => void;
}

export function buildNoteLinkHandlers(sources: NoteLinkSources): NoteLinkHandlers {
  const find = (id: string) => sources.notes.find((note) => note.id === id);
  return {
    getCurrentNoteLinkTarget: () => (sources.activeNoteId ? { noteId: sources.activeNoteId } : null),
    resolveNoteTitle: (noteId) => find(noteId)?.title ?? null,
    resolveNoteLinkLabel: async (target) => {
      const note = find(target.noteId);
      const title = note?.title.trim() ?? "";
      if (!note || title === "") return null;
      // A locked note's text is never fetched for a label: its title is enough, and a fetch
      // would report the lock as the workspace's error.
      if (!target.headingId || sources.isLocked(note)) return title;
      try {
        const [[loaded], { extractMarkdownHeadings }] = await Promise.all([
          sources.getLoadedNotes([note.id]),
          import("@/editor/heading-sections"),
        ]);
        const heading = loaded ? extractMarkdownHeadings(loaded.content).find((entry) => entry.id === target.headingId) : undefined;
        return heading?.text ? `${title} - ${heading.text}` : title;
      } catch {
        return title;
      }
    },
    searchNotes: (query) => {
      const needle = query.trim().toLowerCase();
      if (needle === "") return [];
      const found: Array<{ id: string; title: string }> = [];
      for (const note of sources.notes) {
        if (!note.title.toLowerCase().includes(needle)) continue;
        found.push({ id: note.id, title: note.title });
        if (found.length === NOTE_LINK_SEARCH_LIMIT) break;
      }
      return found;
    },
    openNoteLink: (target, mode) => {
      if (mode === "new-window") {
        void sources.openNotesInFocusedWindow([target.noteId]);
        return;
      }
      if (target.headingId) sources.setPendingHeadingScroll({ noteId: target.noteId, headingId: target.headingId });
      sources.selectNote(target.noteId);
    },
  };
}
