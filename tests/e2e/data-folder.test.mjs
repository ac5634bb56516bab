// The application's data folder in the real host: private to its user
// whatever the umask the program was started with, and a notes database its
// owner made read-only opened read-only, said so in the window, and left
// exactly as it was.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { chmod, lstat, mkdir, mkdtemp, readdir, readFile, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { appId, launchInSession, makeUserFolders, removeFolders, repoRoot, startHost, waitFor } from "./harness/host.mjs";
import { buildWorkspacePage, clickSelector, injectWorkspace, showMain } from "./harness/workspace-page.mjs";

const ORG = "e2e-org";
const shotDir = path.join(repoRoot, "build", "e2e-screenshots", "data-folder");

// Every entry under `folder` (the folder too) with its permission bits.
async function modes(folder) {
  const found = [];
  const walk = async (dir) => {
    for (const name of await readdir(dir)) {
      const p = path.join(dir, name);
      const info = await lstat(p);
      if (info.isSymbolicLink()) continue;
      found.push({ path: path.relative(folder, p), dir: info.isDirectory(), mode: info.mode & 0o777 });
      if (info.isDirectory()) await walk(p);
    }
  };
  found.push({ path: ".", dir: true, mode: (await lstat(folder)).mode & 0o777 });
  await walk(folder);
  return found;
}

async function withUmask(mask, run) {
  const saved = process.umask(mask);
  try {
    return await run();
  } finally {
    process.umask(saved);
  }
}

describe("the data folder is its user's alone", () => {
  for (const mask of [0o022, 0o000]) {
    test(`started under umask ${mask.toString(8).padStart(3, "0")}: the folder and every file made in it are closed to others`, async () => {
      const folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
      const data = path.join(folders.data, appId);
      let solo;
      try {
        solo = await withUmask(mask, async () => {
          // What an earlier version left: an open folder and an open file.
          await mkdir(data, { recursive: true, mode: 0o755 });
          await chmod(data, 0o755);
          await writeFile(path.join(data, ".window-state.json"), "{}", { mode: 0o644 });
          await chmod(path.join(data, ".window-state.json"), 0o644);
          // The program by itself (not under the test driver, whose web views
          // keep no storage): its pages' storage is made as a user's would be.
          return launchInSession(folders);
        });
        const seen = await waitFor(
          async () => {
            const found = await modes(data);
            const has = (name) => found.some((e) => e.path === name);
            return has("notes.db-wal") &&
              has("notes.db-shm") &&
              has(".webkit") &&
              found.some((e) => e.path.startsWith(".webkit/") && !e.dir)
              ? found
              : null;
          },
          { timeout: 30000, what: "notes.db, its log and the web views' storage in the data folder" },
        ).catch((error) => {
          throw new Error(`${error.message}; the host wrote: ${solo.output()}`);
        });
        const open = seen.filter((e) => (e.mode & 0o077) !== 0);
        assert.deepEqual(open, [], `open to others: ${JSON.stringify(open)}`);
        assert.equal(seen.find((e) => e.path === ".").mode, 0o700);
        assert.equal(seen.find((e) => e.path === "notes.db").mode, 0o600);
        assert.match(solo.output(), new RegExp(`made private: ${data.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")} \\(0755 -> 0700\\)`));
        assert.match(solo.output(), /made private: .*\.window-state\.json \(0644 -> 0600\)/);
      } finally {
        await solo?.stop();
        await removeFolders(folders);
      }
    });
  }
});

describe("a notes database its owner made read-only", () => {
  let folders;
  let host;
  let noteId;
  let bytes;
  const dbFile = () => path.join(folders.data, appId, "notes.db");
  before(async () => {
    buildWorkspacePage();
    mkdirSync(shotDir, { recursive: true });
    folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
    const first = await startHost({ folders });
    try {
      await injectWorkspace(first, `orgId=${ORG}`);
      noteId = await first.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__wsPage.noteService.create({ organizationId: arguments[0], title: "Kept", content: "Text that stays." })
           .then((note) => done(note.id), (error) => done("error: " + error.message));`,
        ORG,
      );
      assert.doesNotMatch(noteId, /^error/);
    } finally {
      await first.stop({ keepFolders: true });
    }
    await chmod(dbFile(), 0o400);
    bytes = await readFile(dbFile());
    host = await startHost({ folders, env: { PENNOVA_CONSOLE: "1" } });
  });
  after(async () => {
    await host?.stop({ keepFolders: true });
    if (folders) await removeFolders(folders);
  });

  test("opens read-only: the window says so, the editor takes no keys, nothing fails and the file stays as it was", async () => {
    assert.match(host.output(), /notes\.db may not be written: it is opened read-only/);
    const home = await host.driver.currentUrl();
    await host.driver.navigate(home);
    await injectWorkspace(host, `orgId=${ORG}`);
    const windowId = await showMain(host);
    await waitFor(() => host.execute(`return Boolean(document.querySelector('[data-sidebar-note-id="${noteId}"]'))`), {
      what: "the note in the sidebar",
    });
    await clickSelector(host, windowId, `[data-sidebar-note-id="${noteId}"]`);
    const content = '[data-testid="pennova-editor-content"]';
    const notice = await waitFor(
      () => host.execute(`return document.querySelector('[data-slot="read-only-notice"]')?.textContent ?? null`),
      { what: "the read-only notice" },
    );
    assert.match(notice, /^Read only: Pennova's notes database may not be written/);
    await waitFor(() => host.execute(`return document.querySelector('${content}')?.textContent.includes("Text that stays.")`), {
      what: "the note's text",
    });
    assert.equal(
      await host.execute(
        `return document.querySelector('${content} [contenteditable]')?.getAttribute("contenteditable") ?? document.querySelector('${content}').getAttribute("contenteditable")`,
      ),
      "false",
    );

    // Real keys into the note: nothing changes, nothing is reported failed.
    await clickSelector(host, windowId, `${content} p`);
    await host.run("xdotool", ["type", "--window", windowId, "--delay", "30", "typed"]);
    await host.run("xdotool", ["key", "--window", windowId, "Return"]);
    const text = await host.execute(`return document.querySelector('${content}').textContent`);
    assert.ok(!text.includes("typed"), text);
    const page = await host.execute("return document.body.innerText");
    assert.doesNotMatch(page, /Not saved|readonly database|SQLITE/i);

    for (const theme of ["light", "dark"]) {
      await host.execute(
        `document.documentElement.classList.remove("light", "dark"); document.documentElement.classList.add(arguments[0]);`,
        theme,
      );
      await writeFile(path.join(shotDir, `read-only-${theme}.png`), await host.screenshot());
    }
    assert.deepEqual(await readFile(dbFile()), bytes);
  });
});
