// The sign-in screen in the real host: a fresh user sees its intro, then the
// "Sign in" heading and button, in the light and the dark theme; while the
// browser is away, the screen offers to cancel or to open the browser again.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { pixelStats } from "../kit-page/harness.mjs";
import { installFakeOpener, makeUserFolders, pageAtRest, repoRoot, startHost, waitFor } from "./harness/host.mjs";
import { pressSignInButton } from "./harness/sign-in.mjs";

const shotDir = path.join(repoRoot, "test-results", "sign-in");
let host;
let opener;

before(async () => {
  mkdirSync(shotDir, { recursive: true });
  // The browser never returns: the opener only records the addresses it is given.
  const folders = await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
  opener = await installFakeOpener(folders);
  host = await startHost({ folders });
});
after(async () => {
  await host?.stop();
});

// The screen in `phase` once a leaving text block (kept until its animation ends) has gone.
async function screenIn(phase, buttons) {
  return waitFor(
    async () => {
      const screen = await host.execute(
        `const screen = document.querySelector('[data-slot="sign-in-screen"]');
         if (!screen || screen.dataset.phase !== arguments[0] || document.visibilityState !== "visible") return null;
         return {
           heading: screen.querySelector("h1")?.textContent ?? null,
           buttons: [...screen.querySelectorAll("button")].map((b) => b.textContent),
           theme: document.documentElement.className,
           headingFont: getComputedStyle(screen.querySelector("h1")).fontFamily,
           line: [...screen.querySelectorAll('[role="status"]')].at(-1)?.textContent ?? null,
         };`,
        phase,
      );
      return screen && screen.buttons.join("|") === buttons.join("|") ? screen : null;
    },
    { timeout: 20000, what: `the sign-in screen in phase ${phase} with the buttons ${buttons.join(", ")}` },
  );
}
const idleScreen = () => screenIn("idle", ["Sign in"]);

describe("sign-in screen", () => {
  it("shows the heading and the button in light and dark", async () => {
    const shots = {};
    for (const theme of ["light", "dark"]) {
      // The device record decides the theme in the host.
      const db = (await host.invoke("plugin:sql|load", { db: "sqlite:notes.db" })).value;
      const saved = await host.invoke("plugin:sql|execute", {
        db,
        query: "UPDATE settings SET value = $1 WHERE type = 'local_settings' AND key = 'theme' AND organization_id = ''",
        values: [JSON.stringify(theme)],
      });
      assert.equal(saved.ok, true, JSON.stringify(saved));
      await host.execute("localStorage.setItem('ui-theme', arguments[0]); location.reload();", theme);
      const screen = await idleScreen();
      assert.equal(screen.heading, "Sign in");
      assert.deepEqual(screen.buttons, ["Sign in"]);
      assert.match(screen.theme, new RegExp(`\\b${theme}\\b`));
      assert.match(screen.headingFont, /serif/i);
      // The text block's entrance finished before the picture.
      await pageAtRest(host, { what: "the sign-in screen at rest" });
      shots[theme] = await host.screenshot();
      writeFileSync(path.join(shotDir, `sign-in-${theme}.png`), shots[theme]);
    }
    // The sign-in screen loads none of the editor and none of the workspace.
    const scripts = await host.execute(
      `return [...document.querySelectorAll("script[src], link[rel=modulepreload]"), ...performance.getEntriesByType("resource")]
         .map((entry) => new URL(entry.src ?? entry.href ?? entry.name, location.href).pathname)
         .filter((name) => name.endsWith(".js"));`,
    );
    assert.ok(
      scripts.some((name) => /\/assets\/sign-in-screen-[^/]+\.js$/.test(name)),
      `the sign-in screen's code was not seen: ${scripts.join(", ")}`,
    );
    const workspaceCode = scripts.filter((name) => /\/assets\/(editor|heading-sections|main-app|focused-app)-[^/]+\.js$/.test(name));
    assert.deepEqual(workspaceCode, [], "the sign-in screen loaded the editor's or the workspace's code");
    const light = pixelStats(shots.light);
    const dark = pixelStats(shots.dark);
    assert.ok(light.colours > 10 && dark.colours > 10, "a screen looks blank");
    assert.ok(light.luminance - dark.luminance > 40, `dark is not darker (${light.luminance} vs ${dark.luminance})`);
  });

  it("while the browser is away: Open the browser again reopens the same address, Cancel goes back", async () => {
    for (const theme of ["light", "dark"]) {
      const db = (await host.invoke("plugin:sql|load", { db: "sqlite:notes.db" })).value;
      await host.invoke("plugin:sql|execute", {
        db,
        query: "UPDATE settings SET value = $1 WHERE type = 'local_settings' AND key = 'theme' AND organization_id = ''",
        values: [JSON.stringify(theme)],
      });
      await host.execute("localStorage.setItem('ui-theme', arguments[0]); location.reload();", theme);
      await idleScreen();
      const before = (await opener.opened()).length;
      await pressSignInButton(host, "Sign in");
      const waiting = await screenIn("waitingForCallback", ["Cancel", "Open the browser again"]);
      assert.equal(waiting.line, "Waiting for your browser to return to Pennova.");
      await waitFor(async () => (await opener.opened()).length === before + 1, { what: "the browser opened" });
      // The text block's entrance finished before the picture.
      await pageAtRest(host, { what: "the sign-in screen at rest" });
      writeFileSync(path.join(shotDir, `sign-in-waiting-${theme}.png`), await host.screenshot());

      await pressSignInButton(host, "Open the browser again");
      const opened = await waitFor(
        async () => {
          const all = await opener.opened();
          return all.length === before + 2 ? all.slice(before) : null;
        },
        { what: "the browser opened again" },
      );
      assert.equal(opened[1], opened[0]);
      assert.match(opened[0], /\/auth\/oauth\/authorize\?/);
      await screenIn("waitingForCallback", ["Cancel", "Open the browser again"]);

      await pressSignInButton(host, "Cancel");
      await idleScreen();
      assert.equal(await host.execute(`return localStorage.getItem("pennova.oauth.pkce")`), null);
    }
  });
});
