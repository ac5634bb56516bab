// A pasted link to a note becomes a link titled with the note (and heading) it points at.
import type { Editor, EditorEvents } from "@tiptap/core";
import { readNoteLinkTarget } from "../links/link-helpers";
import { type NoteLinkTarget, noteLinkUrl } from "../note-text";

export interface NoteLinkLabelSources {
  resolveNoteLinkLabel?: (target: NoteLinkTarget) => Promise<string | null | undefined> | string | null | undefined;
  resolveNoteTitle?: (noteId: string) => Promise<string | null | undefined> | string | null | undefined;
}

async function tryText(read: () => Promise<string | null | undefined> | string | null | undefined): Promise<string> {
  try {
    return ((await read()) ?? "").trim();
  } catch {
    return "";
  }
}

/** The label of a note link: the handler's label, else the note's title, else the link itself. */
export async function resolveNoteLinkText(
  target: NoteLinkTarget,
  href: string,
  sources: NoteLinkLabelSources | undefined,
): Promise<string> {
  const label = sources?.resolveNoteLinkLabel ? await tryText(() => sources.resolveNoteLinkLabel!(target)) : "";
  if (label) return label;
  const title = sources?.resolveNoteTitle ? await tryText(() => sources.resolveNoteTitle!(target.noteId)) : "";
  return title || href;
}

/**
 * Handles a paste of one note link outside code: the link is normalised and, once its label
 * is known, the label linked to it replaces the selection of the moment of pasting, moved
 * along with the edits made meanwhile so that nothing typed in between is overwritten.
 */
export function pasteNoteLink(editor: Editor, text: string, sources: NoteLinkLabelSources | undefined): boolean {
  const trimmed = text.trim();
  if (!trimmed || /\s/.test(trimmed)) return false;
  if (editor.state.selection.$from.parent.type.spec.code === true) return false;
  const target = readNoteLinkTarget(trimmed);
  if (!target) return false;
  const href = noteLinkUrl(target);
  let { from, to } = editor.state.selection;
  const follow = ({ transaction }: EditorEvents["transaction"]) => {
    from = transaction.mapping.map(from, -1);
    to = Math.max(from, transaction.mapping.map(to, -1));
  };
  editor.on("transaction", follow);
  void resolveNoteLinkText(target, href, sources).then((label) => {
    editor.off("transaction", follow);
    if (editor.isDestroyed) return;
    editor
      .chain()
      .insertContentAt({ from, to }, { type: "text", text: label, marks: [{ type: "link", attrs: { href } }] })
      .run();
  });
  return true;
}
