// Start-up with the notes database: a database that cannot be opened or a
// migration that fails part-way stops the start with the reason, and leaves
// the database at its previous version so that a sound start can carry on.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import Database from "better-sqlite3";

import {
  appId,
  hostBinary,
  killGroup,
  launchInSession,
  makeUserFolders,
  removeFolders,
  repoRoot,
  sleep,
  spawnInSession,
  userEnv,
  waitFor,
} from "./harness/host.mjs";

const dialogTitle = "Pennova: the notes database cannot be opened";

// The X windows titled `title` on the program's display (its dialog).
async function windowsTitled(solo, title) {
  const found = await solo.run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`]);
  return found.stdout.trim().split("\n").filter(Boolean);
}

// Waits for the dialog titled `title`; a failure names what the host wrote.
function dialogOf(solo, title) {
  return waitFor(async () => (await windowsTitled(solo, title))[0], { timeout: 20000, what: `the dialog "${title}"` }).catch((error) => {
    error.noDisplay = /cannot open display/.test(solo.output());
    error.message += `; the host wrote: ${solo.output()}`;
    throw error;
  });
}

// Starts the host on a database that cannot be opened: the dialog appears
// (found by its title on the display); Enter on it ends the program. On a
// loaded machine the first key can reach the dialog before it takes input, so
// Enter is pressed again until the program has ended. A session whose display
// did not come up is started once more.
async function startAndDismissDialog(folders, attempt = 1, { title = dialogTitle, key = "Return" } = {}) {
  const solo = await launchInSession(folders);
  try {
    const id = await dialogOf(solo, title);
    let code = null;
    solo.exited.then((c) => (code = c));
    await waitFor(
      async () => {
        if (code !== null) return true;
        await solo.run("xdotool", ["key", "--window", id, key]);
        // Enter again only if the program has not ended within half a second
        // (a press may land before the dialog takes keys).
        return Promise.race([solo.exited.then(() => true), sleep(500).then(() => code !== null)]);
      },
      { timeout: 30000, interval: 500, what: "the program to end after Enter on its dialog" },
    ).catch((error) => {
      throw new Error(`${error.message}; the host wrote: ${solo.output()}`);
    });
    return { code, stderr: solo.output() };
  } catch (error) {
    if (!error.noDisplay || attempt > 1) throw error;
  } finally {
    await solo.stop();
  }
  return startAndDismissDialog(folders, attempt + 1, { title, key });
}

const damagedTitle = "Pennova: the notes database is damaged";
const shotDir = path.join(repoRoot, "build", "e2e-screenshots", "services-startup");

// A notes database of `count` notes, every change in the file itself, with
// 512 random bytes written over the start of a page in its middle.
async function writeDamagedDatabase(file, count = 60) {
  for (const suffix of ["", "-wal", "-shm"]) await rm(`${file}${suffix}`, { force: true });
  const db = new Database(file);
  db.pragma("journal_mode = WAL");
  db.exec(`CREATE TABLE _pennova_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL,
           applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))`);
  for (const m of await migrationScripts(13)) {
    db.exec(m.sql);
    db.prepare("INSERT INTO _pennova_migrations (version, description) VALUES (?, ?)").run(m.version, m.description);
  }
  const insert = db.prepare("INSERT INTO notes (id, title, content, created_at, updated_at) VALUES (?, ?, ?, 'x', 'x')");
  for (let i = 0; i < count; i++) insert.run(`n${i}`, `Note ${i}`, "x".repeat(900));
  db.close();
  const bytes = await readFile(file);
  const page = Math.floor(bytes.length / 4096 / 2) * 4096;
  let seed = 7;
  for (let i = 0; i < 512; i++) bytes[page + i] = (seed = (seed * 1103515245 + 12345) & 0x7fffffff) & 0xff;
  await writeFile(file, bytes);
  return bytes;
}

// Starts the host on a damaged database and chooses "Move Aside and Start
// Fresh" (its mnemonic, Alt+M) until the dialog has gone; the program then
// starts. Answers its output once the new database holds every migration.
async function startAndMoveAside(folders, dbFile) {
  const solo = await launchInSession(folders);
  try {
    const id = await dialogOf(solo, damagedTitle);
    // The dialog as the user sees it, once it is painted (not one colour).
    await mkdir(shotDir, { recursive: true });
    const shot = path.join(shotDir, "damaged-database-dialog.png");
    await waitFor(
      async () => {
        await solo.run("import", ["-window", "root", shot]);
        const spread = await solo.run("convert", [shot, "-format", "%[fx:standard_deviation]", "info:"]);
        return Number(spread.stdout) > 0;
      },
      { timeout: 20000, interval: 500, what: "the dialog painted on the screen" },
    );
    await waitFor(
      async () => {
        if ((await windowsTitled(solo, damagedTitle)).length === 0) return true;
        // Pressed again at the check's pace until the dialog goes (a press
        // may land before the dialog takes keys).
        await solo.run("xdotool", ["key", "--window", id, "alt+m"]);
        return false;
      },
      { timeout: 30000, interval: 1000, what: "the dialog to go after Alt+M" },
    ).catch((error) => {
      throw new Error(`${error.message}; the host wrote: ${solo.output()}`);
    });
    await waitFor(
      () => {
        const open = new Database(dbFile, { readonly: true, fileMustExist: true });
        try {
          return open.prepare("SELECT count(*) AS n FROM _pennova_migrations").get().n === 13;
        } finally {
          open.close();
        }
      },
      { timeout: 20000, what: "a new notes database" },
    ).catch((error) => {
      throw new Error(`${error.message}; the host wrote: ${solo.output()}`);
    });
    return solo.output();
  } finally {
    await solo.stop();
  }
}

async function migrationScripts(upTo) {
  const dir = path.join(repoRoot, "migrations");
  const files = (await readdir(dir)).filter((f) => f.endsWith(".sql")).sort();
  const list = [];
  for (const file of files) {
    const [, version, description] = /^(\d+)_(.+)\.sql$/.exec(file);
    if (Number(version) <= upTo) list.push({ version: Number(version), description, sql: await readFile(path.join(dir, file), "utf8") });
  }
  return list;
}

describe("start-up with the notes database", () => {
  let folders;
  let dbFile;
  before(async () => {
    folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
    await mkdir(path.join(folders.data, appId), { recursive: true });
    dbFile = path.join(folders.data, appId, "notes.db");
  });
  after(async () => {
    await removeFolders(folders);
  });

  test("a file that is no database stops the start with a dialog naming it; nothing is changed", async () => {
    const garbage = Buffer.alloc(8192, 0x5a);
    await writeFile(dbFile, garbage);
    await mkdir(path.join(folders.home, ".ssh"), { recursive: true });
    await writeFile(path.join(folders.home, ".ssh", "id_ed25519"), "decoy");
    const run = await startAndDismissDialog(folders);
    assert.equal(run.code, 101, run.stderr);
    assert.match(run.stderr, /failed to build the application: sql: cannot open sqlite:notes\.db: file is not a database/);
    // The dialog's text, as the host also writes it to standard error.
    assert.ok(
      run.stderr.includes(
        `Pennova cannot open its notes database.\nReason: file is not a database\n\nFile: ${dbFile}\n\n` +
          "Nothing was changed: the file was left exactly as it was.",
      ),
      run.stderr,
    );
    assert.deepEqual(await readFile(dbFile), garbage);
    assert.deepEqual(await readdir(path.join(folders.data, appId)), ["notes.db"]);
    assert.equal(await readFile(path.join(folders.home, ".ssh", "id_ed25519"), "utf8"), "decoy");
    await rm(dbFile);
  });

  test("a migration failing part-way leaves the previous version; a sound start carries on", async () => {
    // A database at version 7 with a note and a changed default setting.
    const db = new Database(dbFile);
    db.exec(`CREATE TABLE _pennova_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL,
             applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))`);
    for (const m of await migrationScripts(7)) {
      db.exec(m.sql);
      db.prepare("INSERT INTO _pennova_migrations (version, description) VALUES (?, ?)").run(m.version, m.description);
    }
    db.exec(`INSERT INTO notes (id, title, created_at, updated_at) VALUES ('n1', 'Kept', 'x', 'x');
             UPDATE settings SET value = '"narrow"' WHERE key = 'page_width';
             CREATE TABLE settings_v8 (leftover TEXT);`); // makes the rebuild of version 8 fail
    db.close();

    const run = await startAndDismissDialog(folders);
    assert.equal(run.code, 101, run.stderr);
    assert.match(run.stderr, /migration 8 \(add_organization_scoped_local_data\) failed: table settings_v8 has no column named type/);
    const check = new Database(dbFile, { readonly: true });
    assert.deepEqual(check.prepare("SELECT max(version) AS v FROM _pennova_migrations").get(), { v: 7 });
    assert.equal(check.prepare("SELECT count(*) AS n FROM pragma_table_info('settings') WHERE name = 'organization_id'").get().n, 0);
    assert.equal(check.prepare("SELECT value FROM settings WHERE key = 'page_width'").get().value, '"narrow"');
    check.close();

    // Without the leftover the next start applies 8 to 13.
    const fix = new Database(dbFile);
    fix.exec("DROP TABLE settings_v8");
    fix.close();
    const proc = spawnInSession([hostBinary], "1280x800x24", {
      env: userEnv(folders),
      detached: true,
      stdio: "ignore",
    });
    try {
      const versions = await waitFor(
        () => {
          const open = new Database(dbFile, { readonly: true, fileMustExist: true });
          try {
            const rows = open.prepare("SELECT version FROM _pennova_migrations ORDER BY rowid").all();
            return rows.length === 13 ? rows.map((r) => r.version) : null;
          } finally {
            open.close();
          }
        },
        { timeout: 20000, what: "versions 8 to 13" },
      );
      assert.deepEqual(versions, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]);
      const done = new Database(dbFile, { readonly: true });
      assert.deepEqual(done.prepare("SELECT organization_id, value FROM settings WHERE key = 'page_width'").get(), {
        organization_id: "__legacy__",
        value: '"narrow"',
      });
      assert.equal(done.prepare("SELECT organization_id FROM notes WHERE id = 'n1'").get().organization_id, "__legacy__");
      done.close();
    } finally {
      // Waits for the host to end, so that removing its folders does not race it.
      await killGroup(proc);
    }
  });

  test("a damaged file: Quit leaves every file exactly as it was", async () => {
    const bytes = await writeDamagedDatabase(dbFile);
    const run = await startAndDismissDialog(folders, 1, { title: damagedTitle });
    assert.equal(run.code, 101, run.stderr);
    assert.match(run.stderr, /the notes database is damaged: notes\.db/);
    assert.ok(run.stderr.includes("Nothing was changed."), run.stderr);
    assert.deepEqual(await readFile(dbFile), bytes);
    const left = (await readdir(path.join(folders.data, appId))).filter((name) => name.startsWith("notes.db"));
    assert.deepEqual(
      left.filter((name) => name.includes("damaged")),
      [],
    );
    await rm(dbFile);
  });

  test("a damaged file: moved aside with a time stamp, nothing deleted, and the program starts afresh", async () => {
    const bytes = await writeDamagedDatabase(dbFile);
    const output = await startAndMoveAside(folders, dbFile);
    const names = await readdir(path.join(folders.data, appId));
    const moved = names.filter((name) => /^notes\.db\.damaged-\d{8}T\d{6}Z$/.test(name));
    assert.equal(moved.length, 1, `files: ${names.join(", ")}`);
    assert.deepEqual(await readFile(path.join(folders.data, appId, moved[0])), bytes);
    // The dialog said where they would go; the log says where they went.
    assert.ok(output.includes(`notes.db \u2192 ${moved[0]}`), output);
    assert.ok(output.includes(`moved ${dbFile} to ${path.join(folders.data, appId, moved[0])}`), output);
    const fresh = new Database(dbFile, { readonly: true });
    assert.equal(fresh.prepare("PRAGMA quick_check").get().quick_check, "ok");
    assert.equal(fresh.prepare("SELECT count(*) AS n FROM notes WHERE id LIKE 'n%'").get().n, 0);
    fresh.close();
  });
});
