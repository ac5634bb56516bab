import { act, fireEvent, render, screen } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { NodeSelection, TextSelection } from "@tiptap/pm/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Editor } from "../editor";
import { serializeMarkdown } from "../format";
import { getCursorHeadingSection, setHeadingCollapsible } from "../heading-sections";
import { editorOf, installRangeLayout, settle } from "./test-dom";

installRangeLayout();
window.scrollBy = () => undefined;

async function mount(content: string, props: Partial<Parameters<typeof Editor>[0]> = {}) {
  render(<Editor note={{ id: "n1", title: "T", content }} {...props} />);
  await settle();
  const editor = editorOf();
  act(() => {
    editor.commands.focus();
  });
  return editor;
}

async function select(editor: TiptapEditor, from: number, to: number) {
  act(() => {
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to)));
  });
  // The toolbar measures the window's selection in the next frame.
  const range = document.createRange();
  range.selectNodeContents(editor.view.dom);
  window.getSelection()?.removeAllRanges();
  window.getSelection()?.addRange(range);
  await settle();
}

const toolbar = () => document.querySelector("[data-markdown-editor-floating='true']");
const visible = () => toolbar() !== null && toolbar()!.getAttribute("aria-hidden") !== "true";
const titles = () => Array.from(toolbar()?.querySelectorAll("button") ?? []).map((button) => button.getAttribute("title"));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const FORMAT_TITLES = [
  "Bold",
  "Italic",
  "Strikethrough",
  "Inline Code",
  "Highlight",
  "Heading 1",
  "Heading 2",
  "Heading 3",
  "Bullet List",
  "Numbered List",
  "Checkbox List",
  "Blockquote",
  "Code Block",
  "Add Link",
];

describe("floating format toolbar", { timeout: 20000 }, () => {
  it("shows the formatting buttons in order for a selection in a paragraph", async () => {
    const editor = await mount("Plain words");
    await select(editor, 1, 6);
    expect(visible()).toBe(true);
    expect(titles()).toEqual(FORMAT_TITLES);
  });

  it.each([
    ["an open collapsible section", [true, false], ["Copy Heading Link", "Collapse Section"]],
    ["a collapsed section", [true, true], ["Copy Heading Link", "Expand Section"]],
    ["a plain heading", null, ["Copy Heading Link", "Enable Section Collapse"]],
  ] as const)("adds the heading items in %s", async (_name, collapse, extra) => {
    const editor = await mount("## Plans\n\nText");
    await select(editor, 2, 5);
    if (collapse) {
      act(() => {
        setHeadingCollapsible(editor, collapse[0], collapse[1]);
      });
      await settle();
    }
    expect(titles()).toEqual([...FORMAT_TITLES, ...extra]);
  });

  it("makes a plain heading collapsible from the toolbar", async () => {
    const editor = await mount("## Plans\n\nText");
    await select(editor, 2, 5);
    act(() => {
      fireEvent.click(screen.getByTitle("Enable Section Collapse"));
    });
    await settle();
    expect(getCursorHeadingSection(editor)).toMatchObject({ isCollapsible: true, isCollapsed: false });
    expect(screen.getByTitle("Collapse Section")).toBeInTheDocument();
  });

  it("toggles bold on the selection and marks the button active", async () => {
    const editor = await mount("Plain words");
    await select(editor, 1, 6);
    act(() => {
      fireEvent.click(screen.getByTitle("Bold"));
    });
    await settle();
    expect(serializeMarkdown(editor.state.doc)).toBe("**Plain** words");
    expect(screen.getByTitle("Bold")).toHaveAttribute("aria-pressed", "true");
  });

  it("writes the heading's note link to the clipboard", async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const editor = await mount("## Plans ahead\n\nText", {
      internalNoteLinkHandlers: { getCurrentNoteLinkTarget: () => ({ noteId: "n1" }) },
    } as never);
    await select(editor, 2, 5);
    act(() => {
      fireEvent.click(screen.getByTitle("Copy Heading Link"));
    });
    expect(writeText).toHaveBeenCalledWith("/notes/n1#plans-ahead");
  });

  it.each([
    ["a caret without selection", "Words", (e: TiptapEditor) => TextSelection.create(e.state.doc, 2)],
    ["a selected code block", "```\ncode\n```", (e: TiptapEditor) => NodeSelection.create(e.state.doc, 0)],
    [
      "a selected image",
      "![x](https://example.com/a.png)",
      (e: TiptapEditor) => NodeSelection.create(e.state.doc, e.state.doc.child(0).type.name === "image" ? 0 : 1),
    ],
  ])("stays hidden for %s", async (_name, content, selection) => {
    const editor = await mount(content);
    await select(editor, 1, 2);
    act(() => {
      editor.view.dispatch(editor.state.tr.setSelection(selection(editor)));
    });
    await settle();
    expect(visible()).toBe(false);
  });

  it("is not rendered for a read-only editor", async () => {
    await mount("Words", { readOnly: true });
    expect(toolbar()).toBeNull();
  });
});
