// Screenshots of the kit page in light and dark, in Chromium and in the
// WebKitGTK web view, checked for rendering, theme and console errors.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { chromium } from "playwright-core";
import {
  buildKitPage,
  buildWebKitSnapshot,
  chromiumOptions,
  pixelStats,
  screenshotViews,
  serveKitPage,
  shotDir,
} from "../kit-page/harness.mjs";

let server;
let browser;

before(async () => {
  buildKitPage();
  mkdirSync(shotDir, { recursive: true });
  server = await serveKitPage();
  browser = await chromium.launch(chromiumOptions);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function shoot(query, theme, options) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") problems.push(`${message.type()}: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
  await page.goto(`${server.url}?${query}&theme=${theme}`, { waitUntil: "networkidle" });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(400);
  const png = await page.screenshot(options);
  const rootClass = await page.evaluate(() => document.documentElement.className);
  await page.close();
  return { png, problems, rootClass };
}

describe("kit page in Chromium", () => {
  for (const [name, query, options] of screenshotViews) {
    it(`${name} renders in light and dark`, async () => {
      const light = await shoot(query, "light", options);
      const dark = await shoot(query, "dark", options);
      writeFileSync(path.join(shotDir, `chromium-${name}-light.png`), light.png);
      writeFileSync(path.join(shotDir, `chromium-${name}-dark.png`), dark.png);
      assert.deepEqual(light.problems, []);
      assert.deepEqual(dark.problems, []);
      assert.equal(light.rootClass, "light");
      assert.equal(dark.rootClass, "dark");
      assertThemedPair(name, light.png, dark.png);
    });
  }
});

function assertThemedPair(name, lightPng, darkPng) {
  const l = pixelStats(lightPng);
  const d = pixelStats(darkPng);
  assert.ok(l.colours > 20, `light ${name} looks blank (${l.colours} colours)`);
  assert.ok(d.colours > 20, `dark ${name} looks blank (${d.colours} colours)`);
  assert.ok(l.luminance - d.luminance > 40, `dark ${name} is not darker (${l.luminance} vs ${d.luminance})`);
}

describe("kit page in the WebKitGTK web view", () => {
  let output = "";
  let status = 0;

  before(async () => {
    const tool = buildWebKitSnapshot();
    const jobs = screenshotViews.flatMap(([name, query]) =>
      ["light", "dark"].flatMap((theme) => [
        `${server.url}?${query}&theme=${theme}`,
        path.join(shotDir, `webkit-${name}-${theme}.png`),
      ]),
    );
    await new Promise((resolve) => {
      execFile(
        "dbus-run-session",
        ["--", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", tool, "1100", "760", "500", ...jobs],
        { timeout: 120_000 },
        (error, stdout, stderr) => {
          status = error ? (error.code ?? 1) : 0;
          output = stdout + stderr;
          resolve();
        },
      );
    });
  });

  it("saves every snapshot without console errors or warnings", () => {
    assert.equal(status, 0, output);
    assert.deepEqual(output.match(/CONSOLE (?:JS )?(?:ERROR|WARN).*/g) ?? [], []);
  });

  for (const [name] of screenshotViews) {
    it(`${name} renders in light and dark`, () => {
      const read = (theme) => readFileSync(path.join(shotDir, `webkit-${name}-${theme}.png`));
      assertThemedPair(name, read("light"), read("dark"));
    });
  }
});
