// The web interface outside the desktop host: the Vite build served on
// loopback and opened in Debian's Chromium. It must boot on its stand-ins and
// never reach for the host.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchChromium, serveBuiltPage } from "./harness/browser.mjs";
import { ensureTestPages, testPageDir } from "./harness/test-pages.mjs";

let server;
let origin;
let browser;

before(async () => {
  ensureTestPages(["web-app"]);
  server = await serveBuiltPage(testPageDir("web-app"));
  origin = server.url.replace(/\/$/, "");
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(path) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const problems = [];
  const requests = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on("request", (request) => requests.push(request.url()));
  await page.addInitScript(() => {
    const pageWindow = /** @type {any} */ (window);
    pageWindow.__rejections = [];
    window.addEventListener("unhandledrejection", (event) => pageWindow.__rejections.push(String(event.reason)));
    // Every screen the window shows on its way, in order: the start shell, the start spinner, ...
    pageWindow.__screens = [];
    new MutationObserver(() => {
      const root = document.getElementById("root");
      if (!root) return;
      const text = root.textContent.trim();
      const shown = root.querySelector('[data-slot="sign-in-screen"]')
        ? "sign-in screen"
        : document.getElementById("startup-shell")
          ? "start shell"
          : text === "" && root.querySelector('[data-slot="spinner"]')
            ? "spinner"
            : `other: ${text.slice(0, 80) || root.innerHTML.slice(0, 80)}`;
      if (pageWindow.__screens.at(-1) !== shown) pageWindow.__screens.push(shown);
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(origin + path);
  return { page, context, problems, requests };
}

async function settled(page) {
  // The first render replaces the startup placeholder.
  await page.waitForFunction(() => !document.getElementById("startup-shell"));
  await page.waitForTimeout(100);
}

describe("the interface outside the desktop host", () => {
  it("boots to the sign-in screen on its stand-ins without reaching for the host", async () => {
    const { page, context, problems, requests } = await openPage("/");
    // The sign-in screen's code loads after the entry's: until it is there the window shows
    // the start spinner, and nothing else on the way.
    const screens = () => page.evaluate(() => /** @type {any} */ (window).__screens);
    await page.waitForSelector('[data-slot="sign-in-screen"]', { timeout: 20_000 }).catch(async (error) => {
      throw new Error(`no sign-in screen; the window showed ${JSON.stringify(await screens())}`, { cause: error });
    });
    const shown = await screens();
    assert.equal(shown.at(-1), "sign-in screen");
    assert.deepEqual(
      shown.filter((screen) => screen !== "start shell" && screen !== "spinner"),
      ["sign-in screen"],
      `screens on the way: ${JSON.stringify(shown)}`,
    );
    await settled(page);
    assert.equal(await page.evaluate(() => "__PENNOVA__" in window), false);
    assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__rejections), []);
    assert.deepEqual(problems, []);
    for (const url of requests) assert.ok(url.startsWith(origin), `request left the page's origin: ${url}`);
    assert.equal(await page.evaluate(() => typeof (/** @type {any} */ (window).__pennovaNoteSwitchPerf?.getSnapshot)), "function");
    await context.close();
  });

  it("shows a failed load of the sign-in screen's code with Try again, which loads it", async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.route("**/assets/sign-in-screen-*.js", (route) => route.abort());
    await page.goto(origin + "/");
    const failure = page.getByRole("alert");
    await failure.waitFor({ timeout: 20_000 });
    assert.equal((await failure.textContent()).replace("Try again", "").trim(), "Pennova couldn't load the sign-in screen.");
    assert.equal(await page.locator('[data-slot="sign-in-screen"]').count(), 0);
    await page.unroute("**/assets/sign-in-screen-*.js");
    await failure.getByRole("button", { name: "Try again" }).click();
    await page.waitForSelector('[data-slot="sign-in-screen"]', { timeout: 20_000 });
    assert.equal(await page.getByRole("alert").count(), 0);
    await context.close();
  });

  for (const [path, title] of [
    ["/focused/abc?orgId=o1", "Focused window unavailable"],
    ["/focused/abc/bubble?orgId=o1", "Focused window unavailable"],
    ["/nowhere", "Route fallback"],
    ["/folders/f1", "Route fallback"],
    ["/focused/%E0%A4%A", "Route fallback"],
    ["/onboarding", "Onboarding coming soon"],
  ]) {
    it(`mounts ${path} and shows "${title}"`, async () => {
      const { page, context, problems } = await openPage(path);
      await settled(page);
      assert.ok((await page.textContent("#root")).includes(title));
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  for (const [storedTheme, colorScheme, resolved] of [
    ["dark", "light", "dark"],
    ["light", "dark", "light"],
    ["system", "dark", "dark"],
    ["sepia", "light", "light"],
  ]) {
    it(`paints the stored theme ${storedTheme} on a ${colorScheme} system as ${resolved}, before and after the interface runs`, async () => {
      const context = await browser.newContext({ colorScheme });
      const page = await context.newPage();
      await page.addInitScript((theme) => localStorage.setItem("ui-theme", theme), storedTheme);
      // Hold the entry module back to see the page as it is before the interface runs.
      await page.route("**/assets/*.js", (route) => route.abort());
      await page.goto(origin + "/", { waitUntil: "domcontentloaded" });
      const before = await page.evaluate(() => ({
        classes: document.documentElement.className,
        scheme: document.documentElement.style.colorScheme,
        shell: !!document.getElementById("startup-shell"),
      }));
      assert.deepEqual(before, { classes: resolved, scheme: resolved, shell: true });
      await page.unroute("**/assets/*.js");
      await page.goto(origin + "/");
      await settled(page);
      const afterBoot = await page.evaluate(() => ({
        classes: document.documentElement.className,
        scheme: document.documentElement.style.colorScheme,
        code: document.getElementById("code-theme-link")?.getAttribute("href"),
      }));
      assert.deepEqual(afterBoot, { classes: resolved, scheme: resolved, code: `/code-theme-${resolved}.css?mode=${resolved}` });
      await context.close();
    });
  }

  it("paints a dark background before the interface runs", async () => {
    const context = await browser.newContext({ colorScheme: "light" });
    const page = await context.newPage();
    await page.addInitScript(() => localStorage.setItem("ui-theme", "dark"));
    await page.route("**/assets/*.js", (route) => route.abort());
    await page.goto(origin + "/", { waitUntil: "domcontentloaded" });
    const colours = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.match(colours, /oklch\(0\.13 0\.028 261\.692\)|oklch\(13% 0\.028 261\.692\)/);
    await context.close();
  });

  it("ignores a file dropped outside the editor", async () => {
    const { page, context } = await openPage("/");
    await settled(page);
    const cancelled = await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["x"], "a.txt", { type: "text/plain" }));
      const event = new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(cancelled, true);
    assert.equal(new URL(page.url()).pathname, "/");
    await context.close();
  });
});
