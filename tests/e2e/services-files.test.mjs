// The file, path, dialog and opener services through the bridge, from the
// page of the real host: raw bytes both ways, the file scope's edge cases,
// dialog picks widening the scope, and the opener's scopes.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { installFakeOpener, makeUserFolders, startHost, waitFor } from "./harness/host.mjs";

const APP_DATA = 14;

describe("file, path, dialog and opener services from the page", () => {
  let host;
  let folders;
  let answers;
  let opener;
  let outside;
  before(async () => {
    folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
    answers = path.join(folders.root, "dialog-answers.jsonl");
    outside = path.join(folders.root, "outside");
    await mkdir(outside, { recursive: true });
    await writeFile(answers, "");
    opener = await installFakeOpener(folders);
    // The stand-in opener also takes plain text files.
    const desktop = path.join(folders.data, "applications", "fake-opener.desktop");
    const entry = await readFile(desktop, "utf8");
    await writeFile(desktop, entry.replace("MimeType=", "MimeType=text/plain;"));
    await writeFile(
      path.join(folders.config, "mimeapps.list"),
      (await readFile(path.join(folders.config, "mimeapps.list"), "utf8")) + "text/plain=fake-opener.desktop\n",
    );
    host = await startHost({ folders, env: { PENNOVA_TEST_DIALOG_ANSWERS: answers } });
  });
  after(async () => {
    await host?.stop();
  });

  const fs = (command, args, body = null) => host.invoke(`plugin:fs|${command}`, args, body);
  // A refusal names the path as the page gave it.
  const forbidden = (p) => ({ ok: false, error: `forbidden path: ${p}`, type: "string" });

  test("paths: the data folder and joins", async () => {
    const appData = await host.invoke("plugin:path|resolve_directory", { directory: APP_DATA });
    assert.deepEqual(appData, { ok: true, value: path.join(folders.data, "co.kavri.pennova") });
    const joined = await host.invoke("plugin:path|join", { paths: [appData.value, "attachments", "a.png"] });
    assert.equal(joined.value, path.join(folders.data, "co.kavri.pennova", "attachments", "a.png"));
  });

  test("bytes travel raw both ways", async () => {
    const bytes = Array.from({ length: 256 }, (_, i) => i);
    const options = { baseDir: APP_DATA };
    assert.deepEqual(await fs("mkdir", { path: "attachments", options: { ...options, recursive: true } }), {
      ok: true,
      value: null,
    });
    assert.equal((await fs("write_file", { path: "attachments/all.bin", options }, bytes)).ok, true);
    const onDisk = await readFile(path.join(folders.data, "co.kavri.pennova", "attachments", "all.bin"));
    assert.deepEqual(Array.from(onDisk), bytes);
    assert.deepEqual(await fs("read_file", { path: "attachments/all.bin", options }), { ok: true, value: { bytes } });

    // A 20 MB attachment goes through the page in one call each way.
    const result = await host.executeAsync(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const invoke = window.__PENNOVA__.core.invoke;
        const data = new Uint8Array(20 * 1024 * 1024);
        for (let i = 0; i < data.length; i += 997) data[i] = i % 251;
        const options = { baseDir: 14 };
        const started = performance.now();
        await invoke("plugin:fs|write_file", { path: "attachments/big.bin", options }, { body: data });
        const back = new Uint8Array(await invoke("plugin:fs|read_file", { path: "attachments/big.bin", options }));
        let same = back.length === data.length;
        for (let i = 0; same && i < data.length; i++) same = back[i] === data[i];
        return { same, ms: performance.now() - started };
      })().then(done, (error) => done({ error: String(error) }));`);
    assert.equal(result.same, true, JSON.stringify(result));
  });

  test("the file scope's edge cases", async () => {
    const home = folders.home;
    await mkdir(path.join(home, ".secret"), { recursive: true });
    await writeFile(path.join(home, ".secret", "key"), "k");
    await writeFile(path.join(outside, "x.txt"), "x");
    await symlink(outside, path.join(home, "link-out"));

    assert.equal((await fs("write_text_file", { path: path.join(home, "direct.txt") }, [104, 105])).ok, true);
    assert.deepEqual(await fs("read_text_file", { path: path.join(home, "direct.txt") }), { ok: true, value: "hi" });
    assert.deepEqual(await fs("read_dir", { path: home }), forbidden(home));
    assert.deepEqual(await fs("read_file", { path: path.join(home, ".secret", "key") }), forbidden(path.join(home, ".secret", "key")));
    assert.deepEqual(await fs("read_file", { path: path.join(outside, "x.txt") }), forbidden(path.join(outside, "x.txt")));
    assert.deepEqual(
      await fs("read_file", { path: path.join(home, "link-out", "x.txt") }),
      forbidden(path.join(home, "link-out", "x.txt")),
    );
    assert.deepEqual(await fs("read_file", { path: "notes.db", options: { baseDir: APP_DATA } }), forbidden("notes.db"));
  });

  test("a folder pick without recursion admits one level, and never the opener", async () => {
    const picked = path.join(outside, "export");
    await mkdir(picked, { recursive: true });
    await writeFile(answers, JSON.stringify(picked) + "\n");
    const chosen = await host.invoke("plugin:dialog|open", { options: { directory: true, title: "Export" } });
    assert.deepEqual(chosen, { ok: true, value: picked });

    assert.equal((await fs("write_text_file", { path: path.join(picked, "a.md") }, [35])).ok, true);
    assert.equal((await fs("mkdir", { path: path.join(picked, "sub") })).ok, true);
    assert.deepEqual(
      await fs("write_text_file", { path: path.join(picked, "sub", "b.md") }, [35]),
      forbidden(path.join(picked, "sub", "b.md")),
    );
    assert.deepEqual(await host.invoke("plugin:opener|open_path", { path: picked }), {
      ok: false,
      error: `Not allowed to open path ${picked}`,
      type: "string",
    });
  });

  test("a save pick admits that file; a cancel answers null", async () => {
    const target = path.join(outside, "Saved note.md");
    await writeFile(answers, JSON.stringify(target) + "\nnull\n");
    const saved = await host.invoke("plugin:dialog|save", {
      options: { title: "Save note", defaultPath: "Note.md", filters: [{ name: "Markdown", extensions: ["md"] }] },
    });
    assert.deepEqual(saved, { ok: true, value: target });
    assert.equal((await fs("write_text_file", { path: target }, [35])).ok, true);
    assert.deepEqual(
      await fs("write_text_file", { path: path.join(outside, "other.md") }, [35]),
      forbidden(path.join(outside, "other.md")),
    );
    assert.deepEqual(await host.invoke("plugin:dialog|save", { options: {} }), { ok: true, value: null });
  });

  test("the real chooser: a typed path and Enter pick it, Escape cancels", async () => {
    await writeFile(answers, ""); // no scripted answer: the user answers
    await host.invoke("plugin:window|show", { label: "main" });
    const ask = () =>
      host.execute(`window.__pick = undefined;
        window.__PENNOVA__.core.invoke("plugin:dialog|save", { options: { title: "Save a copy", defaultPath: "Copy.md" } })
          .then((value) => { window.__pick = { value }; }, (error) => { window.__pick = { error: String(error) }; });`);
    const dialogWindow = () =>
      waitFor(async () => (await host.run("xdotool", ["search", "--name", "^Save a copy$"])).stdout.trim().split("\n")[0], {
        what: "the file chooser",
      });
    const answer = () => waitFor(() => host.execute("return window.__pick"), { what: "the dialog's answer" });

    const target = path.join(folders.home, "typed copy.md");
    await ask();
    const id = await dialogWindow();
    await host.run("xdotool", ["windowfocus", "--sync", id]);
    await host.run("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
    await host.run("xdotool", ["type", "--delay", "15", target]);
    await host.run("xdotool", ["key", "Return"]);
    assert.deepEqual(await answer(), { value: target });

    await ask();
    await host.run("xdotool", ["windowfocus", "--sync", await dialogWindow()]);
    await host.run("xdotool", ["key", "Escape"]);
    assert.deepEqual(await answer(), { value: null });
  });

  test("the opener's addresses and paths", async () => {
    for (const url of ["https://example.com/a/b?q=1", "mailto:someone@example.com", "tel:+15550100"]) {
      assert.deepEqual(await host.invoke("plugin:opener|open_url", { url }), { ok: true, value: null }, url);
    }
    for (const url of ["file:///etc/passwd", "ftp://example.com/x", "data:text/plain,hi"]) {
      assert.deepEqual(await host.invoke("plugin:opener|open_url", { url }), {
        ok: false,
        error: `Not allowed to open url ${url}`,
        type: "string",
      });
    }
    assert.deepEqual(await host.invoke("plugin:opener|open_url", { url: "https://example.com", with: "firefox" }), {
      ok: false,
      error: "Not allowed to open url https://example.com with firefox",
      type: "string",
    });

    const doc = path.join(folders.home, "readme.txt");
    await writeFile(doc, "read me");
    assert.deepEqual(await host.invoke("plugin:opener|open_path", { path: doc }), { ok: true, value: null });
    await waitFor(async () => (await opener.opened()).length >= 4, { what: "the stand-in opener" });
    const opened = await opener.opened();
    assert.ok(opened.includes("https://example.com/a/b?q=1"), opened.join("\n"));
    assert.ok(opened.includes("mailto:someone@example.com"));
    assert.ok(
      opened.some((line) => line.endsWith("readme.txt")),
      opened.join("\n"),
    );
  });
});
