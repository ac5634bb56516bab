// The left sidebar's frame in the real host, with real input (xdotool): its
// edge dragged to a new width, the account menu in its footer (light and
// dark), and a horizontal scroll over the note that closes and opens it.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";
import { repoRoot, startHost, waitFor, windowPoint } from "./harness/host.mjs";
import { buildWorkspacePage, clickSelector, injectWorkspace, showMain } from "./harness/workspace-page.mjs";

const ORG = "e2e-org";
const binary = process.env.PENNOVA_HOST_BINARY || undefined;
const shotDir = path.join(repoRoot, "build", "workspace-screenshots");

const sidebarWidth = (host) =>
  host.execute(`return Math.round(document.querySelector('[data-slot="left-sidebar"]').getBoundingClientRect().width)`);
const sidebarShown = (host) =>
  host.execute(`return document.querySelector('[data-slot="left-sidebar"]').getBoundingClientRect().right > 0`);

describe("the left sidebar in the real host", () => {
  before(() => {
    buildWorkspacePage();
    mkdirSync(shotDir, { recursive: true });
  });

  it("resizes by its edge, opens the account menu, and follows a horizontal swipe", async () => {
    const host = await startHost({ binary, env: { PENNOVA_CONSOLE: "1" } });
    try {
      const home = await host.driver.currentUrl();
      const id = await showMain(host);
      await injectWorkspace(host, `orgId=${ORG}&mount=0`);
      await host.executeAsync(
        `const [org, done] = arguments;
         window.__wsPage.noteService.create({ organizationId: org, title: "Groceries", content: "Apples and pears." }).then(() => done(), done);`,
        ORG,
      );
      for (const theme of ["light", "dark"]) {
        // The theme is the device's stored choice, so the application's own page agrees with it.
        await host.executeAsync(
          `const [theme, done] = arguments;
           window.__wsPage.settingsService.patchLocal({ theme }).then(() => done(), done);`,
          theme,
        );
        await host.driver.navigate(home);
        await waitFor(() => host.execute("return document.readyState === 'complete' && Boolean(window.__PENNOVA__)"), {
          what: "the start page",
        });
        await injectWorkspace(host, `orgId=${ORG}&theme=${theme}&storedTheme=1`);
        await waitFor(() => host.execute("return document.documentElement.classList.contains(arguments[0])", theme), {
          what: `the ${theme} theme`,
        });
        await waitFor(() => host.execute('return Boolean(document.querySelector("[data-sidebar-note-id]"))'), { what: "the note's row" });
        assert.equal(await sidebarWidth(host), 220);

        if (theme === "light") {
          // The edge, dragged 60 px to the right with the primary button.
          const edge = await windowPoint(host, '[role="separator"][aria-label="Resize left sidebar"]');
          await host.run("xdotool", ["mousemove", "--window", id, String(edge.x), String(edge.y), "mousedown", "1"]);
          for (const dx of [20, 40, 60]) {
            await host.run("xdotool", ["mousemove", "--window", id, String(edge.x + dx), String(edge.y)]);
          }
          await host.run("xdotool", ["mouseup", "1"]);
          await waitFor(async () => (await sidebarWidth(host)) === 280, { what: "the sidebar at 280 px" });
          assert.equal(await host.execute("return document.body.style.cursor"), "");
        }

        await clickSelector(host, id, `[data-sidebar-note-id]`);
        await clickSelector(host, id, 'button[aria-label="Open settings"]');
        await waitFor(() => host.execute(`return Boolean(document.querySelector('[data-slot="account-menu"] [role="menuitem"]'))`), {
          what: "the account menu",
        });
        const items = await host.execute(
          `return [...document.querySelectorAll('[data-slot="account-menu"] [role="menuitem"]')].map((e) => e.textContent.trim())`,
        );
        assert.deepEqual(items.slice(1), ["Workspace", "Show hidden notes", "Export all notes", "Settings"]);
        await waitFor(() => host.execute("return document.getAnimations().every((a) => a.playState !== 'running')"), {
          what: "the menu's opening animation",
        });
        writeFileSync(path.join(shotDir, `account-menu-${theme}.png`), await host.screenshot());
        await host.run("xdotool", ["key", "Escape"]);
        await waitFor(() => host.execute(`return !document.querySelector('[data-slot="account-menu"]')`), { what: "the menu closed" });
      }

      // Scrolling sideways over the note: to the left closes the sidebar, to the right opens it.
      const note = await windowPoint(host, '[data-testid="pennova-editor-content"]');
      await host.run("xdotool", ["mousemove", "--window", id, String(note.x), String(note.y)]);
      for (const [button, shown] of /** @type {[string, boolean][]} */ ([
        ["7", false],
        ["6", true],
      ])) {
        await host.run("xdotool", ["click", "--repeat", "8", "--delay", "15", button]);
        await waitFor(async () => (await sidebarShown(host)) === shown, { what: `the sidebar ${shown ? "open" : "closed"}` });
      }
      assert.deepEqual(host.output().match(/CONSOLE (?:JS )?ERROR.*/g) ?? [], []);
    } finally {
      await host.stop();
    }
  });
});
