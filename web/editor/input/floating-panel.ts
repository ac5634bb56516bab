// Placement and dismissal of the editor's floating panels (toolbar, menus, popovers).
import { type RefObject, useEffect, useRef } from "react";

export interface FloatingPoint {
  x: number;
  y: number;
}

export interface FloatingPanelRequest {
  point: FloatingPoint | null;
  size: { width: number; height: number };
  /** The line the panel belongs to: the panel goes below it, or above it when there is no room. */
  anchorRect?: { top: number; bottom: number } | null;
  gap?: number;
  padding?: number;
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, Math.max(low, high)));

/** The viewport position of a floating panel, kept inside the window. */
export function placeFloatingPanel({
  point,
  size,
  anchorRect,
  gap = 4,
  padding = 8,
}: FloatingPanelRequest): { left: number; top: number } | null {
  if (!point) return null;
  if (typeof window === "undefined") return { left: point.x, top: point.y };
  const viewportWidth = window.innerWidth;
  const viewportHeight = window.innerHeight;
  const left = clamp(point.x, padding, viewportWidth - size.width);
  let top = point.y;
  if (anchorRect) {
    const spaceBelow = viewportHeight - anchorRect.bottom - padding;
    top = spaceBelow >= size.height + gap ? anchorRect.bottom + gap : anchorRect.top - size.height - gap;
  }
  return { left, top: clamp(top, padding, viewportHeight - size.height) };
}

export interface OutsideDismissOptions {
  enabled: boolean;
  ref: RefObject<HTMLElement | null>;
  onDismiss: () => void;
  pointerEvent?: "mousedown" | "pointerdown" | "click";
  capture?: boolean;
}

/** Dismisses a floating element on a press outside it or on Escape. */
export function useOutsideDismiss({ enabled, ref, onDismiss, pointerEvent = "mousedown", capture = false }: OutsideDismissOptions): void {
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;
  useEffect(() => {
    if (!enabled) return;
    const onPointer = (event: Event) => {
      const target = event.target;
      if (target instanceof Node && ref.current && !ref.current.contains(target)) dismiss.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") dismiss.current();
    };
    document.addEventListener(pointerEvent, onPointer, capture);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener(pointerEvent, onPointer, capture);
      document.removeEventListener("keydown", onKey);
    };
  }, [enabled, ref, pointerEvent, capture]);
}
