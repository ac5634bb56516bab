// Calls with large arguments travel through the upload address of the
// application's scheme and are read off the host's main loop, yet the calls
// of one page still reach the host in the order they were made.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startHost } from "./harness/host.mjs";

// Starts a host (with `env` added) for the suite it is called in.
function suiteHost(env = {}) {
  const suite = { host: null };
  before(async () => {
    suite.host = await startHost({ env });
  });
  after(async () => {
    await suite.host?.stop();
  });
  return suite;
}

// Runs `body` in the host's page, where `invoke` is the bridge's call and
// `db` the loaded notes.db, and answers what it returns, or {error}.
function inPageWithSql(host, body) {
  return host.executeAsync(`
    const done = arguments[arguments.length - 1];
    const invoke = window.__PENNOVA__.core.invoke;
    const db = "sqlite:notes.db";
    (async () => {
      await invoke("plugin:sql|load", { db });
      ${body}
    })().then(done, (e) => done({ error: String(e && e.message || e) }));`);
}

describe("bridge calls with large arguments", () => {
  const suite = suiteHost();

  test("large and small calls made without waiting are run in the order made", async () => {
    const result = await inPageWithSql(
      suite.host,
      `
        await invoke("plugin:sql|execute", { db, query: "CREATE TABLE IF NOT EXISTS bridge_order (i INTEGER, size INTEGER)", values: [] });
        // Sizes in the order the calls are made: large ones (over 64 KB of
        // arguments) between small ones.
        const sizes = [10, 300000, 10, 10, 900000, 120000, 10, 2000000, 10];
        const calls = sizes.map((size, i) =>
          invoke("plugin:sql|execute", { db, query: "INSERT INTO bridge_order VALUES ($1, length($2))", values: [i, "x".repeat(size)] }));
        const batch = invoke("plugin:sql|batch", { db, statements: Array.from({ length: 3000 }, (_, k) =>
          ({ query: "INSERT INTO bridge_order VALUES ($1, length($2))", values: [100 + k, "y".repeat(100)] })) });
        const count = invoke("plugin:sql|select", { db, query: "SELECT count(*) AS n FROM bridge_order", values: [] });
        await Promise.all([...calls, batch]);
        const rows = await invoke("plugin:sql|select", { db, query: "SELECT i, size FROM bridge_order ORDER BY rowid", values: [] });
        return { sizes, rows: rows.slice(0, sizes.length), total: rows.length, countAfterAll: (await count)[0].n };
      `,
    );
    assert.equal(result.error, undefined);
    assert.deepEqual(
      result.rows,
      result.sizes.map((size, i) => ({ i, size })),
    );
    assert.equal(result.total, result.sizes.length + 3000);
    // The count was asked after the batch, so it saw every row.
    assert.equal(result.countAfterAll, result.sizes.length + 3000);
  });

  test("arguments posted in several parts arrive whole, a character split across two parts included", async () => {
    const result = await inPageWithSql(
      suite.host,
      `
        await invoke("plugin:sql|execute", { db, query: "CREATE TABLE IF NOT EXISTS bridge_parts (k TEXT, v TEXT)", values: [] });
        // Over two million characters each, so posted in two parts or more;
        // shifted by none, one and two leading characters, one of them has a
        // part end between the two halves of an emoji.
        const texts = { none: "😀é".repeat(800000), one: "x" + "😀é".repeat(800000), two: "xx" + "😀é".repeat(800000) };
        const out = {};
        for (const [k, text] of Object.entries(texts)) {
          await invoke("plugin:sql|execute", { db, query: "INSERT INTO bridge_parts VALUES ($1, $2)", values: [k, text] });
          const [row] = await invoke("plugin:sql|select", { db, query: "SELECT length(v) AS chars, v = $2 AS same FROM bridge_parts WHERE k = $1", values: [k, text] });
          out[k] = row;
        }
        return out;
      `,
    );
    assert.deepEqual(result, {
      none: { chars: 1600000, same: 1 },
      one: { chars: 1600001, same: 1 },
      two: { chars: 1600002, same: 1 },
    });
  });

  test("the upload address takes only posted bodies, and its ids are never an answer's", async () => {
    const result = await suite.host.executeAsync(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const got = await fetch("pennova-app://localhost/__bridge/upload", { cache: "no-store" });
        const posted = await fetch("pennova-app://localhost/__bridge/upload", { method: "POST", body: "[1]" });
        const id = await posted.text();
        // An upload id is not an answer's: fetching it as one finds nothing.
        const asReply = await fetch("pennova-app://localhost/__bridge/reply/" + id);
        return { get: got.status, post: posted.status, idKind: id[0], asReply: asReply.status };
      })().then(done, (e) => done({ error: String(e) }));`);
    assert.deepEqual(result, { get: 405, post: 200, idKind: "u", asReply: 404 });
  });
});

// Answers over 256 KB leave the host's main loop: the host's module in the
// page's process hands the page the text from a sealed memory file; without
// that hand-over (turned off here by a test switch) the page fetches them
// from a one-time address. Either way each caller gets its own rows intact.
for (const [mode, env, fetchesPerAnswer] of /** @type {[string, Record<string, string>, number][]} */ ([
  ["handed to the page", {}, 0],
  ["fetched by the page", { PENNOVA_TEST_FETCH_LARGE_ANSWERS: "1" }, 1],
])) {
  describe(`large answers ${mode}`, () => {
    const suite = suiteHost(env);

    test("several large selects made at once each get their own rows, every value intact", async () => {
      const result = await inPageWithSql(
        suite.host,
        `const texts = ["plain", "é€ 😀 漢字", 'quote " backslash \\\\ tab \\t newline \\n', "\\u0001\\u001f control", ""];
          await invoke("plugin:sql|execute", { db, query: "CREATE TABLE IF NOT EXISTS answer_values (i INTEGER, t TEXT, r REAL, n, big INTEGER, b BLOB)", values: [] });
          await invoke("plugin:sql|batch", { db, statements: Array.from({ length: 3000 }, (_, i) => ({
            query: "INSERT INTO answer_values VALUES ($1, $2, $3, NULL, $4, CAST($5 AS BLOB))",
            values: [i, texts[i % texts.length] + " " + "x".repeat(400), i / 8, i % 2 ? 9007199254740991 : -9007199254740991, "bytes" + i] })) });
          const fetched = [];
          const realFetch = window.fetch;
          window.fetch = (url, init) => { fetched.push(String(url)); return realFetch(url, init); };
          const parts = [0, 1, 2].map((part) => invoke("plugin:sql|select", { db,
            query: "SELECT i, t, r, n, big, b, -9223372036854775808 AS least FROM answer_values WHERE i % 3 = $1 ORDER BY i", values: [part] }));
          const answers = await Promise.all(parts);
          window.fetch = realFetch;
          return { texts, answers, fetched: fetched.filter((u) => u.includes("/__bridge/reply/")).length };
        `,
      );
      assert.equal(result.error, undefined);
      assert.equal(result.fetched, 3 * fetchesPerAnswer);
      result.answers.forEach((rows, part) => {
        assert.equal(rows.length, 1000);
        rows.forEach((row, k) => {
          const i = part + 3 * k;
          assert.deepEqual(row, {
            i,
            t: `${result.texts[i % result.texts.length]} ${"x".repeat(400)}`,
            r: i / 8,
            n: null,
            big: i % 2 ? 9007199254740991 : -9007199254740991,
            b: Buffer.from(`bytes${i}`).toString("base64"),
            least: -9223372036854775808,
          });
        });
      });
    });
  });
}
