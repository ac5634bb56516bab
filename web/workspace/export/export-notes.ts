// Exports an organisation's notes into a folder: one markdown file per note with
// a front-matter header, each note's attachments copied beside them, and a
// manifest of what was written and what could not be.
import { prettyTimeStamp } from "@/lib/format/dates";
import { errorMessage } from "@/lib/errors";
import { nowIso } from "@/lib/time";
import { folderService, noteAttachmentService, noteService } from "@/store";
import type { Folder, Note, NoteAttachment, NoteSummary } from "@/store";
import { attachmentPathFor, isSafeAttachmentPath } from "@/sync/attachment-path";
import { exportRootName, relativeExportPath, safeExportFileName, uniqueAssetDirectoryName, uniqueExportPath } from "./export-names";
import { rewriteAttachmentDirectives, type ExportedAttachmentRef } from "./rewrite-attachments";

export const MANIFEST_FILE_NAME = "pennova-export.json";

export interface ExportFileSystem {
  join: (...parts: string[]) => Promise<string>;
  /** Creates the folder and its parents; succeeds when it exists. */
  ensureDir: (path: string) => Promise<void>;
  /** Whether anything (a file, a folder, a link) has that path. */
  exists: (path: string) => Promise<boolean>;
  writeTextFile: (path: string, text: string) => Promise<void>;
  /** Copies a file given relative to the data folder to an absolute path. */
  copyAppDataFile: (relativePath: string, destination: string) => Promise<void>;
}

export type ExportPhase = "loading" | "copying_attachments" | "writing_manifest";

export interface ExportProgress {
  phase: ExportPhase;
  completed: number;
  total: number;
  noteId?: string;
}

export type ExportWarningCode = "note_missing" | "attachment_copy_failed" | "attachment_reference_missing";

export interface ExportWarning {
  code: ExportWarningCode;
  message: string;
  noteId?: string;
  attachmentId?: string;
  sourcePath?: string;
}

export interface ExportManifestNote {
  id: string;
  title: string;
  folderId: string | null;
  folderTitle: string | null;
  exportedPath: string;
  createdAt: string;
  updatedAt: string;
  hidden: boolean;
  locked: boolean;
  archived: boolean;
  pinned: boolean;
}

export interface ExportManifestAttachment {
  id: string;
  noteId: string;
  fileName: string;
  mimeType: string;
  sizeBytes: number;
  checksumSha256: string | null;
  sourceRelativePath: string;
  exportedPath: string | null;
  status: "exported" | "failed";
}

export interface ExportManifest {
  formatVersion: 1;
  exportedAt: string;
  noteCount: number;
  attachmentCount: number;
  notes: ExportManifestNote[];
  attachments: ExportManifestAttachment[];
  warnings: ExportWarning[];
}

export interface ExportResult {
  outputDirectory: string;
  rootDirectory: string;
  manifestPath: string;
  noteCount: number;
  attachmentCount: number;
  warningCount: number;
  warnings: ExportWarning[];
}

export interface ExportOptions {
  outputDirectory: string;
  organizationId: string;
  onProgress?: (progress: ExportProgress) => void;
  noteIds?: readonly string[];
}

interface LoadedNote {
  note: Note;
  attachments: NoteAttachment[];
  folder: Folder | null;
}

function frontMatterValue(value: unknown): string {
  if (value === null || value === undefined) return "null";
  if (typeof value === "boolean") return value ? "true" : "false";
  return JSON.stringify(value);
}

export function noteFrontMatter(note: Note, folder: Folder | null): string {
  const fields: Array<[string, unknown]> = [
    ["id", note.id],
    ["title", note.title],
    ["folder", folder?.title ?? null],
    ["created", note.created_at],
    ["updated", note.updated_at],
    ["hidden", note.hidden],
    ["locked", note.locked],
    ["archived", note.archived],
    ["pinned", note.pinned],
  ];
  return `---\n${fields.map(([name, value]) => `${name}: ${frontMatterValue(value)}`).join("\n")}\n---\n\n`;
}

function plural(count: number, word: string): string {
  return count === 1 ? `1 ${word}` : `${count} ${word}s`;
}

export function exportSummaryText(result: Pick<ExportResult, "noteCount" | "attachmentCount" | "warningCount">): string {
  const base = `${plural(result.noteCount, "note")} and ${plural(result.attachmentCount, "attachment")} exported`;
  return result.warningCount > 0 ? `${base} with ${plural(result.warningCount, "warning")}.` : `${base}.`;
}

/** Creates a root folder no earlier export holds, so a second export in the same minute never mixes with the first. */
async function createRoot(fs: ExportFileSystem, outputDirectory: string, stamp: string): Promise<string> {
  for (let n = 1; ; n += 1) {
    const root = await fs.join(outputDirectory, exportRootName(stamp, n));
    if (await fs.exists(root)) continue;
    await fs.ensureDir(root);
    return root;
  }
}

/**
 * How many notes are read or written at once: each file or store call crosses the
 * host's bridge, and a few calls in flight hide its round trip.
 */
export const EXPORT_CONCURRENCY = 8;

/**
 * Runs `task` for every item with at most `limit` running at once; the results keep
 * the items' order. The first failure is thrown once the running tasks have settled,
 * and no new task starts after it.
 */
export async function inOrder<T, R>(
  items: readonly T[],
  task: (item: T, index: number) => Promise<R>,
  limit = EXPORT_CONCURRENCY,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  let failure: { error: unknown } | null = null;
  const worker = async () => {
    while (failure === null && next < items.length) {
      const index = next++;
      try {
        results[index] = await task(items[index]!, index);
      } catch (error) {
        failure ??= { error };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  if (failure !== null) throw (failure as { error: unknown }).error;
  return results;
}

async function loadNotes(organizationId: string, noteIds: readonly string[] | undefined, warnings: ExportWarning[]): Promise<LoadedNote[]> {
  const [summaries, folders] = await Promise.all([noteService.listSummaries({ organizationId }), folderService.list({ organizationId })]);
  const foldersById = new Map(folders.map((folder) => [folder.id, folder]));
  let picked: NoteSummary[] = summaries;
  if (noteIds) {
    const byId = new Map(summaries.map((summary) => [summary.id, summary]));
    picked = [];
    for (const id of new Set(noteIds)) {
      const summary = byId.get(id);
      if (summary) picked.push(summary);
      else warnings.push({ code: "note_missing", message: "A requested note could not be found.", noteId: id });
    }
  }
  const read = await inOrder(picked, async (summary) => {
    const note = await noteService.get({ organizationId, noteId: summary.id });
    if (!note) return { summary, loaded: null };
    const attachments = await noteAttachmentService.list({ organizationId, noteId: note.id });
    return { summary, loaded: { note, attachments, folder: note.folder_id ? (foldersById.get(note.folder_id) ?? null) : null } };
  });
  const loaded: LoadedNote[] = [];
  for (const { summary, loaded: entry } of read) {
    if (entry) loaded.push(entry);
    else warnings.push({ code: "note_missing", message: `Note ${summary.title} could not be loaded.`, noteId: summary.id });
  }
  return loaded;
}

export async function exportNotesToFolder(options: ExportOptions, fs: ExportFileSystem): Promise<ExportResult> {
  const { outputDirectory, organizationId, onProgress, noteIds } = options;
  const report = (progress: ExportProgress) => onProgress?.(progress);
  report({ phase: "loading", completed: 0, total: 1 });
  const exportedAt = nowIso();
  const warnings: ExportWarning[] = [];
  const loaded = await loadNotes(organizationId, noteIds, warnings);

  const root = await createRoot(fs, outputDirectory, prettyTimeStamp());
  const manifestPath = await fs.join(root, MANIFEST_FILE_NAME);
  await fs.ensureDir(await fs.join(root, "notes"));
  await fs.ensureDir(await fs.join(root, "assets"));

  // Names are taken in export order, before any file is written, so the same
  // notes always get the same paths however the writes below interleave.
  const usedNotePaths = new Set<string>();
  const usedAssetDirectories = new Set<string>();
  const planned = loaded.map((entry) => {
    const { note, attachments, folder } = entry;
    const directory = folder ? `notes/${safeExportFileName(folder.title, "Folder")}` : "notes";
    const notePath = uniqueExportPath(directory, `${safeExportFileName(note.title, "Untitled")}.md`, usedNotePaths);
    const assetDirectory = `assets/${uniqueAssetDirectoryName(note.title, usedAssetDirectories)}`;
    const usedAssetPaths = new Set<string>();
    const assetPaths = attachments.map((attachment) => uniqueExportPath(assetDirectory, attachment.file_name, usedAssetPaths));
    return { ...entry, directory, notePath, assetDirectory, assetPaths };
  });

  const directories = new Map<string, Promise<void>>([
    ["notes", Promise.resolve()],
    ["assets", Promise.resolve()],
  ]);
  const ensureExportDir = (relative: string) => {
    let created = directories.get(relative);
    if (!created) {
      created = fs.join(root, ...relative.split("/")).then((path) => fs.ensureDir(path));
      directories.set(relative, created);
    }
    return created;
  };

  report({ phase: "copying_attachments", completed: 0, total: loaded.length });
  let notesDone = 0;
  const written = await inOrder(planned, async ({ note, attachments, folder, directory, notePath, assetDirectory, assetPaths }) => {
    const noteWarnings: ExportWarning[] = [];
    const noteAttachments: ExportManifestAttachment[] = [];
    const refs = new Map<string, ExportedAttachmentRef>();
    if (attachments.length > 0) await ensureExportDir(assetDirectory);

    for (const [i, attachment] of attachments.entries()) {
      const assetPath = assetPaths[i]!;
      let copied = false;
      try {
        // Paths arrive by sync from other devices: only the record's own file is read.
        const source = attachmentPathFor(attachment);
        if (source === null || !isSafeAttachmentPath(source)) {
          throw new Error("the stored path is not inside the attachments folder");
        }
        await fs.copyAppDataFile(source, await fs.join(root, ...assetPath.split("/")));
        copied = true;
      } catch (error) {
        const reason = typeof error === "string" ? error : errorMessage(error, "");
        noteWarnings.push({
          code: "attachment_copy_failed",
          message: reason ? `Failed to copy ${attachment.file_name}: ${reason}` : "Attachment file could not be copied.",
          noteId: note.id,
          attachmentId: attachment.id,
          sourcePath: attachment.relative_path,
        });
      }
      noteAttachments.push({
        id: attachment.id,
        noteId: note.id,
        fileName: attachment.file_name,
        mimeType: attachment.mime_type,
        sizeBytes: attachment.size_bytes,
        checksumSha256: attachment.checksum_sha256,
        sourceRelativePath: attachment.relative_path,
        exportedPath: copied ? assetPath : null,
        status: copied ? "exported" : "failed",
      });
      refs.set(attachment.id, {
        id: attachment.id,
        name: attachment.file_name,
        mimeType: attachment.mime_type,
        relativePath: relativeExportPath(notePath, assetPath),
        copied,
      });
    }

    const rewritten = rewriteAttachmentDirectives(note.content, refs);
    for (const warning of rewritten.warnings) {
      noteWarnings.push({
        code: "attachment_reference_missing",
        message: warning.message,
        noteId: note.id,
        attachmentId: warning.attachmentId,
      });
    }
    await ensureExportDir(directory);
    await fs.writeTextFile(await fs.join(root, ...notePath.split("/")), noteFrontMatter(note, folder) + rewritten.markdown);
    notesDone += 1;
    report({ phase: "copying_attachments", completed: notesDone, total: loaded.length, noteId: note.id });
    const manifestNote: ExportManifestNote = {
      id: note.id,
      title: note.title,
      folderId: note.folder_id,
      folderTitle: folder?.title ?? null,
      exportedPath: notePath,
      createdAt: note.created_at,
      updatedAt: note.updated_at,
      hidden: note.hidden,
      locked: note.locked,
      archived: note.archived,
      pinned: note.pinned,
    };
    return { manifestNote, noteAttachments, noteWarnings };
  });

  const manifestNotes = written.map((entry) => entry.manifestNote);
  const manifestAttachments = written.flatMap((entry) => entry.noteAttachments);
  warnings.push(...written.flatMap((entry) => entry.noteWarnings));
  report({ phase: "writing_manifest", completed: 0, total: 1 });
  const attachmentCount = manifestAttachments.filter((entry) => entry.status === "exported").length;
  const manifest: ExportManifest = {
    formatVersion: 1,
    exportedAt,
    noteCount: manifestNotes.length,
    attachmentCount,
    notes: manifestNotes,
    attachments: manifestAttachments,
    warnings,
  };
  await fs.writeTextFile(manifestPath, `${JSON.stringify(manifest, null, 2)}\n`);
  report({ phase: "writing_manifest", completed: 1, total: 1 });
  return {
    outputDirectory,
    rootDirectory: root,
    manifestPath,
    noteCount: manifestNotes.length,
    attachmentCount,
    warningCount: warnings.length,
    warnings,
  };
}
