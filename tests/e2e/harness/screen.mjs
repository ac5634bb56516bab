// What a person sees: a window read back from the X server (not a fresh rendering of
// the page), and checks that a region of it holds ink rather than only background.
import { readFileSync } from "node:fs";
import path from "node:path";
import assert from "node:assert/strict";
import { pageOffsetInWindow, waitFor } from "./host.mjs";
import { decodePng } from "./png.mjs";

/** The window as the X server holds it, written to `file`; answers the PNG bytes. */
export async function screenOf(host, windowId, file) {
  const shot = await host.run("import", ["-window", windowId, `png24:${file}`], { timeout: 20000 });
  if (shot.code !== 0) throw new Error(`import failed: ${shot.stderr}`);
  return readFileSync(file);
}

/** Each pixel of the boxes (window pixels) as [r, g, b], read from a decoded PNG. */
function* boxPixels({ width, rgba }, box) {
  for (let y = Math.max(0, Math.floor(box.y)); y < Math.floor(box.y + box.height); y++) {
    for (let x = Math.max(0, Math.floor(box.x)); x < Math.min(width, Math.floor(box.x + box.width)); x++) {
      const i = (y * width + x) * 4;
      yield [rgba[i], rgba[i + 1], rgba[i + 2]];
    }
  }
}

export function commonestColour(png, boxes) {
  const image = decodePng(png);
  const counts = new Map();
  for (const box of boxes) {
    for (const [r, g, b] of boxPixels(image, box)) {
      const key = (r << 16) | (g << 8) | b;
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  const [key] = [...counts].sort((a, b) => b[1] - a[1])[0];
  return [key >> 16, (key >> 8) & 0xff, key & 0xff];
}

/**
 * For each box (window pixels), how many of its pixels differ clearly from the
 * background colour: text in it gives dozens, a blank gap none.
 */
export function inkPerBox(png, boxes, background) {
  const image = decodePng(png);
  return boxes.map((box) => {
    let ink = 0;
    for (const [r, g, b] of boxPixels(image, box)) {
      if (Math.abs(r - background[0]) + Math.abs(g - background[1]) + Math.abs(b - background[2]) > 90) ink++;
    }
    return ink;
  });
}

/** Whether a background colour is a dark theme's (its channels summing below 300). */
export function isDarkColour(colour) {
  return colour.reduce((sum, value) => sum + value, 0) < 3 * 100;
}

/** Fails unless the commonest colour of the whole PNG `png` (the page's background) is `theme`'s. */
export function assertThemeBackground(png, theme, what) {
  const { width, height } = decodePng(png);
  const background = commonestColour(png, [{ x: 0, y: 0, width, height }]);
  assert.equal(isDarkColour(background) ? "dark" : "light", theme, `${what}: the background is rgb(${background}), not ${theme}'s`);
}

/**
 * Puts the page in `theme`: the start page's own theme choice, kept in local storage,
 * would otherwise win over the one the test page is given.
 */
export async function showTheme(host, theme) {
  await host.execute(
    `document.documentElement.classList.remove("light", "dark");
     document.documentElement.classList.add(arguments[0]);`,
    theme,
  );
}

/** The window boxes of the elements `selector` finds (page boxes moved by the menu bar), with their texts. */
export async function elementBoxes(host, selector) {
  const boxes = await host.execute(
    `return [...document.querySelectorAll(arguments[0])].map((e) => {
       const r = e.getBoundingClientRect();
       return { x: r.x, y: r.y, width: r.width, height: r.height, text: e.textContent };
     });`,
    selector,
  );
  const offset = await pageOffsetInWindow(host);
  return boxes.map((box) => ({ ...box, x: box.x + offset.x, y: box.y + offset.y }));
}

/** The texts of the boxes left blank on the screen shot `png` (fewer than 20 pixels of ink). */
export function blankBoxes(png, boxes) {
  const ink = inkPerBox(png, boxes, commonestColour(png, boxes));
  return boxes.filter((_, index) => ink[index] < 20).map((box) => box.text);
}

/**
 * Waits until the window, read back from the X server into `file`, shows `theme`'s
 * background and every element of `selectors` holds ink on it; fails with what was
 * blank. A theme's repaint and a sidebar's slide take a few frames, so the boxes and
 * the screen are read again until then, with a deadline.
 */
export async function expectPainted(host, windowId, file, selectors, theme) {
  let seen = { boxes: [], blank: [], background: null };
  await waitFor(
    async () => {
      const boxes = (await Promise.all(selectors.map((selector) => elementBoxes(host, selector)))).flat();
      if (boxes.length === 0) return false;
      const png = await screenOf(host, windowId, file);
      const background = commonestColour(png, boxes);
      seen = { boxes: boxes.map((box) => box.text), blank: blankBoxes(png, boxes), background };
      return isDarkColour(background) === (theme === "dark") && seen.blank.length === 0;
    },
    { what: `${path.basename(file)} painted`, timeout: 8000 },
  ).catch((error) => {
    assert.ok(seen.boxes.length > 0, `nothing found for ${selectors.join(", ")}`);
    assert.deepEqual(seen.blank, [], `${path.basename(file)}: left blank on the screen`);
    throw new Error(`${error.message}: the screen's background is ${seen.background}, not ${theme}'s`);
  });
}
