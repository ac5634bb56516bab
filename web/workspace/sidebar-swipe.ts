// A horizontal two-finger swipe (or a horizontal wheel) over the note view
// opens and closes the left sidebar: once per gesture, only when the travel
// is mostly horizontal, and never for zooming or other modified wheels.
import { useCallback, useEffect, useRef, type WheelEvent as ReactWheelEvent } from "react";
import { useLayoutControls } from "./layout-controls";

export const SWIPE = {
  minTravel: 55,
  noiseFloor: 10,
  dominance: 1.25,
  reversal: 4,
  quietMs: 140,
  linePx: 16,
} as const;

/** What the gesture needs of a wheel event. */
export interface SwipeWheel {
  deltaX: number;
  deltaY: number;
  /** 0 pixels, 1 lines, 2 pages (the DOM's `deltaMode`). */
  deltaMode: number;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  /** Milliseconds on any steady clock. */
  time: number;
}

export type SwipeOutcome = "open" | "close" | null;

/** The running sums of one gesture; feed it wheel events in order. */
export class SidebarSwipeTracker {
  private sumX = 0;
  private sumY = 0;
  private last = Number.NEGATIVE_INFINITY;
  private consumed = false;

  reset(): void {
    this.sumX = 0;
    this.sumY = 0;
    this.last = Number.NEGATIVE_INFINITY;
    this.consumed = false;
  }

  /** What the sidebar should do after `event`, given whether it is open now; null for nothing. */
  wheel(event: SwipeWheel, pageWidth: number, sidebarOpen: boolean): SwipeOutcome {
    if (event.ctrlKey || event.metaKey || event.altKey) {
      this.reset();
      return null;
    }
    const scale = event.deltaMode === 1 ? SWIPE.linePx : event.deltaMode === 2 ? pageWidth : 1;
    const dx = event.deltaX * scale;
    const dy = event.deltaY * scale;
    const reversed = this.sumX !== 0 && Math.abs(dx) >= SWIPE.reversal && Math.sign(dx) !== Math.sign(this.sumX);
    if (event.time - this.last > SWIPE.quietMs || reversed) {
      this.sumX = 0;
      this.sumY = 0;
      this.consumed = false;
    }
    this.sumX += dx;
    this.sumY += dy;
    this.last = event.time;
    if (this.consumed) return null;
    const x = Math.abs(this.sumX);
    if (x < SWIPE.noiseFloor || x <= SWIPE.dominance * Math.abs(this.sumY) || x < SWIPE.minTravel) return null;
    this.consumed = true;
    const open = this.sumX < 0;
    return open === sidebarOpen ? null : open ? "open" : "close";
  }
}

/**
 * The wheel handler that the note view attaches; it toggles the main
 * window's left sidebar. In windows without layout controls it does nothing.
 */
export function useSidebarSwipeGesture(): (event: ReactWheelEvent | WheelEvent) => void {
  const layout = useLayoutControls();
  const tracker = useRef(new SidebarSwipeTracker());
  const latest = useRef(layout);
  latest.current = layout;
  useEffect(() => {
    const current = tracker.current;
    return () => current.reset();
  }, []);
  return useCallback((event: ReactWheelEvent | WheelEvent) => {
    const controls = latest.current;
    if (!controls) return;
    const outcome = tracker.current.wheel(
      {
        deltaX: event.deltaX,
        deltaY: event.deltaY,
        deltaMode: event.deltaMode,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        altKey: event.altKey,
        time: event.timeStamp,
      },
      window.innerWidth,
      controls.leftSidebarOpen,
    );
    if (outcome) controls.toggleLeftSidebar();
  }, []);
}
