// The share picker in the real host: a popover in the calling window whose
// Copy puts the shared text on the clipboard, E-mail hands a mailto address
// to the desktop's opener and Save writes the text to the file chosen.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { installFakeOpener, makeUserFolders, newWindowShown, shownWindows, startHost, waitFor } from "./harness/host.mjs";

describe("share picker", () => {
  let host;
  let opener;
  before(async () => {
    const folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-share-")));
    opener = await installFakeOpener(folders);
    host = await startHost({ folders });
    await host.invoke("plugin:window|show", { label: "main" });
    const id = await host.mainWindowId();
    await host.run("xdotool", ["windowactivate", "--sync", id]);
  });
  after(async () => {
    await host?.stop();
  });

  test("refuses text of white space only", async () => {
    assert.deepEqual(await host.invoke("share_note_text", { payload: { text: " \n\t ", anchor: null } }), {
      ok: false,
      error: "No shareable note content was provided.",
      type: "string",
    });
  });

  test("Copy puts the trimmed text on the clipboard", async () => {
    const text = "A\n\nx\n\n---\n\nB";
    const before = await shownWindows(host);
    assert.deepEqual(
      await host.invoke("share_note_text", { payload: { text: `  ${text}\n`, anchor: { x: 200, y: 300, width: 80, height: 20 } } }),
      { ok: true, value: null },
    );
    await newWindowShown(host, before, "the share popover");
    await host.run("xdotool", ["key", "Return"]); // the popover's first item, Copy
    const clipboard = async () => (await host.run("xclip", ["-selection", "clipboard", "-o"], { timeout: 3000 })).stdout;
    await waitFor(async () => (await clipboard()) === text, { what: "the text on the clipboard", shown: clipboard });
    await host.execute(`const area = document.createElement("textarea");
      area.id = "paste-target"; document.body.appendChild(area); area.focus();`);
    await host.run("xdotool", ["key", "--clearmodifiers", "ctrl+v"]);
    assert.equal(await waitFor(() => host.execute("return document.getElementById('paste-target').value"), { what: "the paste" }), text);
  });

  async function openPicker(text) {
    const before = await shownWindows(host);
    assert.deepEqual(await host.invoke("share_note_text", { payload: { text, anchor: { x: 200, y: 300, width: 80, height: 20 } } }), {
      ok: true,
      value: null,
    });
    await newWindowShown(host, before, "the share popover");
  }

  test("E-mail opens a mailto address with the text through the desktop's opener", async () => {
    await openPicker("Trip & plans\nday 1");
    await host.run("xdotool", ["key", "Tab", "Return"]); // the second item, E-mail
    const opened = await waitFor(async () => (await opener.opened()).find((uri) => uri.startsWith("mailto:")), {
      what: "the opener's call",
    });
    assert.equal(opened, "mailto:?body=Trip%20%26%20plans%0Aday%201");
  });

  test("Save writes the text to the file named in the save dialog", async () => {
    const target = path.join(host.folders.home, "shared-note.txt");
    await openPicker("Saved text\nline two");
    await host.run("xdotool", ["key", "Tab", "Tab", "Return"]); // the third item, Save...
    const dialog = async () => (await host.run("xdotool", ["search", "--onlyvisible", "--name", "^Save Note Text$"])).stdout.trim();
    await waitFor(dialog, { what: "the save dialog", shown: async () => `windows ${(await shownWindows(host)).join(", ")}` });
    // The dialog's name field holds the suggested name; a full path replaces it.
    await host.run("xdotool", ["key", "ctrl+a"]);
    await host.run("xdotool", ["type", "--delay", "20", target]);
    await host.run("xdotool", ["key", "Return"]);
    await waitFor(() => existsSync(target), { what: "the saved file" });
    assert.equal(readFileSync(target, "utf8"), "Saved text\nline two");
  });
});
