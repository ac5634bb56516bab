// @vitest-environment node
import { describe, expect, it } from "vitest";
import { SidebarSwipeTracker, type SwipeOutcome, type SwipeWheel } from "./sidebar-swipe";

const PAGE = 1000;

/** Wheel events 16 ms apart unless a time is given. */
function run(events: Partial<SwipeWheel>[], sidebarOpen: boolean): SwipeOutcome[] {
  const tracker = new SidebarSwipeTracker();
  let time = 1000;
  return events.map((event) => {
    time = event.time ?? time + 16;
    return tracker.wheel({ deltaX: 0, deltaY: 0, deltaMode: 0, ...event, time }, PAGE, sidebarOpen);
  });
}

const steps = (count: number, event: Partial<SwipeWheel>) => Array.from({ length: count }, () => ({ ...event }));

describe("the sidebar swipe", () => {
  it.each<[string, Partial<SwipeWheel>[], boolean, SwipeOutcome[]]>([
    [
      "a 60 px swipe to the right opens the closed sidebar on the event that passes 55 px",
      steps(6, { deltaX: -10 }),
      false,
      [null, null, null, null, null, "open"],
    ],
    ["a 60 px swipe to the left closes the open sidebar", steps(6, { deltaX: 10 }), true, [null, null, null, null, null, "close"]],
    ["a swipe towards the state the sidebar has already changes nothing", steps(6, { deltaX: -10 }), true, Array(6).fill(null)],
    ["a mostly vertical scroll never toggles", steps(10, { deltaX: -10, deltaY: 12.5 }), false, Array(10).fill(null)],
    ["one gesture toggles at most once", steps(20, { deltaX: -10 }), false, [...Array(5).fill(null), "open", ...Array(14).fill(null)]],
    ["line units count 16 px each", steps(4, { deltaX: -1, deltaMode: 1 }), false, [null, null, null, "open"]],
    ["page units count the page's width", [{ deltaX: 0.06, deltaMode: 2 }], true, ["close"]],
    ["a wheel with Ctrl held is ignored", steps(6, { deltaX: -10, ctrlKey: true }), false, Array(6).fill(null)],
  ])("%s", (_name, events, open, expected) => {
    expect(run(events, open)).toEqual(expected);
  });

  it("starts afresh after 140 ms without wheel events", () => {
    const events = [
      { deltaX: -30, time: 0 },
      { deltaX: -20, time: 100 },
      // 141 ms later: the first 50 px are forgotten.
      { deltaX: -20, time: 241 },
      { deltaX: -30, time: 300 },
      { deltaX: -10, time: 320 },
    ];
    expect(run(events, false)).toEqual([null, null, null, null, "open"]);
  });

  it("lets a new gesture toggle again once the first one ended", () => {
    const tracker = new SidebarSwipeTracker();
    const wheel = (deltaX: number, time: number, open: boolean) => tracker.wheel({ deltaX, deltaY: 0, deltaMode: 0, time }, PAGE, open);
    expect(wheel(-60, 0, false)).toBe("open");
    expect(wheel(-80, 50, true)).toBe(null);
    expect(wheel(80, 300, true)).toBe("close");
  });

  it("restarts when the travel turns back by 4 px or more, but not for a smaller wobble", () => {
    const tracker = new SidebarSwipeTracker();
    const wheel = (deltaX: number, time: number) => tracker.wheel({ deltaX, deltaY: 0, deltaMode: 0, time }, PAGE, false);
    expect([wheel(-40, 0), wheel(3, 16), wheel(-20, 32)]).toEqual([null, null, "open"]);
    expect([wheel(-40, 400), wheel(4, 416), wheel(-20, 432)]).toEqual([null, null, null]);
  });

  it("forgets a gesture interrupted by a modified wheel", () => {
    const tracker = new SidebarSwipeTracker();
    const wheel = (deltaX: number, time: number, altKey = false) =>
      tracker.wheel({ deltaX, deltaY: 0, deltaMode: 0, time, altKey }, PAGE, false);
    expect([wheel(-50, 0), wheel(-50, 16, true), wheel(-10, 32)]).toEqual([null, null, null]);
  });
});
