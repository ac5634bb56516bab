import { hostCall } from "./bridge";

export interface ShareAnchor {
  x: number;
  y: number;
  width: number;
  height: number;
}

// Shows the host's share picker (Copy, E-mail, Save) for the text, pointing
// at the anchor (CSS pixels of the page); rejects with the host's text, e.g.
// "No shareable note content was provided.".
export function shareNoteText(text: string, anchor: ShareAnchor | null): Promise<void> {
  return hostCall<void>("share_note_text", { payload: { text, anchor } });
}

export interface ShareableNote {
  title: string;
  content: string;
}

/**
 * The shared text of notes: each note's trimmed title and trimmed plain text
 * with a blank line between (empty parts left out), empty notes dropped, the
 * notes separated by a line of three dashes between blank lines.
 */
export function shareNotesText(notes: readonly ShareableNote[], toPlainText: (markdown: string) => string): string {
  return notes
    .map((note) => [note.title.trim(), toPlainText(note.content).trim()].filter((part) => part !== "").join("\n\n"))
    .filter((text) => text !== "")
    .join("\n\n---\n\n");
}

/** Shares the notes' text through the host's picker, pointing at `anchor`; does nothing when there is no text. */
export async function shareNotes(
  notes: readonly ShareableNote[],
  anchor: Pick<Element, "getBoundingClientRect"> | null,
  toPlainText: (markdown: string) => string,
  share: typeof shareNoteText = shareNoteText,
): Promise<void> {
  const text = shareNotesText(notes, toPlainText);
  if (text === "") {
    console.error("Failed to share notes: no shareable note content found.");
    return;
  }
  const box = anchor?.getBoundingClientRect();
  await share(text, box ? { x: box.x, y: box.y, width: box.width, height: box.height } : null);
}
