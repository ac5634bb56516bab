import { act, screen } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { vi } from "vitest";

// Layout stand-ins for editor view tests: jsdom has no layout, and the editor asks text
// ranges for their boxes while scrolling the selection into view.
export function installRangeLayout(box = { left: 100, top: 200, width: 40, height: 16 }): void {
  const rect = () => ({ ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height, toJSON: () => box });
  const proto = Range.prototype as unknown as Record<string, unknown>;
  proto.getClientRects = () => [rect()];
  proto.getBoundingClientRect = rect;
}

/** The editor behind the rendered editor surface. */
export function editorOf(): TiptapEditor {
  return (screen.getByTestId("pennova-editor-content") as unknown as { editor: TiptapEditor }).editor;
}

/** Moves the fake clock on by `ms` and lets what it starts settle. */
export async function settle(ms = 20) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
