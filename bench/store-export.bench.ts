// Export benchmark: 10,000 notes (2 KB each, in 20 folders) of which 1,000 carry
// one attachment file of 64 KB, on a real SQLite file (WAL), exported with
// `exportNotesToFolder` into a temporary folder through node's file system.
// Prints the time of the export and of its phases.
import { copyFile, mkdir, writeFile } from "node:fs/promises";
import { lstatSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "vitest";
import { openHostDatabase } from "@/lib/sql";
import { setDatabase } from "@/store/database";
import { getStore, resetStores } from "@/store/get-store";
import { resetNoteSearchIndexState } from "@/store/search";
import { makeAttachment, makeFolder, makeNote } from "@/store/testing/fixtures";
import { createSqliteHost } from "@/store/testing/sqlite-host";
import { exportNotesToFolder, type ExportFileSystem, type ExportProgress } from "@/workspace/export/export-notes";

const NOTE_COUNT = Number(process.env.BENCH_NOTES ?? 10_000);
const ATTACHMENT_COUNT = Number(process.env.BENCH_ATTACHMENTS ?? 1_000);
const ORG = "bench-org";

it(`exports ${NOTE_COUNT} notes with ${ATTACHMENT_COUNT} attachments`, async () => {
  const dir = mkdtempSync(join(tmpdir(), "pennova-export-bench-"));
  const appData = join(dir, "data");
  const out = join(dir, "out");
  mkdirSync(join(appData, "attachments"), { recursive: true });
  mkdirSync(out);
  const host = createSqliteHost(join(dir, "notes.db"));
  host.sqlite.pragma("journal_mode = WAL");
  resetNoteSearchIndexState();
  setDatabase(await openHostDatabase(host.invoke));
  resetStores("native-local-sqlite");
  try {
    const seedStart = performance.now();
    const store = await getStore({ organizationId: ORG });
    for (let f = 0; f < 20; f += 1) await store.insertFolder(makeFolder({ id: `folder-${f}`, title: `Folder ${f}` }));
    const body = "word ".repeat(400);
    const blob = Buffer.alloc(64 * 1024, 7);
    const insertNote = host.sqlite.prepare(
      `INSERT INTO notes (id, organization_id, title, content, hidden, locked, archived, pinned, folder_id,
                          settings_json, metadata_json, created_at, updated_at)
       VALUES (?, ?, ?, ?, 0, 0, 0, 0, ?, '{"pageWidth":"wide","showOutline":false,"showLastEdited":false,"showToc":false}', '{}', ?, ?)`,
    );
    host.sqlite.transaction(() => {
      for (let i = 0; i < NOTE_COUNT; i += 1) {
        const note = makeNote({ id: `note-${i}` });
        const content = i < ATTACHMENT_COUNT ? `${body}\n\n::file{id="att-${i}" name="file ${i}.bin"}\n::\n` : body;
        insertNote.run(note.id, ORG, `Note ${i % 500}`, content, i % 2 ? `folder-${i % 20}` : null, note.created_at, note.updated_at);
      }
    })();
    for (let i = 0; i < ATTACHMENT_COUNT; i += 1) {
      writeFileSync(join(appData, "attachments", `att-${i}.bin`), blob);
      await store.insertNoteAttachment(
        makeAttachment({
          id: `att-${i}`,
          note_id: `note-${i}`,
          file_name: `file ${i}.bin`,
          mime_type: "application/octet-stream",
          size_bytes: blob.length,
          relative_path: `attachments/att-${i}.bin`,
        }),
      );
    }
    const seeded = performance.now() - seedStart;

    const fs: ExportFileSystem = {
      join: async (...parts) => join(...parts),
      ensureDir: async (path) => void (await mkdir(path, { recursive: true })),
      exists: async (path) => {
        try {
          lstatSync(path);
          return true;
        } catch {
          return false;
        }
      },
      writeTextFile: (path, text) => writeFile(path, text, "utf8"),
      copyAppDataFile: (relative, destination) => copyFile(join(appData, relative), destination),
    };
    const marks: Partial<Record<ExportProgress["phase"], number>> = {};
    const start = performance.now();
    const result = await exportNotesToFolder(
      { outputDirectory: out, organizationId: ORG, onProgress: (p) => (marks[p.phase] ??= performance.now()) },
      fs,
    );
    const total = performance.now() - start;
    // A fast export that left notes or attachments out would be no figure at all.
    if (result.noteCount !== NOTE_COUNT || result.attachmentCount !== ATTACHMENT_COUNT || result.warningCount !== 0) {
      throw new Error(`exported ${result.noteCount} notes, ${result.attachmentCount} attachments, ${result.warningCount} warnings`);
    }
    const loading = (marks.copying_attachments ?? start) - start;
    const writing = (marks.writing_manifest ?? start) - (marks.copying_attachments ?? start);
    console.log(
      [
        `seeded in ${(seeded / 1000).toFixed(1)} s`,
        `export: ${(total / 1000).toFixed(2)} s total (${result.noteCount} notes, ${result.attachmentCount} attachments, ${result.warningCount} warnings)`,
        `  loading the store: ${(loading / 1000).toFixed(2)} s`,
        `  notes and attachments: ${(writing / 1000).toFixed(2)} s (${(writing / result.noteCount).toFixed(3)} ms per note)`,
        `  manifest: ${((performance.now() - (marks.writing_manifest ?? start)) / 1000).toFixed(2)} s`,
      ].join("\n"),
    );
  } finally {
    host.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
