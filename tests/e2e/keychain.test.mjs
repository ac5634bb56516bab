// The refresh-token commands against gnome-keyring in the real host.
import assert from "node:assert/strict";
import { test } from "node:test";

import { startHost } from "./harness/host.mjs";
import { unlockKeyring } from "./harness/keyring.mjs";

test("the refresh token is kept in the system key ring, trimmed, and survives a restart", async () => {
  let host = await startHost();
  const folders = host.folders;
  try {
    await unlockKeyring(host);
    assert.deepEqual(await host.invoke("get_refresh_token"), { ok: true, value: null });
    assert.deepEqual(await host.invoke("set_refresh_token", { token: "  tok\n" }), { ok: true, value: null });
    assert.deepEqual(await host.invoke("get_refresh_token"), { ok: true, value: "tok" });

    // A blank token is refused and the stored one stays.
    const blank = await host.invoke("set_refresh_token", { token: " \t\n" });
    assert.equal(blank.ok, false);
    assert.equal(blank.error, "Refresh token cannot be empty.");
    assert.deepEqual(await host.invoke("get_refresh_token"), { ok: true, value: "tok" });

    // Replacing keeps one item.
    await host.invoke("set_refresh_token", { token: "tok-2" });
    await host.stop({ keepFolders: true });
    host = await startHost({ folders });
    await unlockKeyring(host);
    assert.deepEqual(await host.invoke("get_refresh_token"), { ok: true, value: "tok-2" });

    // Deleting twice succeeds twice.
    assert.deepEqual(await host.invoke("delete_refresh_token"), { ok: true, value: null });
    assert.deepEqual(await host.invoke("delete_refresh_token"), { ok: true, value: null });
    assert.deepEqual(await host.invoke("get_refresh_token"), { ok: true, value: null });
  } finally {
    await host.stop();
  }
});

test("a key ring that was never unlocked is reported, not mistaken for an empty one", async () => {
  const host = await startHost();
  try {
    const set = await host.invoke("set_refresh_token", { token: "tok" });
    assert.equal(set.ok, false);
    assert.match(set.error, /^(Couldn't access platform secure storage|Platform secure storage failure): \S/);
  } finally {
    await host.stop();
  }
});
