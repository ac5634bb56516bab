// Test helpers: the note editor mounted on a markdown text, with its TipTap editor.
import "@/ui/testing/dom";
import { act, render, screen, waitFor } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { expect, vi } from "vitest";
import { Editor, type EditorProps } from "../editor";

// jsdom has no layout: ProseMirror's pointer handling asks for these.
document.elementFromPoint ??= () => null;
Range.prototype.getClientRects ??= () =>
  ({
    length: 0,
    item: () => null,
    [Symbol.iterator]: [][Symbol.iterator],
  }) as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();
if (typeof globalThis.ClipboardEvent !== "function") {
  globalThis.ClipboardEvent = class extends Event {
    readonly clipboardData = null;
  } as unknown as typeof ClipboardEvent;
}

export function editorOf(): TiptapEditor {
  return (
    screen.getByTestId("pennova-editor-content") as unknown as {
      editor: TiptapEditor;
    }
  ).editor;
}

export async function mountNote(content: string, props: Partial<EditorProps> = {}) {
  // Reports as (markdown, note id); the edit time that follows them is not compared.
  const onChange = vi.fn<(markdown: string, noteId: string) => void>();
  const utils = render(
    <Editor note={{ id: "n1", title: "T", content }} onChange={(markdown, noteId) => onChange(markdown, noteId)} {...props} />,
  );
  await waitFor(() => expect(screen.getByTestId("pennova-editor-content")).toBeTruthy());
  const editor = editorOf();
  // The text is loaded into the editor after it mounts.
  if (content.trim()) await waitFor(() => expect(editor.state.doc.content.size).toBeGreaterThan(2));
  return { ...utils, onChange, editor };
}

/** The attributes of the first node of a type. */
export function firstNode(editor: TiptapEditor, type: string): Record<string, unknown> | null {
  let found: Record<string, unknown> | null = null;
  editor.state.doc.descendants((node) => {
    if (found) return false;
    if (node.type.name === type) found = { ...node.attrs };
    return true;
  });
  return found;
}

export function firstNodePos(editor: TiptapEditor, type: string): number {
  let at = -1;
  editor.state.doc.descendants((node, pos) => {
    if (at !== -1) return false;
    if (node.type.name === type) at = pos;
    return true;
  });
  return at;
}

export async function flush() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}
