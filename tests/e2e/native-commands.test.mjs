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
      await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
      try {
        const { port } = server.address();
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
});
