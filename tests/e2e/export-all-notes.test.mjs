// "Export all notes" in the real host, the way a user runs it: the account
// menu opened and the item chosen with real clicks (xdotool), the folder
// answered in the folder dialog, the progress panel watched while it runs,
// the closing report dismissed. 1,000 notes written into notes.db (nested
// folders, repeated titles, long CJK and emoji titles, names with DEL and
// bidi controls, attachments) and the exported folder compared with it file
// by file; nothing outside the export folder may be written.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { before, describe, it } from "node:test";
import Database from "better-sqlite3";
import { installFakeOpener, makeUserFolders, startHost, waitFor, windowPoint } from "./harness/host.mjs";
import { buildWorkspacePage, clickSelector, injectWorkspace, showMain } from "./harness/workspace-page.mjs";

const ORG = "e2e-org";
const OTHER_ORG = "other-org";
const NOTE_COUNT = 1000;
const binary = process.env.PENNOVA_HOST_BINARY || undefined;
const SETTINGS = '{"pageWidth":"wide","showOutline":false,"showLastEdited":false,"showToc":false}';
// Characters no exported name may carry: DEL and the marks that reorder text on screen.
const HIDDEN_MARKS = /[\u007f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u;

// Folders: two trees with a "Q1" in each (their notes meet in one notes/Q1 folder),
// a third level, and a title with a slash.
const FOLDERS = [
  { id: "f-work", title: "Work", parent: null },
  { id: "f-2025", title: "2025", parent: null },
  { id: "f-2025-q1", title: "Q1", parent: "f-2025" },
  { id: "f-2026", title: "2026", parent: null },
  { id: "f-2026-q1", title: "Q1", parent: "f-2026" },
  { id: "f-2026-q1-deep", title: "Planning/Budget", parent: "f-2026-q1" },
];

function titleOf(i) {
  switch (i % 10) {
    case 0:
    case 5:
      return "Plan";
    case 1:
      return "漢字の長い題名".repeat(12); // 252 characters, 756 bytes
    case 2:
      return "😀🎉".repeat(60); // 480 bytes
    case 3:
      return `invoice\u202egpj.exe ${i}`;
    case 4:
      return `del\u007fname ${i}`;
    case 6:
      return "plan";
    default:
      return `Note ${i}`;
  }
}

/** Writes the notes, folders, attachment rows and files straight into the host's data folder. */
function seed(appData, home) {
  const db = new Database(path.join(appData, "notes.db"));
  const attachmentsDir = path.join(appData, "attachments");
  mkdirSync(attachmentsDir, { recursive: true });
  const stamp = (i) => new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString();
  const addFolder = db.prepare(
    `INSERT INTO folders (id, organization_id, title, parent_folder_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)`,
  );
  const addNote = db.prepare(
    `INSERT INTO notes (id, organization_id, title, content, hidden, locked, archived, pinned, folder_id,
                        settings_json, metadata_json, created_at, updated_at, deleted_at)
     VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, '{}', ?, ?, ?)`,
  );
  const addAttachment = db.prepare(
    `INSERT INTO note_attachments (id, organization_id, note_id, file_name, mime_type, size_bytes, relative_path,
                                   checksum_sha256, created_at, updated_at, deleted_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?)`,
  );
  // Rows of a note's attachments wait until the note's row is in (foreign key).
  let pending = [];
  const attach = (noteId, id, fileName, mime, { bytes = randomBytes(200 + (id.length % 7) * 311), deleted = null } = {}) => {
    writeFileSync(path.join(attachmentsDir, `${id}.bin`), bytes);
    pending.push([id, ORG, noteId, fileName, mime, bytes.length, `attachments/${id}.bin`, stamp(0), stamp(0), deleted]);
    return `::file{id="${id}" name="${fileName}"}\n::\n`;
  };
  db.transaction(() => {
    for (const f of FOLDERS) addFolder.run(f.id, ORG, f.title, f.parent, stamp(0), stamp(0));
    for (let i = 0; i < NOTE_COUNT; i += 1) {
      const id = `note-${String(i).padStart(4, "0")}`;
      const folder = i % 7 === 0 ? null : FOLDERS[i % FOLDERS.length].id;
      let content = `# Heading ${i}\n\nSome *text* of note ${i}, with [a link](https://example.com/${i}).\n\n`;
      if (i % 4 === 0) content += attach(id, `att-${i}-img`, "photo (1).png", "image/png");
      if (i % 20 === 0) content += `\nAfter the image.\n\n${attach(id, `att-${i}-doc`, "report [final].pdf", "application/pdf")}`;
      if (i % 100 === 0) attach(id, `att-${i}-gone`, "removed.txt", "text/plain", { deleted: stamp(i) });
      addNote.run(
        id,
        ORG,
        titleOf(i),
        content,
        i % 50 === 0 ? 1 : 0,
        i % 70 === 0 ? 1 : 0,
        i % 90 === 0 ? 1 : 0,
        folder,
        SETTINGS,
        stamp(i),
        stamp(i),
        null,
      );
      for (const row of pending) addAttachment.run(...row);
      pending = [];
    }
    // Not exported: a deleted note, and a note of another organisation.
    addNote.run("note-deleted", ORG, "Deleted", "gone", 0, 0, 0, null, SETTINGS, stamp(0), stamp(0), stamp(1));
    addNote.run("note-other", OTHER_ORG, "Other", "other", 0, 0, 0, null, SETTINGS, stamp(0), stamp(0), null);
    // A record that arrived by sync naming a file outside the attachments folder.
    addAttachment.run(
      "att-evil",
      ORG,
      "note-0003",
      "id_rsa",
      "text/plain",
      9,
      "attachments/../../../home/.ssh/id_rsa",
      stamp(0),
      stamp(0),
      null,
    );
  })();
  db.close();
  mkdirSync(path.join(home, ".ssh"), { recursive: true });
  writeFileSync(path.join(home, ".ssh", "id_rsa"), "PRIVATE KEY");
}

/** Every file below `dir` with its size and modification time. */
function snapshot(dir, into = new Map()) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) snapshot(full, into);
    else if (entry.isFile()) {
      const st = statSync(full);
      into.set(full, `${st.size}:${st.mtimeMs}`);
    }
  }
  return into;
}

function filesBelow(dir, prefix = "") {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesBelow(path.join(dir, entry.name), `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`],
  );
}

/** Marks the element of `selector` whose text is `text` once it is shown; answers its selector. */
async function findText(host, selector, text) {
  await waitFor(
    () =>
      host.execute(
        `const found = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
         document.querySelectorAll("[data-e2e-target]").forEach((e) => e.removeAttribute("data-e2e-target"));
         found?.setAttribute("data-e2e-target", "");
         return Boolean(found);`,
        selector,
        text,
      ),
    { what: `${text} in ${selector}` },
  );
  return "[data-e2e-target]";
}

const atRest = (host) =>
  waitFor(() => host.execute("return document.getAnimations().every((a) => a.playState !== 'running')"), { what: "the page at rest" });

/** A real click on the element of `selector` whose text is `text`, once it is shown and nothing moves. */
async function clickText(host, windowId, selector, text) {
  const target = await findText(host, selector, text);
  await atRest(host);
  await clickSelector(host, windowId, target);
}

/** The pointer moved onto the element of `selector` whose text is `text` (from its left part to its middle). */
async function hoverText(host, windowId, selector, text) {
  const target = await findText(host, selector, text);
  await atRest(host);
  for (const fx of [0.2, 0.5]) {
    const { x, y } = await windowPoint(host, target, { fx });
    await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y)]);
  }
}

const frontValue = (value) => (value === null ? "null" : typeof value === "boolean" ? String(value) : JSON.stringify(value));
const linkPath = (from, to) =>
  encodeURI(path.posix.relative(path.posix.dirname(from), to))
    .replace(/\(/g, "%28")
    .replace(/\)/g, "%29");
const linkText = (name) => name.replace(/[\\[\]]/g, (c) => `\\${c}`);

/**
 * A host whose folder dialogs take their answers from a file and whose file manager
 * is a stand-in recording what it opens; notes.db is created, then `seedData` writes
 * into it, then the workspace is shown on it.
 */
async function startExportHost(seedData) {
  const folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
  const answers = path.join(folders.root, "dialog-answers.jsonl");
  writeFileSync(answers, "");
  const opener = await installFakeOpener(folders);
  const desktop = path.join(folders.data, "applications", "fake-opener.desktop");
  writeFileSync(desktop, readFileSync(desktop, "utf8").replace("MimeType=", "MimeType=inode/directory;"));
  writeFileSync(
    path.join(folders.config, "mimeapps.list"),
    `${readFileSync(path.join(folders.config, "mimeapps.list"), "utf8")}inode/directory=fake-opener.desktop\n`,
  );
  const host = await startHost({ folders, binary, env: { PENNOVA_CONSOLE: "1", PENNOVA_TEST_DIALOG_ANSWERS: answers } });
  try {
    const home = await host.driver.currentUrl();
    // The store opens (and migrates) notes.db; then the data is written beside it.
    await injectWorkspace(host, `orgId=${ORG}&mount=0`);
    await host.executeAsync(
      `const [org, done] = arguments; window.__wsPage.folderService.list({ organizationId: org }).then(() => done(), done);`,
      ORG,
    );
    await seedData(host);
    await host.driver.navigate(home);
    await waitFor(() => host.execute("return document.readyState === 'complete' && Boolean(window.__PENNOVA__)"), {
      what: "the start page",
    });
    await injectWorkspace(host, `orgId=${ORG}`);
    const id = await showMain(host);
    await waitFor(() => host.execute('return Boolean(document.querySelector("[data-sidebar-note-id]"))'), { what: "the notes list" });
    // Every text the progress panel shows while an export runs.
    await host.execute(`window.__progressSeen = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-slot="export-progress"]')?.textContent.trim();
        if (text && window.__progressSeen.at(-1) !== text) window.__progressSeen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    return { host, id, folders, opener, answers };
  } catch (error) {
    await host.stop();
    throw error;
  }
}

/** "Export all notes" from the account menu with real clicks, `folder` answered in the dialog; the report's text. */
async function exportThroughMenu(host, id, answers, folder) {
  writeFileSync(answers, `${JSON.stringify(folder)}\n`);
  await clickSelector(host, id, 'button[aria-label="Open settings"]');
  await clickText(host, id, '[data-slot="account-menu"] [role="menuitem"]', "Export all notes");
  await waitFor(() => readFileSync(answers, "utf8") === "", { what: "the folder dialog" });
  const report = await waitFor(
    () =>
      host.execute(`const dialog = document.querySelector('[role="dialog"], [role="alertdialog"]');
        return dialog && /Export (complete|failed)/.test(dialog.textContent) ? dialog.textContent : null;`),
    { timeout: 120_000, interval: 250, what: "the export's report" },
  );
  await clickText(host, id, '[role="dialog"] button', "Close");
  await waitFor(() => host.execute('return !document.querySelector("[role=dialog]")'), { what: "the report closed" });
  return report;
}

describe("export of all notes in the real host", () => {
  before(() => buildWorkspacePage());

  it("exports 1,000 notes with their attachments through the account menu, matching notes.db", async () => {
    const { host, id, folders, opener, answers } = await startExportHost((h) => seed(h.appData, h.folders.home));
    try {
      const out = path.join(folders.home, "Exports");
      mkdirSync(out);
      const before = snapshot(folders.root);
      const report = await exportThroughMenu(host, id, answers, out);
      assert.match(report, /Export complete/);
      // 250 images and 50 documents; the record pointing outside the attachments folder is the one warning.
      assert.match(
        report,
        /1000 notes and 300 attachments exported with 1 warning\. Some attachments or references could not be exported\./,
      );
      const progress = await host.execute("return window.__progressSeen");
      const counts = progress
        .map((text) => /^Exporting notes\.\.\. (\d+) \/ 1000$/.exec(text)?.[1])
        .filter(Boolean)
        .map(Number);
      assert.ok(
        counts.some((n) => n > 0 && n < NOTE_COUNT),
        `progress while running: ${JSON.stringify(progress.slice(0, 5))}`,
      );
      assert.deepEqual(
        counts,
        [...counts].sort((a, b) => a - b),
        "the count only grows",
      );

      // The export folder, next to nothing else.
      const roots = readdirSync(out);
      assert.equal(roots.length, 1);
      assert.match(roots[0], /^pennova-export-[a-z]{3}-\d{2}-[a-z]{3}-\d{4}-\d{2}-\d{2}(AM|PM)$/);
      const root = path.join(out, roots[0]);
      await waitFor(async () => (await opener.opened()).includes(root), { what: "the export opened" });

      const changed = [...snapshot(folders.root)].filter(([file, stat]) => before.get(file) !== stat).map(([file]) => file);
      const appKept = [
        path.join(host.appData, "notes.db"),
        path.join(host.appData, ".webkit"),
        path.join(host.appData, ".window-state.json"),
        folders.cache,
        // The desktop's settings store, which GTK keeps up to date for any program.
        path.join(folders.config, "dconf"),
        path.join(folders.root, "run"),
        path.join(folders.root, "opened.txt"),
        answers,
      ];
      const stray = changed.filter((file) => !file.startsWith(`${root}/`) && !appKept.some((kept) => file.startsWith(kept)));
      assert.deepEqual(stray, []);

      const db = new Database(path.join(host.appData, "notes.db"), { readonly: true });
      const notes = db
        .prepare(`SELECT * FROM notes WHERE organization_id = ? AND deleted_at IS NULL ORDER BY updated_at DESC, id`)
        .all(ORG);
      const attachments = db
        .prepare(`SELECT * FROM note_attachments WHERE organization_id = ? AND deleted_at IS NULL AND id != 'att-evil'`)
        .all(ORG);
      const folderTitle = new Map(
        db
          .prepare(`SELECT id, title FROM folders`)
          .all()
          .map((f) => [f.id, f.title]),
      );
      db.close();
      assert.equal(notes.length, NOTE_COUNT);

      const manifest = JSON.parse(readFileSync(path.join(root, "pennova-export.json"), "utf8"));
      assert.equal(manifest.noteCount, NOTE_COUNT);
      assert.equal(manifest.attachmentCount, attachments.length);
      assert.deepEqual(
        manifest.notes.map((n) => n.id),
        notes.map((n) => n.id),
      );
      assert.deepEqual(
        manifest.warnings.map((w) => [w.code, w.attachmentId, w.noteId]),
        [["attachment_copy_failed", "att-evil", "note-0003"]],
      );

      // The files in the folder are exactly the manifest's.
      const exportedAttachments = manifest.attachments.filter((a) => a.status === "exported");
      assert.deepEqual(
        filesBelow(root).sort(),
        ["pennova-export.json", ...manifest.notes.map((n) => n.exportedPath), ...exportedAttachments.map((a) => a.exportedPath)].sort(),
      );
      const lowerPaths = manifest.notes.map((n) => n.exportedPath.toLowerCase());
      assert.equal(new Set(lowerPaths).size, lowerPaths.length, "note files differ even without letter case");

      const byAttachment = new Map(manifest.attachments.map((a) => [a.id, a]));
      for (const note of notes) {
        const entry = manifest.notes.find((n) => n.id === note.id);
        const folder = note.folder_id ? folderTitle.get(note.folder_id) : null;
        const segments = entry.exportedPath.split("/");
        assert.deepEqual(segments.slice(0, -1), folder ? ["notes", folder.replace("/", "-")] : ["notes"], entry.exportedPath);
        const name = segments.at(-1);
        assert.ok(name.endsWith(".md") && Buffer.byteLength(name) <= 200, name);
        assert.doesNotMatch(name, HIDDEN_MARKS);
        if (note.title === "Plan" || note.title === "plan") assert.match(name, /^[Pp]lan( \d+)?\.md$/);

        const expectedBody = note.content.replace(/::file\{id="([^"]+)" name="([^"]+)"\}\n::/g, (_, attId, fileName) => {
          const copy = byAttachment.get(attId);
          assert.equal(copy.status, "exported", attId);
          const link = `[${linkText(fileName)}](${linkPath(entry.exportedPath, copy.exportedPath)})`;
          return copy.mimeType.startsWith("image/") ? `!${link}` : link;
        });
        const front = [
          ["id", note.id],
          ["title", note.title],
          ["folder", folder],
          ["created", note.created_at],
          ["updated", note.updated_at],
          ["hidden", note.hidden === 1],
          ["locked", false],
          ["archived", note.archived === 1],
          ["pinned", note.pinned === 1],
        ].map(([key, value]) => `${key}: ${frontValue(value)}`);
        assert.equal(readFileSync(path.join(root, entry.exportedPath), "utf8"), `---\n${front.join("\n")}\n---\n\n${expectedBody}`);
      }

      for (const attachment of attachments) {
        const entry = byAttachment.get(attachment.id);
        assert.equal(entry?.status, "exported", attachment.id);
        assert.match(entry.exportedPath, /^assets\/[a-z0-9-]+\/[^/]+$/);
        assert.deepEqual(
          readFileSync(path.join(root, entry.exportedPath)),
          readFileSync(path.join(host.appData, attachment.relative_path)),
          attachment.id,
        );
      }
      const evil = byAttachment.get("att-evil");
      assert.deepEqual([evil.status, evil.exportedPath], ["failed", null]);
      assert.ok(!filesBelow(root).some((file) => readFileSync(path.join(root, file), "utf8") === "PRIVATE KEY"));

      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });
  it("outside the home folder: two exports in a row into distinct folders; Save as Markdown adds the extension and asks before replacing", async () => {
    const { host, id, folders, answers } = await startExportHost(async (h) => {
      const db = new Database(path.join(h.appData, "notes.db"));
      const add = db.prepare(
        `INSERT INTO notes (id, organization_id, title, content, folder_id, settings_json, metadata_json, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, '{}', ?, ?)`,
      );
      db.prepare(`INSERT INTO folders (id, organization_id, title, created_at, updated_at) VALUES ('f-work', ?, 'Work', ?, ?)`).run(
        ORG,
        "2026-01-01T00:00:00.000Z",
        "2026-01-01T00:00:00.000Z",
      );
      add.run("n-1", ORG, "Plan", "# Plan\n", "f-work", SETTINGS, "2026-01-01T00:00:01.000Z", "2026-01-01T00:00:01.000Z");
      add.run("n-2", ORG, "Ideas", "- one\n- two\n", null, SETTINGS, "2026-01-01T00:00:02.000Z", "2026-01-01T00:00:02.000Z");
      db.close();
    });
    try {
      // A folder the file scope admits only because the user picked it (a mounted disk, say).
      const out = path.join(folders.root, "media", "stick");
      mkdirSync(out, { recursive: true });
      const reports = [];
      for (let run = 0; run < 2; run += 1) reports.push(await exportThroughMenu(host, id, answers, out));
      for (const report of reports) assert.match(report, /Export complete.*2 notes and 0 attachments exported\./s);
      const roots = readdirSync(out).sort();
      assert.equal(roots.length, 2, `two export folders: ${roots}`);
      for (const root of roots) {
        assert.deepEqual(filesBelow(path.join(out, root)).sort(), ["notes/Ideas.md", "notes/Work/Plan.md", "pennova-export.json"]);
        assert.ok(readFileSync(path.join(out, root, "notes", "Work", "Plan.md"), "utf8").endsWith("---\n\n# Plan\n"));
      }

      // Save as Markdown with a name typed without its extension: the file is written with it.
      const saveAs = async (target) => {
        writeFileSync(answers, `${JSON.stringify(target)}\n`);
        await clickSelector(host, id, 'button[aria-label="Note actions"]');
        // The submenu opens while the pointer rests on its item.
        await hoverText(host, id, '[role="menuitem"]', "Save as");
        await clickText(host, id, '[role="menuitem"]', "Save as Markdown");
        await waitFor(() => readFileSync(answers, "utf8") === "", { what: "the save dialog" });
      };
      await clickSelector(host, id, '[data-sidebar-note-id="n-2"]');
      await waitFor(() => host.execute("return Boolean(document.querySelector('button[aria-label=\"Note actions\"]'))"), {
        what: "the open note",
      });
      // Another folder outside the home folder, which only this save dialog admits.
      const saved = path.join(folders.root, "media", "other");
      mkdirSync(saved, { recursive: true });
      const trip = path.join(saved, "trip");
      await saveAs(trip);
      await waitFor(() => readdirSync(saved).includes("trip.md"), { what: "trip.md" });
      assert.equal(readFileSync(`${trip}.md`, "utf8"), "- one\n- two\n");
      assert.deepEqual(readdirSync(saved), ["trip.md"]);

      // The dialog confirmed "trip", not "trip.md": the page asks before replacing it.
      for (const [answer, expected] of [
        ["Cancel", "kept"],
        ["Replace", "- one\n- two\n"],
      ]) {
        writeFileSync(`${trip}.md`, "kept");
        await saveAs(trip);
        const question = await waitFor(() => host.execute(`return document.querySelector('[role="alertdialog"]')?.textContent ?? null`), {
          what: "the replace question",
        });
        assert.match(question, new RegExp(`Replace file\\?"${trip}\\.md" already exists`));
        await clickText(host, id, '[role="alertdialog"] button', answer);
        await waitFor(() => host.execute('return !document.querySelector("[role=alertdialog]")'), { what: "the question closed" });
        await waitFor(() => readFileSync(`${trip}.md`, "utf8") === expected, { what: `trip.md after ${answer}` });
      }
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });
});
