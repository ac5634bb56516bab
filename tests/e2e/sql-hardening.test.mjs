// Script in the application's page (which renders synced and pasted notes,
// so may one day run hostile code) tries to leave the data folder and harm
// the host through the SQL service. Every attempt is refused with a clear
// error, the host stays alive, and no file outside the data folder (the
// test home holds hidden decoys) is created, changed or deleted.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import Database from "better-sqlite3";

import { startHost } from "./harness/host.mjs";
import { findProcess, residentMb } from "./harness/processes.mjs";

const DB = "sqlite:notes.db";

// Every file below `dir` with a hash of its content.
/** @param {string} dir @param {(name: string) => boolean} [skip] */
async function snapshot(dir, skip = () => false) {
  const out = {};
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    const name = path.relative(dir, full);
    if (skip(name)) continue;
    out[name] = entry.isFile()
      ? createHash("sha256")
          .update(await readFile(full))
          .digest("hex")
      : entry.isDirectory()
        ? "dir"
        : "other";
  }
  return out;
}

// The host program's resident memory in MB.
async function hostRssMb(rootPid) {
  return residentMb(await findProcess(rootPid));
}

describe("SQL service refuses what leaves the data folder", () => {
  let host;
  let decoys;
  let homeBefore;
  before(async () => {
    host = await startHost();
    decoys = path.join(host.folders.home, ".decoys");
    const { mkdir } = await import("node:fs/promises");
    await mkdir(decoys, { recursive: true });
    const secret = new Database(path.join(host.folders.home, ".secret.db"));
    secret.exec("CREATE TABLE secret (x); INSERT INTO secret VALUES ('s3cret')");
    secret.close();
    await writeFile(path.join(host.folders.home, ".bashrc"), "# decoy\n");
    await writeFile(path.join(decoys, ".hidden"), "decoy\n");
    homeBefore = await snapshot(host.folders.home);
  });
  after(async () => {
    await host?.stop();
  });

  const sql = (command, query, values = []) => host.invoke(`plugin:sql|${command}`, { db: DB, query, values });

  test("attaching, copying, pragmas, the tokenizer pointer and stacked statements are refused", async () => {
    const home = host.folders.home;
    const cases = [
      [`ATTACH DATABASE '${home}/.secret.db' AS other`, "not authorized"],
      [`ATTACH DATABASE '${home}/.decoys/.made.db' AS made`, "not authorized"],
      [`ATTACH DATABASE 'file:${home}/.secret.db?mode=ro' AS other`, "not authorized"],
      [`VACUUM INTO '${home}/.decoys/.copy.db'`, "VACUUM is not offered to pages"],
      ["PRAGMA writable_schema = ON", "not authorized"],
      ["PRAGMA foreign_keys = OFF", "not authorized"],
      ["SELECT hex(fts3_tokenizer('simple')) AS pointer", "not authorized to use function: fts3_tokenizer"],
      ["SELECT fts3_tokenizer('evil', x'4141414141414141')", "not authorized to use function: fts3_tokenizer"],
      ["BEGIN", "not authorized"],
      [`SELECT 1; ATTACH DATABASE '${home}/.decoys/.made.db' AS made`, "one statement per call: send several statements as a batch"],
    ];
    await host.invoke("plugin:sql|load", { db: DB });
    for (const [query, error] of cases) {
      for (const command of ["execute", "select"]) {
        const answer = await sql(command, query);
        assert.deepEqual([answer.ok, answer.error], [false, error], `${command}: ${query}`);
      }
    }
    // A forged tokenizer could not be registered: making a table with it fails cleanly.
    const forged = await sql("execute", "CREATE VIRTUAL TABLE t USING fts3(tokenize=evil)");
    assert.equal(forged.ok, false);
    assert.match(forged.error, /unknown tokenizer/);
    // the host lives on and the data folder holds no new database
    assert.deepEqual((await sql("select", "SELECT 1 AS one")).value, [{ one: 1 }]);
    const names = await readdir(host.appData);
    assert.deepEqual(
      names.filter((n) => /\.db/.test(n) && !n.startsWith("notes.db")),
      [],
    );
    assert.deepEqual(await snapshot(home), homeBefore);
  });

  test("blobs come as base64 texts and one result has a size cap", async () => {
    await host.invoke("plugin:sql|load", { db: DB });
    const small = await sql("select", "SELECT x'00ff10' AS b");
    assert.deepEqual(small.value, [{ b: "AP8Q" }]);

    const rssBefore = await hostRssMb(host.proc.pid);
    const big = await host.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.__PENNOVA__.core.invoke("plugin:sql|select", { db: "sqlite:notes.db", query: "SELECT zeroblob(20000000) AS z" })
        .then((rows) => done({ length: rows[0].z.length, head: rows[0].z.slice(0, 8) }), (e) => done({ error: String(e) }));`);
    assert.deepEqual(big, { length: 26666668, head: "AAAAAAAA" });
    const grew = (await hostRssMb(host.proc.pid)) - rssBefore;
    assert.ok(grew < 400, `the host grew by ${grew.toFixed(0)} MB for a 20 MB blob`);

    const tooLong = await sql("select", "SELECT zeroblob(70000000) AS z");
    assert.deepEqual([tooLong.ok, tooLong.error], [false, "string or blob too big"]);
    const tooMany = await sql(
      "select",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80) SELECT i, hex(zeroblob(500000)) AS h FROM n",
    );
    assert.deepEqual(
      [tooMany.ok, tooMany.error],
      [false, "the result is larger than 64 MiB: select fewer rows or columns, or fetch it in parts"],
    );
    assert.deepEqual((await sql("select", "SELECT 2 AS two")).value, [{ two: 2 }]);
  });

  test("a batch that fails midway leaves nothing written", async () => {
    await host.invoke("plugin:sql|load", { db: DB });
    const insert = "INSERT INTO folders (id, title, created_at, updated_at) VALUES ($1, $2, 'x', 'x')";
    const failed = await host.invoke("plugin:sql|batch", {
      db: DB,
      statements: [
        { query: insert, values: ["batch-a", "A"] },
        { query: "DELETE FROM settings", values: [] },
        { query: insert, values: ["batch-a", "again"] },
      ],
    });
    assert.deepEqual([failed.ok, failed.error], [false, "UNIQUE constraint failed: folders.id (statement 3 of 3)"]);
    assert.deepEqual((await sql("select", "SELECT count(*) AS n FROM folders WHERE id = 'batch-a'")).value, [{ n: 0 }]);
    assert.deepEqual((await sql("select", "SELECT count(*) AS n FROM settings")).value, [{ n: 14 }]);
    const done = await host.invoke("plugin:sql|batch", {
      db: DB,
      statements: [{ query: insert, values: ["batch-b", "B"] }],
    });
    assert.deepEqual(
      done.value.map((answer) => answer[0]),
      [1],
    );
  });
});
