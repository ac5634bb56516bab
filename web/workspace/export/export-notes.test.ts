// @vitest-environment node
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { copyFile, mkdir, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getStore } from "@/store";
import { makeAttachment, makeFolder, makeNote } from "@/store/testing/fixtures";
import { useSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import {
  exportNotesToFolder,
  exportSummaryText,
  inOrder,
  type ExportFileSystem,
  type ExportManifest,
  type ExportProgress,
} from "./export-notes";
import { rewriteAttachmentDirectives, type ExportedAttachmentRef } from "./rewrite-attachments";

const ORG = "org-export";
let host: SqliteHost;
let dir: string;
let appData: string;
let out: string;

function nodeFileSystem(): ExportFileSystem {
  return {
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
}

async function seed() {
  const store = await getStore({ organizationId: ORG });
  await store.insertFolder(makeFolder({ id: "folder-work", title: "Work" }));
  const notes = [
    makeNote({
      id: "note-a",
      title: "Plan",
      folder_id: "folder-work",
      updated_at: "2026-01-01T10:00:05.000Z",
      content: 'Intro\n\n::file{id="att-img" name="photo (1).png"}\n::\n\n::file{id="att-gone"}\n::\n\n::file{id="att-evil"}\n::\n',
    }),
    makeNote({ id: "note-b", title: "Plan", folder_id: "folder-work", updated_at: "2026-01-01T10:00:04.000Z", pinned: true }),
    makeNote({ id: "note-c", title: "plan", folder_id: "folder-work", updated_at: "2026-01-01T10:00:03.000Z" }),
    makeNote({ id: "note-d", title: "con", updated_at: "2026-01-01T10:00:02.000Z", hidden: true }),
    makeNote({ id: "note-e", title: "Résumé", updated_at: "2026-01-01T10:00:01.000Z", content: 'Say "hi"' }),
  ];
  for (const note of notes) await store.insertNote(note);
  mkdirSync(join(appData, "attachments"), { recursive: true });
  writeFileSync(join(appData, "attachments", "att-img.png"), "PNGDATA");
  writeFileSync(join(dir, "secret"), "do not copy");
  await store.insertNoteAttachment(
    makeAttachment({
      id: "att-img",
      note_id: "note-a",
      file_name: "photo (1).png",
      mime_type: "image/png",
      size_bytes: 7,
      relative_path: "attachments/att-img.png",
    }),
  );
  await store.insertNoteAttachment(
    makeAttachment({
      id: "att-evil",
      note_id: "note-a",
      file_name: "id_rsa",
      mime_type: "application/octet-stream",
      relative_path: "attachments/../../secret",
    }),
  );
}

describe("exportNotesToFolder", () => {
  beforeEach(async () => {
    host = await useSqliteHost();
    dir = mkdtempSync(join(tmpdir(), "pennova-export-test-"));
    appData = join(dir, "appdata", "data");
    out = join(dir, "out");
    mkdirSync(out, { recursive: true });
    await seed();
  });
  afterEach(() => {
    host.close();
    rmSync(dir, { recursive: true, force: true });
  });

  it("writes notes, assets and the manifest; unsafe paths and broken references become warnings", async () => {
    const progress: ExportProgress[] = [];
    const result = await exportNotesToFolder(
      { outputDirectory: out, organizationId: ORG, onProgress: (p) => progress.push(p) },
      nodeFileSystem(),
    );

    expect(result.rootDirectory.startsWith(join(out, "pennova-export-"))).toBe(true);
    const root = result.rootDirectory;
    const manifest = JSON.parse(readFileSync(result.manifestPath, "utf8")) as ExportManifest;
    expect(readFileSync(result.manifestPath, "utf8").endsWith("}\n")).toBe(true);
    expect(manifest.notes.map((n) => n.exportedPath)).toEqual([
      "notes/Work/Plan.md",
      "notes/Work/Plan 2.md",
      "notes/Work/plan 3.md",
      "notes/con-file.md",
      "notes/Résumé.md",
    ]);
    expect(manifest).toMatchObject({ formatVersion: 1, noteCount: 5, attachmentCount: 1 });
    expect(manifest.attachments).toEqual([
      expect.objectContaining({ id: "att-img", exportedPath: "assets/plan/photo (1).png", status: "exported" }),
      expect.objectContaining({ id: "att-evil", exportedPath: null, status: "failed", sourceRelativePath: "attachments/../../secret" }),
    ]);
    expect(manifest.warnings.map((w) => [w.code, w.attachmentId])).toEqual([
      ["attachment_copy_failed", "att-evil"],
      ["attachment_reference_missing", "att-gone"],
      ["attachment_reference_missing", "att-evil"],
    ]);
    expect(manifest.warnings[2].message).toBe("Attachment id_rsa could not be copied and was left as an internal reference.");

    const plan = readFileSync(join(root, "notes", "Work", "Plan.md"), "utf8");
    expect(plan).toBe(
      [
        "---",
        'id: "note-a"',
        'title: "Plan"',
        'folder: "Work"',
        'created: "2026-01-01T10:00:00.000Z"',
        'updated: "2026-01-01T10:00:05.000Z"',
        "hidden: false",
        "locked: false",
        "archived: false",
        "pinned: false",
        "---",
        "",
        "Intro",
        "",
        "![photo (1).png](../../assets/plan/photo%20%281%29.png)",
        "",
        '::file{id="att-gone"}',
        "::",
        "",
        '::file{id="att-evil"}',
        "::",
        "",
      ].join("\n"),
    );
    expect(readFileSync(join(root, "assets", "plan", "photo (1).png"), "utf8")).toBe("PNGDATA");
    // Only the note with attachments gets its asset folder; nothing was read outside the attachments folder.
    expect(readdirSync(join(root, "assets"))).toEqual(["plan"]);
    expect(readdirSync(join(root, "assets", "plan"))).toEqual(["photo (1).png"]);
    expect(readFileSync(join(root, "notes", "Résumé.md"), "utf8")).toContain('title: "Résumé"\n');

    expect(progress[0]).toEqual({ phase: "loading", completed: 0, total: 1 });
    expect(progress.filter((p) => p.phase === "copying_attachments").map((p) => p.completed)).toEqual([0, 1, 2, 3, 4, 5]);
    expect(progress.slice(-2)).toEqual([
      { phase: "writing_manifest", completed: 0, total: 1 },
      { phase: "writing_manifest", completed: 1, total: 1 },
    ]);
    expect(exportSummaryText(result)).toBe("5 notes and 1 attachment exported with 3 warnings.");
  });

  it("two exports in the same minute get distinct root folders", async () => {
    const first = await exportNotesToFolder({ outputDirectory: out, organizationId: ORG, noteIds: ["note-e"] }, nodeFileSystem());
    const second = await exportNotesToFolder({ outputDirectory: out, organizationId: ORG, noteIds: ["note-e"] }, nodeFileSystem());
    expect(second.rootDirectory).not.toBe(first.rootDirectory);
    expect(existsSync(first.manifestPath) && existsSync(second.manifestPath)).toBe(true);
  });

  it("requested ids: each once, in the given order, unknown ones warned about", async () => {
    const result = await exportNotesToFolder(
      { outputDirectory: out, organizationId: ORG, noteIds: ["note-e", "missing", "note-d", "note-e"] },
      nodeFileSystem(),
    );
    const manifest = JSON.parse(readFileSync(result.manifestPath, "utf8")) as ExportManifest;
    expect(manifest.notes.map((n) => n.id)).toEqual(["note-e", "note-d"]);
    expect(manifest.warnings).toEqual([{ code: "note_missing", message: "A requested note could not be found.", noteId: "missing" }]);
    expect(exportSummaryText(result)).toBe("2 notes and 0 attachments exported with 1 warning.");
  });

  it("a failure to write a note ends the export with that error", async () => {
    const fs = nodeFileSystem();
    const failing = { ...fs, writeTextFile: async () => Promise.reject(new Error("disk full")) };
    await expect(exportNotesToFolder({ outputDirectory: out, organizationId: ORG }, failing)).rejects.toThrow("disk full");
  });
});

describe("rewriteAttachmentDirectives", () => {
  const refs = new Map<string, ExportedAttachmentRef>([
    ["img", { id: "img", name: "a [b].png", mimeType: "image/png", relativePath: "../assets/n/a [b].png", copied: true }],
    ["doc", { id: "doc", name: "", mimeType: "application/pdf", relativePath: "../assets/n/é.pdf", copied: true }],
    ["lost", { id: "lost", name: "lost.pdf", mimeType: "application/pdf", relativePath: "../assets/n/lost.pdf", copied: false }],
  ]);
  it.each([
    ['::file{id="img"}\n::', "![a \\[b\\].png](../assets/n/a%20%5Bb%5D.png)", []],
    ['  ::file{id="doc" name="x"}  \r\n  ::\r', "[Attachment](../assets/n/%C3%A9.pdf)", []],
    ['::file{id="lost"}\n::', '::file{id="lost"}\n::', ["Attachment lost.pdf could not be copied and was left as an internal reference."]],
    ['::file{id="nope"}\n::', '::file{id="nope"}\n::', ["Attachment reference nope does not match an exported attachment."]],
    ['::file{name="no id"}\n::', '::file{name="no id"}\n::', []],
    ['text ::file{id="img"}\n::', 'text ::file{id="img"}\n::', []],
  ])("%j -> %j", (markdown, expected, messages) => {
    const result = rewriteAttachmentDirectives(markdown, refs);
    expect(result.markdown).toBe(expected);
    expect(result.warnings.map((w) => w.message)).toEqual(messages);
  });
});

describe("exportSummaryText", () => {
  it.each([
    [12, 1, 0, "12 notes and 1 attachment exported."],
    [1, 0, 1, "1 note and 0 attachments exported with 1 warning."],
    [0, 2, 5, "0 notes and 2 attachments exported with 5 warnings."],
  ])("%i notes, %i attachments, %i warnings", (noteCount, attachmentCount, warningCount, expected) => {
    expect(exportSummaryText({ noteCount, attachmentCount, warningCount })).toBe(expected);
  });
});

describe("inOrder", () => {
  it.each([
    [0, 3],
    [1, 3],
    [7, 3],
    [20, 8],
  ])("%i items with %i at once: results in item order, never more running than allowed", async (count, limit) => {
    let running = 0;
    let most = 0;
    const items = Array.from({ length: count }, (_, i) => i);
    const results = await inOrder(
      items,
      async (item) => {
        running += 1;
        most = Math.max(most, running);
        // Later items finish first, so the order of the results is not the order of completion.
        await new Promise((resolve) => setTimeout(resolve, (count - item) % 4));
        running -= 1;
        return item * 10;
      },
      limit,
    );
    expect(results).toEqual(items.map((i) => i * 10));
    expect(most).toBeLessThanOrEqual(Math.max(limit, 0));
    if (count >= limit) expect(most).toBe(limit);
  });

  it("a failure is thrown after the running tasks settle, and no task starts after it", async () => {
    const started: number[] = [];
    let settled = 0;
    const run = inOrder(
      Array.from({ length: 10 }, (_, i) => i),
      async (item) => {
        started.push(item);
        await new Promise((resolve) => setTimeout(resolve, item === 2 ? 0 : 5));
        settled += 1;
        if (item === 2) throw new Error("disk full");
        return item;
      },
      3,
    );
    await expect(run).rejects.toThrow("disk full");
    expect(started).toEqual([0, 1, 2]);
    expect(settled).toBe(3);
  });
});
