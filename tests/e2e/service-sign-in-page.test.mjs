// The web service's sign-in page in Debian's Chromium, as a user meets it:
// the form is filled in and submitted, and the browser is sent on to the
// app's pennova: address (nothing on the page, its security policy included,
// stands in the way); a wrong address is asked for again.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchChromium } from "./harness/browser.mjs";
import { authorizeRequest, startService } from "./harness/service.mjs";

let service;
let browser;
before(async () => {
  service = await startService();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await service?.stop();
});

const authorizeUrl = (state) => authorizeRequest(service.origin, { state }).url;

test("signing in on the page sends the browser to the app's callback address", async () => {
  const page = await browser.newPage();
  try {
    const redirects = [];
    page.on("response", (r) => r.status() === 302 && redirects.push(r.headers().location));
    await page.goto(authorizeUrl("st-1"));
    assert.equal(await page.title(), "Sign in to Pennova");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "email");
    await page.fill('input[name="email"]', "browser@example.org");
    await page.fill('input[name="name"]', "Brow Ser");
    await page.click("button");
    const location = await new Promise((resolve, reject) => {
      const started = Date.now();
      const poll = () =>
        redirects.length ? resolve(redirects[0]) : Date.now() - started > 10000 ? reject(new Error("no redirect")) : setTimeout(poll, 50);
      poll();
    });
    const callback = new URL(location);
    assert.equal(`${callback.protocol}//${callback.host}${callback.pathname}`, "pennova://oauth/callback");
    assert.equal(callback.searchParams.get("state"), "st-1");
    assert.match(callback.searchParams.get("code"), /^[A-Za-z0-9_-]{43}$/);
  } finally {
    await page.close();
  }
});

test("an address the service cannot read is asked for again", async () => {
  const page = await browser.newPage();
  try {
    await page.goto(authorizeUrl("st-2"));
    // The browser's own check would stop "a@b"; the service checks as well.
    await page.evaluate(() => document.querySelector('input[name="email"]').setAttribute("type", "text"));
    await page.fill('input[name="email"]', "a@b");
    await Promise.all([page.waitForNavigation(), page.click("button")]);
    assert.equal(await page.textContent('[role="alert"]'), "Enter a valid e-mail address.");
    assert.equal(await page.inputValue('input[name="email"]'), "a@b");
  } finally {
    await page.close();
  }
});
