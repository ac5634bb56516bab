// Screenshots of the kit page in light and dark, in Chromium and in the
// WebKitGTK web view, checked for rendering, theme and console errors.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  buildKitPage,
  buildKitPageForHost,
  buildWebKitSnapshot,
  hostPageDir,
  pixelStats,
  screenshotViews,
  serveKitPage,
  shotDir,
} from "../kit-page/harness.mjs";
import { launchChromium } from "./harness/browser.mjs";
import { hostBinary, killGroup, pageAtRest, spawnInSession, startHost, waitFor } from "./harness/host.mjs";

let server;
let browser;

before(async () => {
  buildKitPage();
  mkdirSync(shotDir, { recursive: true });
  server = await serveKitPage();
  browser = await launchChromium();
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
  await page.goto(`${server.url}?${query}&theme=${theme}`, { waitUntil: "load" });
  await page.waitForSelector("#root > *", { state: "attached" });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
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

// In the real host when it is built: the kit page is injected into the
// application's own page (its content policy admits no other origin). Without
// a built host, a small WebKitGTK program of ours takes the snapshots.
const inRealHost = existsSync(hostBinary);

async function webkitShotsInHost() {
  const script = readFileSync(path.join(hostPageDir, "kit-page.js"), "utf8");
  const css = readFileSync(path.join(hostPageDir, "kit-page.css"), "utf8");
  const host = await startHost({ env: { PENNOVA_CONSOLE: "1" } });
  try {
    const home = await host.driver.currentUrl();
    const shown = await host.invoke("plugin:window|show", { label: "main" });
    if (!shown.ok) throw new Error(`cannot show the main window: ${shown.error}`);
    const found = await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"]);
    const id = found.stdout.trim().split("\n")[0];
    if (id) await host.run("xdotool", ["windowsize", id, "1100", "760"]);
    for (const [name, query] of screenshotViews) {
      for (const theme of ["light", "dark"]) {
        await host.driver.navigate(home);
        await waitFor(() => host.execute("return document.readyState === 'complete'"), { what: "the start page" });
        await host.execute(
          `window.__KIT_QUERY__ = arguments[0];
           document.body.replaceChildren();
           const style = document.createElement("style");
           style.textContent = arguments[1];
           document.head.append(style);
           const root = document.createElement("div");
           root.id = "kit-root";
           document.body.append(root);`,
          `${query}&theme=${theme}`,
          css,
        );
        await host.execute(script);
        await waitFor(() => host.execute(`return document.getElementById("kit-root").childElementCount > 0`), {
          what: `the ${name} page drawn`,
          shown: () => host.execute("return document.body.innerHTML.slice(0, 300)"),
        });
        await pageAtRest(host);
        // The application's own theme may settle late; the page's theme wins.
        await host.execute(
          `document.documentElement.classList.remove("light", "dark");
           document.documentElement.classList.add(arguments[0]);`,
          theme,
        );
        await pageAtRest(host);
        assert.equal(
          await host.execute("return document.documentElement.classList.value", theme).then((v) =>
            v
              .split(" ")
              .filter((c) => c === "light" || c === "dark")
              .join(),
          ),
          theme,
          "the page's theme held",
        );
        writeFileSync(path.join(shotDir, `webkit-${name}-${theme}.png`), await host.screenshot());
        // A long page is also shot further down, one window height at a time.
        const height = await host.execute("return document.documentElement.scrollHeight - innerHeight");
        for (let part = 1, y = 0; y < height; part++) {
          y = await host.execute("scrollBy(0, innerHeight); return scrollY");
          await pageAtRest(host);
          writeFileSync(path.join(shotDir, `webkit-${name}-${theme}-${part}.png`), await host.screenshot());
        }
      }
    }
    return { status: 0, output: host.output() };
  } finally {
    await host.stop();
  }
}

function webkitShotsWithTool() {
  const tool = buildWebKitSnapshot();
  const jobs = screenshotViews.flatMap(([name, query]) =>
    ["light", "dark"].flatMap((theme) => [`${server.url}?${query}&theme=${theme}`, path.join(shotDir, `webkit-${name}-${theme}.png`)]),
  );
  return new Promise((resolve) => {
    const proc = spawnInSession([tool, "1100", "760", "500", ...jobs], "1280x1024x24", {
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    proc.stdout.on("data", (d) => (output += d));
    proc.stderr.on("data", (d) => (output += d));
    const timer = setTimeout(() => killGroup(proc), 120_000);
    proc.once("exit", (code) => {
      clearTimeout(timer);
      killGroup(proc).then(() => resolve({ status: code ?? 1, output }));
    });
  });
}

describe(`kit page in WebKitGTK (${inRealHost ? "the real host" : "a plain web view"})`, () => {
  let run = { status: 1, output: "" };

  before(async () => {
    if (inRealHost) buildKitPageForHost();
    run = await (inRealHost ? webkitShotsInHost() : webkitShotsWithTool());
  });

  it("saves every snapshot without console errors or warnings", () => {
    assert.equal(run.status, 0, run.output);
    assert.deepEqual(run.output.match(/CONSOLE (?:JS )?(?:ERROR|WARN).*/g) ?? [], []);
  });

  for (const [name] of screenshotViews) {
    it(`${name} renders in light and dark`, () => {
      const read = (theme) => readFileSync(path.join(shotDir, `webkit-${name}-${theme}.png`));
      assertThemedPair(name, read("light"), read("dark"));
    });
  }
});
