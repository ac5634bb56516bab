import { act, render } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Editor } from "../editor";
import { serializeMarkdown } from "../format";
import { editorOf, installRangeLayout, settle } from "./test-dom";

installRangeLayout();
window.scrollBy = () => undefined;

async function mount(content: string, clipboardMode: "default" | "pennovaPortable" = "default") {
  render(<Editor note={{ id: "n1", title: "T", content }} clipboardMode={clipboardMode} />);
  await settle();
  const editor = editorOf();
  act(() => {
    editor.commands.focus("end");
  });
  return editor;
}

function paste(editor: TiptapEditor, data: Record<string, string>) {
  const event = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
  event.clipboardData = { getData: (type: string) => data[type] ?? "", files: [], types: Object.keys(data), items: [] };
  act(() => {
    editor.view.dom.dispatchEvent(event);
  });
}

function copy(editor: TiptapEditor, from: number, to: number) {
  const written: Record<string, string> = {};
  act(() => {
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to)));
  });
  const event = new Event("copy", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
  event.clipboardData = {
    clearData: () => undefined,
    setData: (type: string, value: string) => (written[type] = value),
    getData: () => "",
  };
  act(() => {
    editor.view.dom.dispatchEvent(event);
  });
  return written;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("pasting and copying in the editor", { timeout: 20000 }, () => {
  it.each([
    ["one bold word is read inline", "", "A **bold** word", "A **bold** word"],
    ["five line feeds give one blank line", "", "# One\n\n\n\n\nTwo", "# One\n\nTwo"],
    ["bare list markers are dropped", "", "- a\n-\n1.\n- b", "- a\n- b"],
    ["a diff in fenced code keeps its lines", "", "```diff\n-\n+ added\n42.\n```", "```diff\n-\n+ added\n42.\n```"],
    [
      "a directive without HTML becomes a block",
      "",
      '::file{id="att-1" name="Report.pdf" type="application/pdf"}\n::',
      '::file{id="att-1" name="Report.pdf" type="application/pdf"}\n::',
    ],
  ])("reads pasted markdown: %s", async (_name, content, text, expected) => {
    const editor = await mount(content);
    paste(editor, { "text/plain": text });
    expect(serializeMarkdown(editor.state.doc)).toBe(expected);
  });

  it("turns pasted file directives into links to the attachment ids in portable mode", async () => {
    const editor = await mount("", "pennovaPortable");
    paste(editor, { "text/plain": 'See\n\n::file{id="att-1" name="photo.png"}\n::\n\n::file{id="att-2" name="Report.pdf"}\n::' });
    expect(serializeMarkdown(editor.state.doc)).toBe("See\n\n[photo.png](att-1)\n\n[Report.pdf](att-2)");
  });

  it("checks an unchecked checklist item when a single checked line is pasted in portable mode", async () => {
    const editor = await mount("- [ ] old", "pennovaPortable");
    act(() => {
      const end = editor.state.doc.child(0).nodeSize - 3;
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, end - 3, end)));
    });
    paste(editor, { "text/plain": "- [x] Buy **milk**" });
    expect(serializeMarkdown(editor.state.doc)).toBe("- [x] Buy **milk**");
  });

  it("leaves text copied from the editor (HTML with its markers) to the formatted reading", async () => {
    const editor = await mount("");
    paste(editor, { "text/plain": "# Not a heading here", "text/html": '<p data-pm-slice="1 1 []">Plain <strong>kept</strong></p>' });
    expect(serializeMarkdown(editor.state.doc)).toBe("Plain **kept**");
  });

  it.each([
    ["default", "## Plan\n\nSome **bold**"],
    ["pennovaPortable", "Plan\n\nSome bold"],
  ] as const)("copies the selection as text in %s mode", async (mode, expected) => {
    const editor = await mount("## Plan\n\nSome **bold**", mode);
    const written = copy(editor, 1, editor.state.doc.content.size - 1);
    expect(written["text/plain"]).toBe(expected);
  });

  it("puts no local data-folder path on the clipboard when copying an attachment in portable mode", async () => {
    const editor = await mount('::file{id="att-9" name="photo.png" type="image/png"}\n::', "pennovaPortable");
    act(() => {
      editor.view.dispatch(
        editor.state.tr.setNodeMarkup(0, undefined, {
          ...editor.state.doc.child(0).attrs,
          src: "file:///home/me/.local/share/pennova/att-9.png",
        }),
      );
    });
    const written = copy(editor, 0, editor.state.doc.content.size);
    expect(written["text/html"]).toContain('src="att-9"');
    expect(JSON.stringify(written)).not.toContain("/home/me");
  });
});
