// Link previews and embed frames in the real host: a link pasted into a note (real X
// clipboard and keys) and turned into a card with real right-click and menu clicks
// fills itself from the tests' page server on loopback, which this test build admits
// for that one port; screenshots in both themes. A
// cross-origin frame (admitted by the content policy for this test only) cannot use
// the bridge, and a frame from any other origin is not loaded at all.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { buildEditorPage, injectEditor, openNote, storedContent } from "./harness/editor-page.mjs";
import { clipboardOffers, focusInside, pageAtRest, pageOffsetInWindow, repoRoot, sleep, startHost, waitFor } from "./harness/host.mjs";
import { showMain } from "./harness/workspace-page.mjs";

const ORG = "e2e-org";
const shotDir = path.join(repoRoot, "build", "editor-screenshots");
const binary = process.env.PENNOVA_HOST_BINARY || undefined;

const framePage = `<!doctype html><meta charset="utf-8"><script>
const out = {};
try {
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pennova;
  out.handler = Boolean(port);
} catch (error) {
  out.handler = false;
}
try {
  out.parentBridge = typeof parent.__PENNOVA__;
} catch (error) {
  out.parentBridge = "blocked";
}
const send = () => parent.postMessage({ frameReport: out }, "*");
if (out.handler) {
  window.webkit.messageHandlers.pennova
    .postMessage({ token: "guessed", command: "fetch_link_metadata", args: JSON.stringify({ url: location.origin + "/probe" }) })
    .then((reply) => { out.reply = String(reply); send(); }, (error) => { out.error = String(error && error.message || error); send(); });
} else {
  send();
}
</script>`;

function pageServer() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    const page = (title, site) =>
      `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title>` +
      `<meta property="og:site_name" content="${site}"><meta name="description" content="Served on loopback"></head><body>x</body></html>`;
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    if (req.url === "/article") res.end(page("Loopback article", "Loopback Press"));
    else if (req.url === "/second") res.end(page("Second page title", "Loopback Press"));
    else if (req.url === "/frame") res.end(framePage);
    else res.end(page("Other", "Loopback Press"));
  });
  return { server, requests };
}

async function listen(server) {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server.address().port;
}

describe("link previews in the real host", () => {
  let host;
  let windowId;
  let port;
  let otherPort;
  const pages = pageServer();
  const other = pageServer();

  before(async () => {
    buildEditorPage();
    port = await listen(pages.server);
    otherPort = await listen(other.server);
    host = await startHost({
      binary,
      env: {
        PENNOVA_TEST_LINK_PREVIEW_LOOPBACK_PORT: String(port),
        PENNOVA_TEST_FRAME_SOURCE: `http://127.0.0.1:${port}`,
      },
    });
    windowId = await showMain(host);
  });

  after(async () => {
    await host?.stop();
    await new Promise((resolve) => pages.server.close(resolve));
    await new Promise((resolve) => other.server.close(resolve));
  });

  async function clickAt(box, button = "1") {
    const offset = await pageOffsetInWindow(host);
    const [x, y] = [Math.round(box.x + offset.x), Math.round(box.y + offset.y)];
    await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", button]);
  }

  // The centre of the element `script` finds, once it has stopped moving: a
  // menu slides in, and on a loaded machine a box read mid-way is off target.
  async function centreOf(script, what) {
    let last = null;
    return waitFor(
      async () => {
        const box = await host.execute(
          `const el = (${script})();
           if (!el) return null;
           const r = el.getBoundingClientRect();
           return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2, w: r.width, h: r.height } : null;`,
        );
        const resting = box && last && ["x", "y", "w", "h"].every((k) => box[k] === last[k]);
        last = box;
        return resting ? { x: box.x, y: box.y } : null;
      },
      { what },
    );
  }

  for (const theme of ["light", "dark"]) {
    it(`a pasted link becomes a card filled from the page server (${theme})`, async () => {
      await injectEditor(host, `orgId=${ORG}&theme=${theme}&linkPreviews=1`);
      const noteId = await openNote(host, `Reading list ${theme}`, "Worth reading:");
      assert.doesNotMatch(String(noteId), /^error/);
      await clickAt(await centreOf(`() => document.querySelector('[data-testid="pennova-editor-content"] p')`, "the paragraph"));
      await focusInside(host, '[data-testid="pennova-editor-content"]', "the note's text");
      await host.run("xdotool", ["key", "End", "Return"]);
      // The address on the X clipboard as plain text, pasted with the keyboard.
      const url = `http://127.0.0.1:${port}/article`;
      const copied = await host.run("sh", ["-c", `printf '%s' "$0" | xclip -selection clipboard >/dev/null 2>&1 &`, url]);
      assert.equal(copied.code, 0, copied.stderr);
      await clipboardOffers(host, "UTF8_STRING");
      await host.run("xdotool", ["key", "ctrl+v"]);
      // Right-click the pasted link, then "Display as" and "Card" with real clicks.
      const linkSelector = `() => document.querySelector('[data-testid="pennova-editor-content"] a[href="${url}"]')`;
      await clickAt(await centreOf(linkSelector, "the pasted link"), "3");
      const item = (label) => `() => [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent.trim() === "${label}")`;
      // A click on "Display as" can land while the menu is still opening and
      // be lost; it is made again until its submenu offers "Card".
      const cardOffered = () => host.execute(`return Boolean((${item("Card")})())`);
      await waitFor(
        async () => {
          if (await cardOffered()) return true;
          await clickAt(await centreOf(item("Display as"), "Display as"));
          return waitFor(cardOffered, { timeout: 2000, what: "Card" }).catch(() => false);
        },
        { what: 'the "Display as" submenu with Card' },
      );
      await clickAt(await centreOf(item("Card"), "Card"));
      // The menu closes once the choice is taken.
      await waitFor(() => host.execute(`return !document.querySelector('[role="menuitem"]')`), { what: "the menu to close after Card" });
      const saved = await waitFor(
        () => {
          const content = storedContent(host, noteId);
          return content?.includes('title="Loopback article"') ? content : null;
        },
        { timeout: 20000, what: "the card's fetched title in notes.db" },
      ).catch((error) => {
        throw new Error(`${error.message}; the note holds ${JSON.stringify(storedContent(host, noteId))}`);
      });
      assert.ok(saved.startsWith(`Worth reading:\n\n::link-card{url="${url}"`), saved);
      assert.match(saved, /siteName="Loopback Press"/);
      assert.match(saved, /description="Served on loopback"/);
      assert.ok(pages.requests.includes("/article"));
      const drawn = await waitFor(() => host.execute(`return document.querySelector("[data-link-preview-card]")?.innerText ?? null`), {
        what: "the drawn card",
      });
      assert.match(drawn, /Loopback article/);
      await host.execute(`document.activeElement?.blur?.()`);
      await pageAtRest(host);
      mkdirSync(shotDir, { recursive: true });
      writeFileSync(path.join(shotDir, `link-card-${theme}.png`), await host.screenshot());
    });
  }

  it("a cross-origin frame cannot use the bridge, and frames from other origins are not loaded", async () => {
    await injectEditor(host, `orgId=${ORG}`);
    const before = pages.requests.length;
    const report = await host.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.addEventListener("message", (event) => { if (event.data && event.data.frameReport) done(event.data.frameReport); });
       for (const src of arguments) {
         if (typeof src !== "string") continue;
         const frame = document.createElement("iframe");
         frame.src = src;
         document.body.append(frame);
       }
       setTimeout(() => done({ timedOut: true }), 10000);`,
      `http://127.0.0.1:${port}/frame`,
      `http://127.0.0.1:${otherPort}/frame`,
    );
    assert.notEqual(report.timedOut, true, "the admitted frame reported back");
    assert.equal(report.parentBridge, "blocked");
    assert.equal(report.reply, undefined, `the bridge answered a frame: ${report.reply}`);
    if (report.handler) assert.match(report.error, /.+/);
    // The behaviour under test is that nothing more arrives: the page server
    // is given half a second for a late call before its requests are read.
    await sleep(500);
    assert.deepEqual(pages.requests.slice(before), ["/frame"], "the frame's bridge call reached no command");
    assert.deepEqual(other.requests, [], "a frame outside the content policy was loaded");
  });
});
