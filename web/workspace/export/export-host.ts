// The export's reach into the desktop host: the folder and save dialogs and the
// file service (attachment files are read relative to the data folder).
import { openDialog, saveDialog } from "@/lib/dialog";
import { copyFile, mkdir, writeTextFile } from "@/lib/fs";
import { hostInvoke } from "@/lib/bridge";
import { BaseDirectory, join } from "@/lib/path";
import type { ExportFileSystem } from "./export-notes";

export async function pickExportDestination(): Promise<string | null> {
  // The export writes folders inside the chosen one (notes/<folder>/, assets/<note>/), so
  // the pick admits its whole tree, not only its first level.
  const picked = await openDialog({ directory: true, multiple: false, recursive: true, title: "Choose Export Destination" });
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked;
}

export function fileExists(path: string): Promise<boolean> {
  return hostInvoke<boolean>("plugin:fs|exists", { path, options: {} });
}

export function createExportFileSystem(): ExportFileSystem {
  return {
    join: (...parts) => join(...parts),
    ensureDir: (path) => mkdir(path, { recursive: true }),
    exists: fileExists,
    writeTextFile: (path, text) => writeTextFile(path, text),
    copyAppDataFile: (relativePath, destination) => copyFile(relativePath, destination, { fromPathBaseDir: BaseDirectory.AppData }),
  };
}

/** The shell services `saveNoteAs` uses; tests put their own in place. */
export interface SaveFileHost {
  saveDialog: typeof saveDialog;
  exists: (path: string) => Promise<boolean>;
  writeTextFile: (path: string, text: string) => Promise<void>;
}

export const desktopSaveFileHost: SaveFileHost = {
  saveDialog,
  exists: fileExists,
  writeTextFile: (path, text) => writeTextFile(path, text),
};
