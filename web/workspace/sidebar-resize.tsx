// Dragging a sidebar's edge to change its width: the width follows the
// pointer within its range, the page shows the column-resize pointer and
// selects no text meanwhile, and the caller hears the last width when the
// button is released.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { cn } from "@/ui/utils";

export interface WidthRange {
  min: number;
  max: number;
}

export function clampWidth(value: number, range: WidthRange): number {
  return Math.round(Math.min(range.max, Math.max(range.min, value)));
}

/**
 * The width while dragging: the start width plus the pointer's travel, for an
 * edge on the sidebar's right (`grows` 1) or on its left (`grows` -1, moving
 * left widens).
 */
export function draggedWidth(startWidth: number, startX: number, x: number, range: WidthRange, grows: 1 | -1): number {
  return clampWidth(startWidth + grows * (x - startX), range);
}

interface Drag {
  startX: number;
  startWidth: number;
  last: number;
  moved: boolean;
}

export interface SidebarResize {
  width: number;
  isResizing: boolean;
  onResizeStart: (event: ReactPointerEvent) => void;
}

/**
 * A sidebar's width under the user's drags. `shown` is the width before any
 * drag (it may change, as a stored width loads); once dragged, the dragged
 * width stays. `onEnd` hears the last width of a drag that moved or that
 * brought the width into range.
 */
export function useSidebarResize({
  shown,
  range,
  grows,
  onEnd,
}: {
  shown: number;
  range: WidthRange;
  grows: 1 | -1;
  onEnd?: (width: number) => void;
}): SidebarResize {
  const [dragged, setDragged] = useState<number | null>(null);
  const [isResizing, setResizing] = useState(false);
  const width = dragged ?? shown;
  const current = useRef(width);
  current.current = width;
  const onEndRef = useRef(onEnd);
  onEndRef.current = onEnd;
  const stop = useRef<(() => void) | null>(null);

  useEffect(() => () => stop.current?.(), []);

  const onResizeStart = useCallback(
    (event: ReactPointerEvent) => {
      if (event.button !== 0) return;
      event.preventDefault();
      stop.current?.();
      const before = current.current;
      const startWidth = clampWidth(before, range);
      const drag: Drag = { startX: event.clientX, startWidth, last: startWidth, moved: false };
      const body = document.body.style;
      const saved = { cursor: body.cursor, userSelect: body.userSelect };
      body.cursor = "col-resize";
      body.userSelect = "none";
      setResizing(true);
      setDragged(startWidth);
      const onMove = (move: PointerEvent) => {
        if (move.clientX !== drag.startX) drag.moved = true;
        drag.last = draggedWidth(drag.startWidth, drag.startX, move.clientX, range, grows);
        setDragged(drag.last);
      };
      const onUp = () => {
        finish();
        if (drag.moved || drag.startWidth !== before) onEndRef.current?.(drag.last);
      };
      const finish = () => {
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", onUp);
        window.removeEventListener("pointercancel", onUp);
        body.cursor = saved.cursor;
        body.userSelect = saved.userSelect;
        stop.current = null;
        setResizing(false);
      };
      window.addEventListener("pointermove", onMove);
      window.addEventListener("pointerup", onUp);
      window.addEventListener("pointercancel", onUp);
      stop.current = finish;
    },
    [grows, range],
  );

  return { width, isResizing, onResizeStart };
}

/** The 8 px grip on a sidebar's inner edge. */
export function SidebarResizeHandle({
  label,
  edge,
  onResizeStart,
  className,
}: {
  label: string;
  edge: "left" | "right";
  onResizeStart: (event: ReactPointerEvent) => void;
  className?: string;
}) {
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      data-slot="sidebar-resize-handle"
      onPointerDown={onResizeStart}
      className={cn(
        "absolute inset-y-0 z-20 w-2 cursor-col-resize touch-none select-none",
        "after:absolute after:inset-y-0 after:left-1/2 after:w-px after:-translate-x-1/2 after:bg-transparent after:transition-colors hover:after:bg-sidebar-border",
        edge === "right" ? "-right-1" : "-left-1",
        className,
      )}
    />
  );
}
