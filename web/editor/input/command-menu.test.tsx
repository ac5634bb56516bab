import { act, fireEvent, render, screen } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Editor } from "../editor";
import { serializeMarkdown } from "../format";
import { getCursorHeadingSection } from "../heading-sections";
import { editorOf, installRangeLayout, settle } from "./test-dom";

installRangeLayout();
window.scrollBy = () => undefined;

async function mount(content: string) {
  render(<Editor note={{ id: "n1", title: "T", content }} />);
  await settle();
  const editor = editorOf();
  act(() => {
    editor.commands.focus("end");
  });
  return editor;
}

/** Types like a keyboard: the key goes to the editor first, then the text when nothing took it. */
async function type(editor: TiptapEditor, text: string) {
  for (const key of text) {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    act(() => {
      editor.view.dom.dispatchEvent(event);
      if (!event.defaultPrevented) editor.view.dispatch(editor.state.tr.insertText(key));
    });
    await settle(20);
  }
}

async function press(editor: TiptapEditor, key: string) {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  act(() => {
    editor.view.dom.dispatchEvent(event);
  });
  await settle(20);
  return event.defaultPrevented;
}

const slashMenu = () => document.querySelector("[data-markdown-slash-menu='true']");
const blockMenu = () => document.querySelector("[data-markdown-context-menu='true']");
const label = (row: Element | null | undefined) => row?.querySelector("[data-command-label]")?.textContent;
const rows = (menu: Element | null) => Array.from(menu?.querySelectorAll("[role='option']") ?? []).map(label);
const activeRow = (menu: Element | null) => label(menu?.querySelector("[aria-selected='true']"));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("slash menu", { timeout: 20000 }, () => {
  it("opens on a slash at the start of an empty line with all fourteen commands, Heading 1 active", async () => {
    const editor = await mount("");
    await type(editor, "/");
    expect(rows(slashMenu())).toHaveLength(14);
    expect(activeRow(slashMenu())).toBe("Heading 1");
  });

  it.each([
    ["after a letter", "a/b"],
    ["after a word and a space then a space", "x /todo "],
  ])("opens nothing %s", async (_name, text) => {
    const editor = await mount("");
    await type(editor, text);
    expect(slashMenu()).toBeNull();
  });

  it.each([
    ["inline code", "Some `code` here", 8],
    ["a code block", "```\nabc\n```", 2],
  ])("opens nothing inside %s", async (_name, content, caret) => {
    const editor = await mount(content);
    act(() => {
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, caret)));
    });
    await type(editor, "/");
    expect(slashMenu()).toBeNull();
  });

  it("filters to Checkbox List for /todo and Enter makes a checklist item without the typed text", async () => {
    const editor = await mount("");
    await type(editor, "/todo");
    expect(rows(slashMenu())).toEqual(["Checkbox List"]);
    expect(await press(editor, "Enter")).toBe(true);
    expect(slashMenu()).toBeNull();
    expect(editor.state.doc.child(0).type.name).toBe("taskList");
    expect(editor.state.doc.textContent).toBe("");
  });

  it("moves the active command with the arrows, wrapping around", async () => {
    const editor = await mount("");
    await type(editor, "/");
    await press(editor, "ArrowUp");
    expect(activeRow(slashMenu())).toBe("Line Separator");
    await press(editor, "ArrowDown");
    await press(editor, "ArrowDown");
    expect(activeRow(slashMenu())).toBe("Heading 2");
  });

  it("closes when nothing matches, so Enter after 'see /tmp' starts a new line", async () => {
    const editor = await mount("");
    await type(editor, "see /tmp");
    expect(slashMenu()).toBeNull();
    expect(await press(editor, "Enter")).toBe(true);
    expect(editor.state.doc.childCount).toBe(2);
    expect(editor.state.doc.child(0).textContent).toBe("see /tmp");
  });

  it("turns an existing level-2 heading into a collapsible open section with /h2c", async () => {
    const editor = await mount("## Plans");
    act(() => {
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 6)));
    });
    await type(editor, " /h2c");
    expect(rows(slashMenu())).toEqual(["Collapsible Title"]);
    await press(editor, "Enter");
    const heading = editor.state.doc.child(0);
    expect(heading.type.name).toBe("heading");
    expect(heading.attrs.level).toBe(2);
    expect(heading.textContent).toBe("Plans ");
    expect(getCursorHeadingSection(editor)).toMatchObject({ isCollapsible: true, isCollapsed: false });
  });

  it("closes on Escape", async () => {
    const editor = await mount("");
    await type(editor, "/");
    act(() => {
      fireEvent.keyDown(document, { key: "Escape" });
    });
    expect(slashMenu()).toBeNull();
  });

  it("runs a clicked command on the typed range", async () => {
    const editor = await mount("Item");
    act(() => {
      editor.view.dispatch(editor.state.tr.insertText(" "));
    });
    await type(editor, "/quo");
    act(() => {
      fireEvent.click(screen.getByText("Blockquote"));
    });
    expect(serializeMarkdown(editor.state.doc)).toBe("> Item");
  });

  it("asks for the link editor in note mode and removes the typed command", async () => {
    const editor = await mount("");
    const requests: unknown[] = [];
    editor.view.dom.addEventListener("markdown-link-edit-requested", (event) => requests.push((event as CustomEvent).detail));
    await type(editor, "/wiki");
    await press(editor, "Enter");
    expect(editor.state.doc.textContent).toBe("");
    expect(requests).toEqual([expect.objectContaining({ defaultType: "note", range: { from: 1, to: 1 } })]);
  });
});

describe("block menu", { timeout: 20000 }, () => {
  function rightClick(target: Element) {
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 20, clientY: 40 });
    act(() => {
      target.dispatchEvent(event);
    });
    return event;
  }

  it("filters by the letters typed after a right-click and replaces them with the chosen block", async () => {
    const editor = await mount("Keep this");
    vi.spyOn(editor.view, "posAtCoords").mockReturnValue({ pos: 10, inside: -1, affinity: 1 });
    const event = rightClick(editor.view.dom.querySelector("p")!);
    await settle();
    expect(event.defaultPrevented).toBe(true);
    expect(rows(blockMenu())).toHaveLength(14);
    await type(editor, "quo");
    expect(rows(blockMenu())).toEqual(["Blockquote"]);
    await press(editor, "Enter");
    expect(serializeMarkdown(editor.state.doc)).toBe("> Keep this");
  });

  it.each([
    // A link's right-click belongs to the link's own menu, which takes the event.
    ["a link", "[site](https://example.com)", "a", true],
    ["an element with its own menu", "Text", "p", false],
  ])("leaves a right-click on %s to its own menu", async (_name, content, selector, taken) => {
    const editor = await mount(content);
    vi.spyOn(editor.view, "posAtCoords").mockReturnValue(null);
    const target = editor.view.dom.querySelector(selector)!;
    if (selector === "p") target.setAttribute("data-markdown-element-actions", "true");
    const event = rightClick(target);
    await settle();
    expect(event.defaultPrevented).toBe(taken);
    expect(blockMenu()).toBeNull();
  });

  it("closes when a space is typed after the right-click", async () => {
    const editor = await mount("Word");
    vi.spyOn(editor.view, "posAtCoords").mockReturnValue({ pos: 5, inside: -1, affinity: 1 });
    rightClick(editor.view.dom.querySelector("p")!);
    await settle();
    await type(editor, "a ");
    expect(blockMenu()).toBeNull();
  });
});
