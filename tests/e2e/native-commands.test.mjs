// The native commands of link previews, the vault, the menu bar and the share
// picker, called through the bridge of the real host.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";

import { startHost } from "./harness/host.mjs";

describe("native commands in the host", () => {
  let host;
  before(async () => {
    host = await startHost();
  });
  after(async () => {
    await host?.stop();
  });

  describe("fetch_link_metadata", () => {
    for (const [url, error] of [
      ["two words", "Invalid URL."],
      ["ftp://example.com/a", "Only http and https URLs can be previewed."],
    ]) {
      test(`answers ${JSON.stringify(error)} for ${JSON.stringify(url)}`, async () => {
        assert.deepEqual(await host.invoke("fetch_link_metadata", { url }), { ok: false, error, type: "string" });
      });
    }

    test("refuses the local network before connecting (loopback is not admitted in this build)", async () => {
      let connections = 0;
      const server = createServer((_, res) => res.end("<title>local</title>"));
      server.on("connection", () => connections++);
      await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(null)));
      try {
        const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
        for (const h of ["127.0.0.1", "localhost", "[::ffff:127.0.0.1]"]) {
          const answer = await host.invoke("fetch_link_metadata", { url: `http://${h}:${port}/` });
          assert.deepEqual(answer, {
            ok: false,
            error: "Link previews of local or private network addresses are not allowed.",
            type: "string",
          });
        }
        assert.equal(connections, 0);
      } finally {
        await new Promise((resolve) => server.close(resolve));
      }
    });
  });

  describe("vault state", () => {
    const status = (orgId) => host.invoke("get_vault_status", { orgId });

    test("is kept per organisation and announced to the windows", async () => {
      await host.executeAsync(`const done = arguments[0];
        window.__vaultEvents = [];
        window.__PENNOVA__.event.listen("vault-status-changed", (e) => window.__vaultEvents.push(e.payload)).then(() => done());`);
      assert.deepEqual(await status("org-a"), { ok: true, value: { orgId: "org-a", unlocked: false } });
      assert.deepEqual(await host.invoke("mark_vault_unlocked", { orgId: "org-a" }), {
        ok: true,
        value: { orgId: "org-a", unlocked: true },
      });
      assert.equal((await status("org-a")).value.unlocked, true);
      assert.equal((await status("org-b")).value.unlocked, false);
      await host.invoke("lock_vault", { orgId: "org-a" });
      assert.equal((await status("org-a")).value.unlocked, false);
      const events = await host.execute("return window.__vaultEvents");
      assert.deepEqual(events, [
        { orgId: "org-a", unlocked: true },
        { orgId: "org-a", unlocked: false },
      ]);
    });

    test("wants the organisation", async () => {
      const answer = await host.invoke("get_vault_status", {});
      assert.equal(answer.ok, false);
      assert.match(answer.error, /orgId/);
    });

    test("device unlock without an authentication service answers unavailable and stays locked", async () => {
      assert.deepEqual(await host.invoke("unlock_vault_with_device_auth", { orgId: "org-a" }), {
        ok: true,
        value: { status: "failed", message: "Device authentication is unavailable on this device." },
      });
      assert.equal((await status("org-a")).value.unlocked, false);
    });

    test("device unlock is not offered without the system's authentication service", async () => {
      // No polkit daemon runs in the test session: the capability says no, without a prompt.
      assert.deepEqual(await host.invoke("vault_device_unlock_available"), { ok: true, value: { available: false } });
    });

    test("refuses the vault commands from an embedded frame", async () => {
      const answers = await host.executeAsync(`const done = arguments[0];
        const frame = document.createElement("iframe");
        frame.srcdoc = "<p>embedded</p>";
        frame.onload = async () => {
          const port = frame.contentWindow.webkit.messageHandlers.pennova;
          const out = { hasApi: frame.contentWindow.__PENNOVA__ !== undefined, answers: [] };
          for (const [command, token] of [["mark_vault_unlocked", "guess"], ["unlock_vault_with_device_auth", undefined], ["get_vault_status", undefined], ["lock_vault", undefined], ["vault_device_unlock_available", undefined]]) {
            try {
              await port.postMessage({ token, command, args: JSON.stringify({ orgId: "org-frame" }), body: null });
              out.answers.push("accepted");
            } catch (e) {
              out.answers.push(String(e.message ?? e));
            }
          }
          frame.remove();
          done(out);
        };
        document.body.appendChild(frame);`);
      assert.deepEqual(answers, {
        hasApi: false,
        answers: [
          "Command mark_vault_unlocked not allowed from this page",
          "Command unlock_vault_with_device_auth not allowed from this page",
          "Command get_vault_status not allowed from this page",
          "Command lock_vault not allowed from this page",
          "Command vault_device_unlock_available not allowed from this page",
        ],
      });
      assert.equal((await status("org-frame")).value.unlocked, false);
    });
  });
});
