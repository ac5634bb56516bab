// Real pointer drags for end-to-end tests: a press, a run of small moves and
// a release through xdotool, as a person drags; WebKit turns them into the
// page's HTML5 drag events.
//
// Each move waits until it has arrived before the next one is made: the page
// records the pointer and drag events it sees (a listener put in here that
// only watches), and a move has arrived once the page has seen it there. On a
// busy machine a fixed pace loses the drag, and the pointer resting over the
// target then never reaches the page (the target never lights up, the drop
// lands where the page last saw the drag, or nowhere):
// - the drag starts in steps after the press: the page's dragstart, then the
//   desktop drag, which takes the pointer; motion before that moves no drag;
// - GTK's X11 drag source sends the target one position at a time and drops
//   the motion that comes while it waits for the answer to the last one; it
//   does not send the latest position once the answer comes;
// - WebKit's drop side passes no position to the page until it has read the
//   drag's data, which it starts doing when the drag enters the window.
// Seen under load: after the page's dragstart the page got no drag event at
// all, neither during the paced moves nor in 15 s of rest after them. A
// person's hand keeps moving a little; here a move the page has not seen is
// made again (a pixel aside and back) until it has, with a deadline and a
// failure that names what the page saw instead.
import { pageOffsetInWindow, waitFor, windowPoint } from "./host.mjs";
import { floatingWindows, toplevelAt } from "./x-windows.mjs";

/** Where a window's top-left corner lies on the screen. */
export async function windowOrigin(host, windowId) {
  const shell = (await host.run("xdotool", ["getwindowgeometry", "--shell", windowId])).stdout;
  const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(shell)?.[1]);
  return { x: value("X"), y: value("Y") };
}

// The page's record of what it has seen of the pointer and the drag: counts,
// the last place of each kind (page coordinates) and the last few events. Put
// in once per page, emptied at each drag.
const WATCH = `
  const log = (window.__e2eDragLog ??= (() => {
    const log = {};
    const note = (kind, event) => {
      const at = [Math.round(event.clientX), Math.round(event.clientY)];
      log[kind] = (log[kind] ?? 0) + 1;
      log.last[kind] = at;
      log.events.push([kind, ...at]);
      if (log.events.length > 30) log.events.shift();
    };
    addEventListener("pointermove", (event) => note(event.buttons ? "heldMove" : "move", event), true);
    addEventListener("pointerdown", (event) => note("down", event), true);
    for (const kind of ["dragstart", "dragenter", "dragover", "dragleave", "drop", "dragend"]) {
      addEventListener(kind, (event) => note(kind, event), true);
    }
    return log;
  })());
  for (const key of Object.keys(log)) delete log[key];
  Object.assign(log, { last: {}, events: [] });`;

const readLog = (host) => host.execute("return window.__e2eDragLog ?? null");

/** Whether the page's last event of `kind` lies within a pixel of `point` (page coordinates). */
const seenAt = (log, kind, point) => {
  const at = log?.last?.[kind];
  return Boolean(at) && Math.abs(at[0] - point.x) <= 1 && Math.abs(at[1] - point.y) <= 1;
};

/**
 * Moves the pointer to `point` (window coordinates) and waits until `arrived`
 * says so, making the move again (a pixel aside and back) each time a short
 * wait goes by without it. `shown` tells what was there instead on failure.
 */
async function moveUntil(move, point, arrived, { what, shown, timeout = 15000 }) {
  const deadline = Date.now() + timeout;
  await move(point.x, point.y);
  for (;;) {
    try {
      // The poll's own pace, not a wait for the drag: the next round moves again.
      return await waitFor(arrived, { timeout: Math.min(400, Math.max(1, deadline - Date.now())), interval: 25, what, shown });
    } catch (error) {
      if (Date.now() >= deadline) throw error;
    }
    await move(point.x + 1, point.y);
    await move(point.x, point.y);
  }
}

/**
 * A real drag: the pointer onto `from`, a press, small moves past the drag
 * threshold, moves in steps to `to`, each arrived before the next,
 * `beforeRelease` (checks while the drag is over the target), a release. `to`
 * is a selector in the same page (`fx`, `fy`: where in its box), or
 * `{ screen: { x, y } }`: a point on the screen (another window, or no
 * window). `arrived` says when the drag has reached such a point (another
 * window's page shows it, say); the pointer moves again there until it does.
 * The button is released even when `beforeRelease` fails, so a failed test
 * does not leave the pointer held for the next.
 *
 * @param {import("./host.mjs").Host} host
 * @param {string} windowId
 * @param {string} from
 * @param {string | { screen: { x: number, y: number } }} to
 * @param {{ fx?: number, fy?: number, arrived?: () => Promise<boolean>, beforeRelease?: () => Promise<unknown> }} [options]
 */
export async function drag(host, windowId, from, to, { fx, fy, arrived, beforeRelease } = {}) {
  await host.execute(WATCH);
  const offset = await pageOffsetInWindow(host);
  const view = await host.execute("return { width: window.innerWidth, height: window.innerHeight }");
  const inPage = (p) => ({ x: p.x - offset.x, y: p.y - offset.y });
  const overPage = (p) => {
    const q = inPage(p);
    return q.x >= 0 && q.y >= 0 && q.x < view.width && q.y < view.height;
  };
  const move = (x, y) => host.run("xdotool", ["mousemove", "--window", windowId, String(Math.round(x)), String(Math.round(y))]);
  const log = () => readLog(host);
  // What a failed wait shows: the page's record, where the pointer is on
  // the screen and which window lies there, and the windows floating over
  // the others (the drag image among them).
  const shown = async () => {
    const at = (await host.run("xdotool", ["getmouselocation", "--shell"])).stdout;
    const pointer = { x: Number(/^X=(\d+)/m.exec(at)?.[1]), y: Number(/^Y=(\d+)/m.exec(at)?.[1]) };
    const top = await toplevelAt(host, pointer);
    return (
      `${JSON.stringify(await log())}; pointer on the screen at ${JSON.stringify(pointer)}, over window ${top} ` +
      `(the page's: ${windowId}); floating: ${JSON.stringify(await floatingWindows(host))}`
    );
  };
  const pageSaw = (kind, point) => async () => seenAt(await log(), kind, inPage(point));

  const start = await windowPoint(host, from);
  await moveUntil(move, start, pageSaw("move", start), { what: `the pointer over ${from}`, shown });
  await host.run("xdotool", ["mousedown", "1"]);
  try {
    // A pointerdown, or a move with the button held where the engine still
    // counts a button down from the drag before (it sees no release after a drop).
    await waitFor(
      async () => {
        const seen = await log();
        return seenAt(seen, "down", inPage(start)) || seenAt(seen, "heldMove", inPage(start));
      },
      { what: `the press on ${from}`, shown },
    );
    // Past the engine's drag threshold a few pixels at a time, until the page's drag starts.
    for (let i = 1; i <= 4; i++) {
      const step = { x: start.x + i * 3, y: start.y + i * 2 };
      await moveUntil(
        move,
        step,
        async () => {
          const seen = await log();
          return seen?.dragstart > 0 || seenAt(seen, "heldMove", inPage(step));
        },
        { what: `the held pointer ${i * 3} px right of ${from}`, shown },
      );
    }
    await waitFor(async () => (await log())?.dragstart > 0, { what: `the drag of ${from} to start in the page`, shown });

    // The target's place is read once the drag runs (rows may have moved meanwhile).
    const origin = await windowOrigin(host, windowId);
    const end = typeof to === "string" ? await windowPoint(host, to, { fx, fy }) : { x: to.screen.x - origin.x, y: to.screen.y - origin.y };
    // A step over the page has arrived when the page saw the drag there: a
    // dragover, or a dragenter where the element under the pointer changed
    // (the engine sends no dragover with it). The first such one also shows
    // the desktop drag has begun.
    //
    // Where another window lies over the page (a window torn out earlier,
    // say), the drag is that window's, and the page learns only that the drag
    // left: a dragleave at the last place the page saw it, not at the step's.
    // Waiting there for the page would wait for good; such a step is made as
    // one off the page. Which window a point shows is read from the X
    // server's stacking of the windows, which the drag does not change.
    const covered = async (point) => {
      const top = await toplevelAt(host, { x: origin.x + point.x, y: origin.y + point.y });
      return top !== null && top !== String(Number(windowId));
    };
    const from2 = { x: start.x + 12, y: start.y + 8 };
    const steps = 12;
    for (let i = 1; i <= steps; i++) {
      const step = i === steps ? end : { x: from2.x + ((end.x - from2.x) * i) / steps, y: from2.y + ((end.y - from2.y) * i) / steps };
      const point = { x: Math.round(step.x), y: Math.round(step.y) };
      const onTarget = i === steps && typeof to === "string";
      if (i === steps && arrived) {
        await moveUntil(move, point, arrived, { what: `the drag at ${JSON.stringify(to)}`, shown });
        continue;
      }
      if (!onTarget && (!overPage(point) || (await covered(point)))) {
        // The page cannot see the drag here; the X server hands the desktop
        // drag each motion in order, and the release after them.
        await move(point.x, point.y);
        continue;
      }
      await moveUntil(
        move,
        point,
        async () => {
          const seen = await log();
          const here = inPage(point);
          if (seenAt(seen, "dragover", here) || seenAt(seen, "dragenter", here)) return true;
          // A window that comes meanwhile (one torn out just before is
          // shown late on a busy machine) takes the drag too.
          return !onTarget && (await covered(point));
        },
        {
          what: onTarget
            ? `the drag over ${to} at ${JSON.stringify(inPage(point))} in the page`
            : `the drag at ${JSON.stringify(point)} in the window`,
          shown,
        },
      );
    }
    await beforeRelease?.();
  } finally {
    await host.run("xdotool", ["mouseup", "1"]);
  }
}
