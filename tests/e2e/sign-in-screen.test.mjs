// The sign-in screen in the real host: a fresh user sees its intro, then the
// "Sign in" heading and button, in the light and the dark theme.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { pixelStats } from "../kit-page/harness.mjs";
import { repoRoot, startHost, waitFor } from "./harness/host.mjs";

const shotDir = path.join(repoRoot, "test-results", "sign-in");
let host;

before(async () => {
  mkdirSync(shotDir, { recursive: true });
  host = await startHost();
});
after(async () => {
  await host?.stop();
});

async function idleScreen() {
  return waitFor(
    () =>
      host.execute(
        `const screen = document.querySelector('[data-slot="sign-in-screen"]');
         if (!screen || screen.dataset.phase !== "idle" || document.visibilityState !== "visible") return null;
         return {
           heading: screen.querySelector("h1")?.textContent ?? null,
           buttons: [...screen.querySelectorAll("button")].map((b) => b.textContent),
           theme: document.documentElement.className,
           headingFont: getComputedStyle(screen.querySelector("h1")).fontFamily,
         };`,
      ),
    { timeout: 20000, what: "the idle sign-in screen" },
  );
}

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
      // Let the text block's entrance finish.
      await new Promise((resolve) => setTimeout(resolve, 800));
      shots[theme] = await host.screenshot();
      writeFileSync(path.join(shotDir, `sign-in-${theme}.png`), shots[theme]);
    }
    const light = pixelStats(shots.light);
    const dark = pixelStats(shots.dark);
    assert.ok(light.colours > 10 && dark.colours > 10, "a screen looks blank");
    assert.ok(light.luminance - dark.luminance > 40, `dark is not darker (${light.luminance} vs ${dark.luminance})`);
  });
});
