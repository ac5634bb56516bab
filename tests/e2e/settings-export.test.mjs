// The settings dialog and the export in the real host: the dialog opened with
// its menu accelerator (real X key press), the theme changed with a real
// click and kept in notes.db; an export written through the host's own file
// services and compared with notes.db.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";
import Database from "better-sqlite3";
import { pageAtRest, repoRoot, startHost, waitFor } from "./harness/host.mjs";
import { buildWorkspacePage, clickSelector, injectWorkspace, showMain } from "./harness/workspace-page.mjs";

const shotDir = path.join(repoRoot, "build", "settings-screenshots");
const ORG = "e2e-org";
const binary = process.env.PENNOVA_HOST_BINARY || undefined;

function query(host, sql, ...params) {
  const db = new Database(path.join(host.appData, "notes.db"), { readonly: true });
  try {
    return db.prepare(sql).all(...params);
  } finally {
    db.close();
  }
}

describe("settings and export in the real host", () => {
  before(() => {
    buildWorkspacePage();
    mkdirSync(shotDir, { recursive: true });
  });

  it("Ctrl+comma opens the settings; the theme changes in the page and is stored", async () => {
    const host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      await host.driver.navigate(home);
      await injectWorkspace(host, `orgId=${ORG}&theme=light&storedTheme=1`);
      const id = await showMain(host);
      await waitFor(() => host.execute('return Boolean(document.querySelector("[data-slot=welcome-empty-state]"))'), {
        what: "the workspace",
      });
      // The menu's state reaches the host once the window has the focus, a
      // moment after it: a shortcut pressed before then does nothing, and is
      // pressed again while the dialog has not come.
      const dialogShown = () => host.execute('return Boolean(document.querySelector("[data-slot=settings-dialog]"))');
      await waitFor(
        async () => {
          await host.run("xdotool", ["key", "--window", id, "ctrl+comma"]);
          return waitFor(dialogShown, { timeout: 2000, what: "the settings dialog" }).catch(() => false);
        },
        {
          timeout: 30_000,
          interval: 0,
          what: "the settings dialog after Ctrl+comma",
          shown: () => host.execute("return document.body.innerText.slice(0, 300)"),
        },
      );
      for (const theme of ["dark", "light"]) {
        await clickSelector(host, id, `[data-theme-option="${theme}"]`);
        await waitFor(() => host.execute("return document.documentElement.classList.contains(arguments[0])", theme), {
          what: `the ${theme} theme`,
        });
        await pageAtRest(host);
        writeFileSync(path.join(shotDir, `settings-${theme}.png`), await host.screenshot());
        await waitFor(
          () => query(host, "SELECT value FROM settings WHERE key = 'theme'").some((row) => String(row.value).includes(theme)),
          { what: `the stored theme ${theme}` },
        );
      }
      // Escape closes the dialog. On a loaded machine a key sent while the
      // window is busy repainting can go unheard, so it is pressed again
      // while the dialog stays open; where the focus was is reported.
      const dialogClosed = () => host.execute('return !document.querySelector("[data-slot=settings-dialog]")');
      for (let attempt = 1; ; attempt += 1) {
        await host.run("xdotool", ["key", "--window", id, "Escape"]);
        try {
          await waitFor(dialogClosed, { timeout: 5000, what: "the dialog to close" });
          break;
        } catch (error) {
          if (attempt === 3) {
            const focus = await host.execute("const a = document.activeElement; return a ? a.outerHTML.slice(0, 200) : 'none'");
            throw new Error(`${error.message} after ${attempt} presses of Escape; the focus is on ${focus}`, { cause: error });
          }
        }
      }
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });

  it("exports notes and an attachment into a folder, matching notes.db", async () => {
    const host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      await host.driver.navigate(home);
      await injectWorkspace(host, `orgId=${ORG}&mount=0`);
      mkdirSync(path.join(host.appData, "attachments"), { recursive: true });
      writeFileSync(path.join(host.appData, "attachments", "att-photo.png"), Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]));
      const out = path.join(host.folders.home, "Exports");
      mkdirSync(out, { recursive: true });
      const result = await host.executeAsync(
        `const [org, out, done] = arguments;
         const page = window.__wsPage;
         (async () => {
           const folder = await page.folderService.create({ organizationId: org, title: "Work" });
           const plan = await page.noteService.create({ organizationId: org, title: "Plan", content: "Intro\\n\\n::file{id=\\"att-photo\\" name=\\"photo 1.png\\"}\\n::\\n" });
           await page.noteService.updateCore({ organizationId: org, noteId: plan.id, title: plan.title, content: plan.content, folderId: folder.id });
           await page.noteService.create({ organizationId: org, title: "Plan", content: "second" });
           await page.noteService.create({ organizationId: org, title: "漢".repeat(120), content: "long" });
           await page.noteAttachmentService.insert({ organizationId: org, id: "att-photo", note_id: plan.id, file_name: "photo 1.png",
             mime_type: "image/png", size_bytes: 7, relative_path: "attachments/att-photo.png", checksum_sha256: null,
             created_at: plan.created_at, updated_at: plan.created_at });
           return page.exportNotes(out, org);
         })().then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
        ORG,
        out,
      );
      assert.ok(result.ok, result.error);
      const root = result.value.rootDirectory;
      assert.equal(path.dirname(root), out);
      const manifest = JSON.parse(readFileSync(path.join(root, "pennova-export.json"), "utf8"));
      const notes = query(host, "SELECT id, title, content, folder_id FROM notes WHERE organization_id = ? AND deleted_at IS NULL", ORG);
      assert.equal(manifest.noteCount, notes.length);
      assert.equal(manifest.attachmentCount, 1);
      assert.deepEqual(manifest.warnings, []);
      for (const note of notes) {
        const entry = manifest.notes.find((n) => n.id === note.id);
        assert.ok(entry, `manifest entry of ${note.id}`);
        const text = readFileSync(path.join(root, entry.exportedPath), "utf8");
        assert.ok(text.startsWith(`---\nid: ${JSON.stringify(note.id)}\ntitle: ${JSON.stringify(note.title)}\n`), text.slice(0, 120));
        const body = text.slice(text.indexOf("\n---\n\n") + 6);
        if (note.title === "Plan" && note.folder_id) {
          assert.equal(entry.exportedPath, "notes/Work/Plan.md");
          const asset = manifest.attachments[0].exportedPath;
          assert.match(asset, /^assets\/plan(-2)?\/photo 1\.png$/);
          assert.equal(body, `Intro\n\n![photo 1.png](../../${asset.replace(" ", "%20")})\n`);
        } else {
          assert.equal(body, note.content);
        }
        assert.ok(Buffer.byteLength(path.basename(entry.exportedPath)) <= 200);
      }
      assert.deepEqual(
        readFileSync(path.join(root, manifest.attachments[0].exportedPath)),
        readFileSync(path.join(host.appData, "attachments", "att-photo.png")),
      );
      // The export is the user's own: it follows the mask the host was started
      // with (this process's), not the host's private one.
      const mask = process.umask(0o022);
      process.umask(mask);
      assert.equal(statSync(path.join(root, "pennova-export.json")).mode & 0o777, 0o666 & ~mask);
      assert.equal(statSync(path.join(root, "notes")).mode & 0o777, 0o777 & ~mask);
      const names = readdirSync(path.join(root, "notes"));
      assert.deepEqual(names.filter((n) => !n.startsWith("漢")).sort(), ["Plan.md", "Work"]);
      const long = names.find((n) => n.startsWith("漢"));
      assert.ok(long.endsWith(".md") && Buffer.byteLength(long) <= 200 && Buffer.byteLength(long) > 190, long);
    } finally {
      await host.stop();
    }
  });
});
