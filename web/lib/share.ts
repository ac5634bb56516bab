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
