// Behaviour of the kit that needs a real layout engine: placement, flipping,
// widths and focus, checked in Debian's Chromium on the kit page.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { buildKitPage, serveKitPage } from "../kit-page/harness.mjs";
import { launchChromium } from "./harness/browser.mjs";

let server;
let browser;

before(async () => {
  buildKitPage();
  server = await serveKitPage();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(query, viewport = { width: 1100, height: 760 }) {
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  await page.goto(`${server.url}?${query}`, { waitUntil: "load" });
  await page.waitForSelector("#root > *", { state: "attached" });
  page.errors = errors;
  return page;
}

const box = (page, selector) => page.locator(selector).first().boundingBox();
const settle = (page) => page.waitForTimeout(250);

// The element's box once it has stopped moving: a sheet slides in, and on a
// busy machine the slide can outlast a fixed pause, or stall between two
// looks at its box. So the element must also have no transition or animation
// left to run.
async function restingBox(locator, timeout = 5000) {
  const deadline = Date.now() + timeout;
  const moving = () =>
    locator.evaluate(
      (element) =>
        element.hasAttribute("data-starting-style") ||
        element.getAnimations().some((animation) => animation.pending || animation.playState === "running"),
    );
  let last = await locator.boundingBox();
  while (Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const box = await locator.boundingBox();
    if (box && last && box.x === last.x && box.width === last.width && !(await moving())) return box;
    last = box;
  }
  return last;
}

describe("drop-down menu placement", () => {
  it("opens below a trigger, 4 px away, at least 8 rem wide, or as wide as a wider trigger", async () => {
    for (const [width, expected] of [
      ["60px", 128],
      ["200px", 200],
    ]) {
      const page = await open(`view=placed-menu&x=40&y=40&w=${width}`);
      await page.getByRole("button", { name: "Menu" }).click();
      await settle(page);
      const trigger = await box(page, "[data-slot=dropdown-menu-trigger]");
      const popup = page.locator("[data-slot=dropdown-menu-content]");
      const rect = await popup.boundingBox();
      assert.equal(await popup.getAttribute("data-side"), "bottom");
      assert.equal(Math.round(rect.width), expected);
      assert.equal(Math.round(rect.y - (trigger.y + trigger.height)), 4);
      assert.equal(Math.round(rect.x), Math.round(trigger.x));
      await page.close();
    }
  });

  it("opens above a trigger near the bottom and scrolls a long menu within the space", async () => {
    const page = await open("view=placed-menu&x=40&y=700&extra=40");
    await page.getByRole("button", { name: "Menu" }).click();
    await settle(page);
    const popup = page.locator("[data-slot=dropdown-menu-content]");
    assert.equal(await popup.getAttribute("data-side"), "top");
    const rect = await popup.boundingBox();
    assert.ok(rect.y >= 0, `popup starts above the window: ${rect.y}`);
    const { scrollHeight, clientHeight } = await popup.evaluate((el) => ({
      scrollHeight: el.scrollHeight,
      clientHeight: el.clientHeight,
    }));
    assert.ok(scrollHeight > clientHeight, "long menu scrolls");
    await page.close();
  });

  /** Opens the placed menu and its submenu; answers the page and both boxes. */
  async function openSubmenu(query) {
    const page = await open(query);
    await page.getByRole("button", { name: "Menu" }).click();
    await page.getByRole("menuitem", { name: "Move to" }).hover();
    const sub = page.locator("[data-slot=dropdown-menu-sub-content]");
    await sub.waitFor();
    await settle(page);
    const trigger = await box(page, "[data-slot=dropdown-menu-sub-trigger]");
    return { page, sub, trigger, rect: await sub.boundingBox() };
  }

  it("opens a submenu to the right, 3 px above its trigger, as wide as its content", async () => {
    const { page, sub, trigger, rect } = await openSubmenu("view=placed-menu&x=40&y=40");
    assert.equal(await sub.getAttribute("data-side"), "right");
    assert.ok(rect.x >= trigger.x + trigger.width - 1, "submenu sits to the right");
    assert.equal(Math.round(trigger.y - rect.y), 3);
    const menuWidth = (await box(page, "[data-slot=dropdown-menu-content]")).width;
    assert.ok(rect.width > 128 && rect.width !== menuWidth, `submenu as wide as its content: ${rect.width}`);
    await page.close();
  });

  it("flips a submenu to the left without room on the right", async () => {
    const { page, sub, trigger, rect } = await openSubmenu("view=placed-menu&x=900&y=40&w=190px");
    assert.equal(await sub.getAttribute("data-side"), "left");
    assert.ok(rect.x + rect.width <= trigger.x + 1, "submenu sits to the left of its trigger");
    const classes = await sub.getAttribute("class");
    assert.match(classes, /data-\[side=left\]:slide-in-from-right-2/);
    await page.close();
  });
});

describe("menu keyboard use", () => {
  it("wraps with the arrow keys, keeps a checkbox item's menu open and returns focus on Escape", async () => {
    const page = await open("view=placed-menu&x=40&y=40");
    const trigger = page.getByRole("button", { name: "Menu" });
    await trigger.focus();
    await page.keyboard.press("Enter");
    await page.locator("[data-slot=dropdown-menu-content]").waitFor();
    const focusOn = (text) => page.waitForFunction((name) => document.activeElement?.textContent === name, text, { timeout: 2000 });
    await focusOn("Pinned");
    await page.keyboard.press("ArrowUp");
    await focusOn("Move to");
    await page.keyboard.press("ArrowDown");
    await focusOn("Pinned");
    await page.keyboard.press("Enter");
    assert.equal(await page.getByRole("menuitemcheckbox", { name: "Pinned" }).getAttribute("aria-checked"), "true");
    assert.equal(await page.locator("[data-slot=dropdown-menu-content]").count(), 1);
    await page.keyboard.press("Escape");
    await page.locator("[data-slot=dropdown-menu-content]").waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Menu");
    await page.close();
  });
});

describe("dialogs and sheets", () => {
  it("a dialog closes on an outside press and gives the focus back to its trigger", async () => {
    const page = await open("view=interactive");
    await page.getByRole("button", { name: "Open dialog" }).click();
    await page.getByRole("dialog", { name: "Plain dialog" }).waitFor();
    await page.mouse.click(1000, 700);
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Open dialog");
    await page.close();
  });

  it("an alert dialog stays open on an outside press and closes on Escape", async () => {
    const page = await open("view=interactive");
    await page.getByRole("button", { name: "Open alert" }).click();
    await page.getByRole("alertdialog", { name: "Confirm" }).waitFor();
    await page.mouse.click(1000, 700);
    await settle(page);
    assert.equal(await page.getByRole("alertdialog").count(), 1);
    await page.keyboard.press("Escape");
    await page.getByRole("alertdialog").waitFor({ state: "detached" });
    await page.close();
  });

  for (const [windowWidth, sheetWidth] of [
    [600, 450],
    [1000, 384],
  ]) {
    it(`a right sheet in a window ${windowWidth} px wide is ${sheetWidth} px wide`, async () => {
      const page = await open("view=interactive", { width: windowWidth, height: 700 });
      await page.getByRole("button", { name: "Open sheet" }).click();
      const sheet = page.getByRole("dialog", { name: "Side sheet" });
      await sheet.waitFor();
      const rect = await restingBox(sheet);
      assert.equal(Math.round(rect.width), sheetWidth);
      assert.equal(Math.round(rect.x + rect.width), windowWidth);
      await page.close();
    });
  }
});

describe("context menu", () => {
  it("opens at the pointer on a right click; its submenu sits 4 px below its trigger's top", async () => {
    const page = await open("view=interactive");
    const area = await box(page, "[data-slot=context-menu-trigger]");
    await page.mouse.click(area.x + 40, area.y + 30, { button: "right" });
    const menu = page.locator("[data-slot=context-menu-content]");
    await menu.waitFor();
    await settle(page);
    const rect = await menu.boundingBox();
    assert.ok(Math.abs(rect.x - (area.x + 40)) <= 2, `menu at the pointer: ${rect.x}`);
    await page.getByRole("menuitem", { name: "Move to" }).hover();
    const sub = page.locator("[data-slot=context-menu-sub-content]");
    await sub.waitFor();
    await settle(page);
    const trigger = await box(page, "[data-slot=context-menu-sub-trigger]");
    const subRect = await sub.boundingBox();
    assert.equal(Math.round(subRect.y - trigger.y), 4);
    assert.ok(subRect.x >= trigger.x + trigger.width - 1);
    await page.close();
  });
});

describe("layout rules", () => {
  it("draws the line tab indicator 5 px below the selected trigger", async () => {
    const page = await open("view=interactive");
    const trigger = page.getByRole("tab", { name: "Line A" });
    const indicator = await trigger.evaluate((el) => {
      const after = getComputedStyle(el, "::after");
      return { bottom: after.bottom, height: after.height, opacity: after.opacity, background: getComputedStyle(el).backgroundColor };
    });
    assert.deepEqual(
      { bottom: indicator.bottom, height: indicator.height, opacity: indicator.opacity },
      { bottom: "-5px", height: "2px", opacity: "1" },
    );
    assert.equal(indicator.background, "rgba(0, 0, 0, 0)");
    await page.close();
  });

  for (const [width, direction] of [
    ["27rem", "column"],
    ["28rem", "row"],
  ]) {
    it(`a responsive field in a field group ${width} wide lays out as a ${direction}`, async () => {
      const page = await open(`view=interactive&group=${width}`);
      const value = await page.locator("[data-slot=field]").evaluate((el) => getComputedStyle(el).flexDirection);
      assert.equal(value, direction);
      await page.close();
    });
  }

  it("combobox popup is as wide as its input plus 1.75 rem", async () => {
    const page = await open("view=pickers&open=combobox");
    await settle(page);
    const input = await box(page, "[data-slot=input-group-control]");
    const popup = await box(page, "[data-slot=combobox-content]");
    assert.equal(Math.round(popup.width - input.width), 28);
    await page.close();
  });

  for (const [align, overlaps] of [
    ["true", true],
    ["false", false],
  ]) {
    it(`select with alignItemWithTrigger ${align} ${overlaps ? "opens over" : "opens 4 px below"} the trigger`, async () => {
      const page = await open(`view=pickers&align=${align}&pad=200`);
      await page.getByRole("combobox", { name: "Currency" }).click();
      await page.locator("[data-slot=select-content]").waitFor();
      await settle(page);
      const trigger = await box(page, "[data-slot=select-trigger]");
      const popup = await box(page, "[data-slot=select-content]");
      const animation = await page.locator("[data-slot=select-content]").evaluate((el) => getComputedStyle(el).animationName);
      if (overlaps) {
        assert.ok(popup.y < trigger.y && popup.y + popup.height > trigger.y + trigger.height, "popup covers the trigger");
        assert.equal(animation, "none");
      } else {
        assert.equal(Math.round(popup.y - (trigger.y + trigger.height)), 4);
        assert.notEqual(animation, "none");
      }
      await page.close();
    });
  }

  it("never draws the wide sidebar below 768 px", async () => {
    const page = await open("view=sidebar", { width: 700, height: 600 });
    assert.equal(await page.locator("[data-slot=sidebar][data-state]").count(), 0);
    assert.equal(await page.locator("[data-slot=sidebar-container]").count(), 0);
    await page.close();
  });

  it("icon-collapsed sidebar: 3 rem gap, 2 rem square buttons, hidden actions", async () => {
    const page = await open("view=sidebar&variant=sidebar&collapsible=icon&open=false");
    await settle(page);
    const gap = await box(page, "[data-slot=sidebar-gap]");
    assert.equal(Math.round(gap.width), 48);
    const button = await box(page, "[data-slot=sidebar-menu-button]");
    assert.deepEqual([Math.round(button.width), Math.round(button.height)], [32, 32]);
    assert.equal(await page.locator("[data-slot=sidebar-menu-action]").first().isVisible(), false);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe("looks that follow state", () => {
  const style = (locator, property) => locator.evaluate((el, name) => getComputedStyle(el)[name], property);

  it("a badge rendered as a link changes colour on hover, a plain badge does not", async () => {
    const page = await open("view=gallery");
    for (const [name, changes] of [
      ["as link", true],
      ["outline", false],
    ]) {
      const badge = page.locator("[data-slot=badge]", { hasText: name }).first();
      const before = await style(badge, "backgroundColor");
      await badge.hover();
      await page.waitForTimeout(200);
      const after = await style(badge, "backgroundColor");
      assert.equal(before !== after, changes, `${name}: ${before} -> ${after}`);
      await page.mouse.move(0, 0);
    }
    await page.close();
  });

  it("outline toggle items with spacing 0 share one line and round only the outer corners", async () => {
    const page = await open("view=gallery");
    const group = page.locator("[data-slot=toggle-group][data-variant=outline][data-spacing='0'][data-orientation=horizontal]").first();
    const items = group.locator("[data-slot=toggle-group-item]");
    const looks = await items.evaluateAll((elements) =>
      elements.map((el) => {
        const s = getComputedStyle(el);
        return [s.borderLeftWidth, s.borderTopLeftRadius !== "0px", s.borderTopRightRadius !== "0px"];
      }),
    );
    assert.deepEqual(looks, [
      ["1px", true, false],
      ["0px", false, false],
      ["0px", false, true],
    ]);
    await page.close();
  });

  it("a field label wrapping a field with a checked switch is tinted", async () => {
    const page = await open("view=gallery");
    const card = page.locator("[data-slot=field-label]", { has: page.locator("[data-slot=field]") }).first();
    const tinted = await style(card, "backgroundColor");
    await card.locator("[data-slot=switch]").click();
    await page.waitForTimeout(200);
    const plain = await style(card, "backgroundColor");
    assert.notEqual(tinted, plain);
    assert.equal(plain, "rgba(0, 0, 0, 0)");
    await page.close();
  });

  it("a menu action shown on hover stays transparent until its row is hovered", async () => {
    const page = await open("view=sidebar&variant=sidebar&collapsible=offcanvas");
    const row = page.locator("[data-slot=sidebar-menu-item]").nth(2);
    const action = row.locator("[data-slot=sidebar-menu-action]");
    assert.equal(await style(action, "opacity"), "0");
    await row.hover();
    assert.equal(await style(action, "opacity"), "1");
    const always = page.locator("[data-slot=sidebar-menu-item]").first().locator("[data-slot=sidebar-menu-action]");
    assert.equal(await style(always, "opacity"), "1");
    await page.close();
  });

  it("an invalid input group shows the destructive border while its control shows no ring", async () => {
    const page = await open("view=gallery");
    const control = page.locator("[data-slot=input-group-control][aria-invalid=true]").first();
    const group = control.locator("xpath=ancestor::*[@data-slot='input-group'][1]");
    const [groupBorder, groupShadow, controlShadow] = await Promise.all([
      style(group, "borderTopColor"),
      style(group, "boxShadow"),
      style(control, "boxShadow"),
    ]);
    const destructive = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.style.color = "var(--destructive)";
      document.body.append(probe);
      return getComputedStyle(probe).color;
    });
    assert.equal(groupBorder, destructive);
    assert.notEqual(groupShadow, "none");
    // Every shadow layer of the control is empty: no offset, blur or spread.
    const layers = controlShadow
      .replace(/\w+\([^)]*\)/g, "")
      .split(",")
      .map((layer) => layer.trim());
    assert.ok(controlShadow === "none" || layers.every((layer) => layer === "0px 0px 0px 0px"), controlShadow);
    await page.close();
  });
});

describe("theme sheet", () => {
  const probe = (page, html, selector, properties) =>
    page.evaluate(
      ([markup, target, names]) => {
        const holder = document.createElement("div");
        holder.innerHTML = markup;
        document.body.append(holder);
        const style = getComputedStyle(holder.querySelector(target));
        const values = names.map((name) => style[name]);
        holder.remove();
        return values;
      },
      [html, selector, properties],
    );

  for (const [theme, background, foreground] of [
    ["light", "oklch(1 0 0)", "oklch(0.147 0.004 49.25)"],
    ["dark", "oklch(0.13 0.028 261.692)", "oklch(0.985 0.002 247.839)"],
  ]) {
    it(`paints the ${theme} body from the tokens`, async () => {
      const page = await open(`view=gallery&theme=${theme}`);
      const body = await page.evaluate(() => {
        const s = getComputedStyle(document.body);
        return [s.backgroundColor, s.color, s.fontFamily.split(",")[0]];
      });
      assert.deepEqual(body, [background, foreground, "-apple-system"]);
      await page.close();
    });
  }

  const code = (inner) => `<code class="hljs">${inner}</code>`;
  for (const [label, markup, token] of [
    ["a keyword", code('<span class="hljs-keyword">x</span>'), "--code-keyword"],
    ["a comment", code('<span class="hljs-comment">x</span>'), "--code-muted"],
    ["a string", code('<span class="hljs-string">x</span>'), "--code-string"],
    ["an attr inside a tag", code('<span class="hljs-tag"><span class="hljs-attr">x</span></span>'), "--code-literal"],
    ["a plain attr", code('<span class="hljs-attr">x</span>'), "--code-attr"],
    ["a link", code('<span class="hljs-link">x</span>'), "--code-symbol"],
  ]) {
    it(`colours ${label} in code with ${token}`, async () => {
      const page = await open("view=gallery&theme=dark");
      const [colour] = await probe(page, markup, "span:not(:has(span))", ["color"]);
      const [expected] = await probe(page, `<span style="color: var(${token})">x</span>`, "span", ["color"]);
      assert.equal(colour, expected);
      await page.close();
    });
  }

  it("derives the radii from the radius token", async () => {
    const page = await open("view=gallery");
    const radii = await page.evaluate(() => {
      const holder = document.createElement("div");
      holder.innerHTML = ["xs", "sm", "md", "lg", "xl"].map((r) => `<i class="rounded-${r}"></i>`).join("");
      document.body.append(holder);
      const values = [...holder.children].map((el) => parseFloat(getComputedStyle(el).borderTopLeftRadius));
      holder.remove();
      return values;
    });
    // 0.125 rem fixed, then 0.6, 0.8, 1 and 1.4 times 0.45 rem.
    assert.deepEqual(
      radii.map((value) => Math.round(value * 100) / 100),
      [2, 4.32, 5.76, 7.2, 10.08],
    );
    await page.close();
  });
});
