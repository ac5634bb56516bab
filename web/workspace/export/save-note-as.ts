// Saves one note as a markdown or plain-text file the user names.
import { safeExportFileName } from "./export-names";
import { desktopSaveFileHost, type SaveFileHost } from "./export-host";
import { markdownToPlainText } from "./plain-text";

export type SaveNoteKind = "markdown" | "plainText";

const kinds: Record<SaveNoteKind, { title: string; extension: string; filterName: string }> = {
  markdown: { title: "Save as Markdown", extension: "md", filterName: "Markdown" },
  plainText: { title: "Save as Plain Text", extension: "txt", filterName: "Plain Text" },
};

export interface SaveNoteAsOptions {
  host?: SaveFileHost;
  /**
   * Asked when adding the extension to the chosen name points at a file that already
   * exists (the save dialog only confirmed the name without it). False keeps that file.
   */
  confirmReplace?: (path: string) => Promise<boolean>;
}

/** The path to write: the extension is added unless the chosen name already ends with it. */
export function pathWithExtension(path: string, extension: string): string {
  return path.toLowerCase().endsWith(`.${extension}`) ? path : `${path}.${extension}`;
}

/** Answers the path written, or null when the user cancelled. */
export async function saveNoteAs(
  note: { title: string; content: string },
  kind: SaveNoteKind,
  options: SaveNoteAsOptions = {},
): Promise<string | null> {
  const host = options.host ?? desktopSaveFileHost;
  const { title, extension, filterName } = kinds[kind];
  const chosen = await host.saveDialog({
    title,
    defaultPath: `${safeExportFileName(note.title, "Untitled")}.${extension}`,
    filters: [{ name: filterName, extensions: [extension] }],
  });
  if (!chosen) return null;
  const path = pathWithExtension(chosen, extension);
  if (path !== chosen && (await host.exists(path))) {
    const replace = options.confirmReplace ?? (async (target: string) => window.confirm(`Replace ${target}?`));
    if (!(await replace(path))) return null;
  }
  const content = kind === "markdown" ? note.content : markdownToPlainText(note.content);
  await host.writeTextFile(path, content);
  return path;
}
