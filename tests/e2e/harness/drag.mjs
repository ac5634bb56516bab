// Real pointer drags for end-to-end tests: a press, a run of small moves and
// a release through xdotool, as a person drags; WebKit turns them into the
// page's HTML5 drag events.
import { sleep, windowPoint } from "./host.mjs";

/** Where a window's top-left corner lies on the screen. */
export async function windowOrigin(host, windowId) {
  const shell = (await host.run("xdotool", ["getwindowgeometry", "--shell", windowId])).stdout;
  const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(shell)?.[1]);
  return { x: value("X"), y: value("Y") };
}

/**
 * A real drag: press on `from`, move in small steps with short pauses (WebKit
 * starts the drag after a few pixels and follows the pointer on each motion),
 * rest over `to`, release. The pauses are a person's pace, the input under
 * test: each motion is its own burst of input, handled before the next. `to` is a selector in the same page, or
 * `{ screen: { x, y } }`: a point on the screen (another window, or no window).
 */
/**
 * @param {import("./host.mjs").Host} host
 * @param {string} windowId
 * @param {string} from
 * @param {string | { screen: { x: number, y: number } }} to
 * @param {{ fx?: number, fy?: number, beforeRelease?: () => Promise<unknown> }} [options]
 */
export async function drag(host, windowId, from, to, { fx, fy, beforeRelease } = {}) {
  const start = await windowPoint(host, from);
  const move = (x, y) => host.run("xdotool", ["mousemove", "--window", windowId, String(Math.round(x)), String(Math.round(y))]);
  await move(start.x, start.y);
  await sleep(80);
  await host.run("xdotool", ["mousedown", "1"]);
  for (let i = 1; i <= 4; i++) {
    await move(start.x + i * 3, start.y + i * 2);
    await sleep(40);
  }
  // The target's place is read once the drag runs (rows may have moved meanwhile).
  let end;
  if (typeof to === "string") end = await windowPoint(host, to, { fx, fy });
  else {
    const origin = await windowOrigin(host, windowId);
    end = { x: to.screen.x - origin.x, y: to.screen.y - origin.y };
  }
  const from2 = { x: start.x + 12, y: start.y + 8 };
  const steps = 12;
  for (let i = 1; i <= steps; i++) {
    await move(from2.x + ((end.x - from2.x) * i) / steps, from2.y + ((end.y - from2.y) * i) / steps);
    await sleep(40);
  }
  await move(end.x + 1, end.y);
  await sleep(150);
  await move(end.x, end.y);
  await sleep(150);
  await beforeRelease?.();
  await host.run("xdotool", ["mouseup", "1"]);
}
