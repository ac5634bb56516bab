import { act, render } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Editor } from "../editor";
import type { InternalNoteLinkHandlers } from "../links/link-helpers";
import { serializeMarkdown } from "../format";
import { editorOf, installRangeLayout, settle } from "./test-dom";

installRangeLayout();
window.scrollBy = () => undefined;

function paste(editor: TiptapEditor, text: string) {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
  event.clipboardData = { getData: (type: string) => (type === "text/plain" ? text : ""), files: [], types: ["text/plain"], items: [] };
  act(() => {
    editor.view.dom.dispatchEvent(event);
  });
}

async function mount(content: string, handlers?: InternalNoteLinkHandlers) {
  render(<Editor note={{ id: "n1", title: "T", content }} internalNoteLinkHandlers={handlers} />);
  await settle();
  const editor = editorOf();
  act(() => {
    editor.commands.focus("end");
  });
  return editor;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("pasting a link to a note", { timeout: 20000 }, () => {
  it.each([
    [
      "the handler's label, for a link with a heading",
      "/notes/n2#next-steps",
      { resolveNoteLinkLabel: async () => "Plans - Next steps", resolveNoteTitle: () => "Plans" },
      "[Plans - Next steps](/notes/n2#next-steps)",
    ],
    [
      "the note's title without a label",
      "/notes/n2",
      { resolveNoteLinkLabel: async () => "  ", resolveNoteTitle: () => "Plans" },
      "[Plans](/notes/n2)",
    ],
    [
      "the note's title when the label lookup fails",
      " /notes/n2 ",
      {
        resolveNoteLinkLabel: async () => {
          throw new Error("offline");
        },
        resolveNoteTitle: async () => " Plans ",
      },
      "[Plans](/notes/n2)",
    ],
    ["the link itself without handlers", "/notes/n%202#top", undefined, "[/notes/n%202#top](/notes/n%202#top)"],
  ])("is labelled with %s", async (_name, text, handlers, expected) => {
    const editor = await mount("", handlers);
    paste(editor, text);
    await settle();
    expect(serializeMarkdown(editor.state.doc)).toBe(expected);
  });

  it("keeps text typed while the label was looked up", async () => {
    let answer!: (label: string) => void;
    const editor = await mount("", { resolveNoteLinkLabel: () => new Promise<string>((resolve) => (answer = resolve)) });
    paste(editor, "/notes/n2");
    act(() => {
      editor.commands.insertContent(" soon");
    });
    answer("Plans");
    await settle();
    expect(serializeMarkdown(editor.state.doc)).toBe("[Plans](/notes/n2) soon");
  });

  it.each([
    ["inside a code block", "```\nx\n```", "/notes/n2", "```\nx/notes/n2\n```"],
    ["with other words", "", "read /notes/n2", "read /notes/n2"],
    ["to another site", "", "https://other.example/notes/n2", "<https://other.example/notes/n2>"],
  ])("stays text %s", async (_name, content, text, expected) => {
    const editor = await mount(content, { resolveNoteTitle: () => "Plans" });
    if (content) act(() => void editor.commands.setTextSelection(2));
    paste(editor, text);
    await settle();
    expect(serializeMarkdown(editor.state.doc)).toBe(expected);
  });
});
