// The share picker in the real host: a popover in the calling window whose
// Copy puts the shared text on the clipboard.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { sleep, startHost, waitFor } from "./harness/host.mjs";

describe("share picker", () => {
  let host;
  before(async () => {
    host = await startHost();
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
    assert.deepEqual(
      await host.invoke("share_note_text", { payload: { text: `  ${text}\n`, anchor: { x: 200, y: 300, width: 80, height: 20 } } }),
      { ok: true, value: null },
    );
    await sleep(500);
    await host.run("xdotool", ["key", "Return"]); // the popover's first item, Copy
    await sleep(300);
    await host.execute(`const area = document.createElement("textarea");
      area.id = "paste-target"; document.body.appendChild(area); area.focus();`);
    await host.run("xdotool", ["key", "--clearmodifiers", "ctrl+v"]);
    assert.equal(
      await waitFor(() => host.execute("return document.getElementById('paste-target').value"), { what: "the paste" }),
      text,
    );
  });
});
