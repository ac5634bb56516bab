import { act, fireEvent, render, screen } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { TextSelection } from "@tiptap/pm/state";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Editor, type EditorHandle } from "../editor";
import { serializeMarkdown } from "../format";
import { getCursorHeadingSection, setHeadingCollapsible } from "../heading-sections";
import { editorOf, installRangeLayout, settle } from "./test-dom";

installRangeLayout();
window.scrollBy = () => undefined;

async function mount(content: string, readOnly = false) {
  const handle = createRef<EditorHandle>();
  render(<Editor ref={handle} note={{ id: "n1", title: "T", content }} readOnly={readOnly} />);
  await settle();
  return { editor: editorOf(), handle };
}

const bar = () => screen.queryByTestId("pennova-find-replace-bar");
const status = () => screen.queryByRole("status")?.textContent ?? null;
const findField = () => screen.getByPlaceholderText("Find...");
const markdown = (editor: TiptapEditor) => serializeMarkdown(editor.state.doc);
const currentMatchText = () => document.querySelector(".pennova-find-match-current")?.textContent ?? null;

async function search(query: string) {
  act(() => {
    fireEvent.change(findField(), { target: { value: query } });
  });
  await settle();
}

async function click(label: string) {
  act(() => {
    fireEvent.click(screen.getByRole("button", { name: label }));
  });
  await settle();
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("find and replace in the editor", { timeout: 20000 }, () => {
  it("opens with Ctrl+F, focuses the field, and closes with Escape", async () => {
    await mount("Alpha beta");
    act(() => {
      fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    });
    await settle();
    expect(bar()).not.toBeNull();
    expect(document.activeElement).toBe(findField());
    expect(screen.queryByPlaceholderText("Replace with...")).toBeNull();
    act(() => {
      fireEvent.keyDown(window, { key: "Escape" });
    });
    expect(bar()).toBeNull();
    act(() => {
      fireEvent.keyDown(window, { key: "F", ctrlKey: true, shiftKey: true });
    });
    await settle();
    expect(screen.getByPlaceholderText("Replace with...")).toBeInTheDocument();
  });

  it("binds no keys for a read-only editor", async () => {
    await mount("Alpha", true);
    act(() => {
      fireEvent.keyDown(window, { key: "f", ctrlKey: true });
    });
    expect(bar()).toBeNull();
  });

  it("searches the selected text and keeps an earlier query on the next opening", async () => {
    const { editor, handle } = await mount("Alpha beta gamma beta");
    act(() => {
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 7, 11)));
      handle.current!.openFind();
    });
    await settle();
    expect(findField()).toHaveValue("beta");
    expect(status()).toBe("1 of 2");
    act(() => {
      handle.current!.closeFindReplace();
    });
    act(() => {
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 1, 6)));
      handle.current!.openFind();
    });
    await settle();
    expect(findField()).toHaveValue("beta");
  });

  it.each([
    ["spaces only", "   ", "No results"],
    ["no match", "zeta", "No results"],
    ["empty", "", null],
  ])("shows the status for a query of %s", async (_name, query, expected) => {
    const { handle } = await mount("Alpha");
    act(() => handle.current!.openFind());
    await settle();
    await search(query);
    expect(status()).toBe(expected);
  });

  it("wraps from the last match to the first and back", async () => {
    const { handle } = await mount("one two one three one");
    act(() => handle.current!.openFind());
    await settle();
    await search("one");
    expect(status()).toBe("1 of 3");
    await click("Next match");
    await click("Next match");
    expect(status()).toBe("3 of 3");
    await click("Next match");
    expect(status()).toBe("1 of 3");
    await click("Previous match");
    expect(status()).toBe("3 of 3");
    expect(currentMatchText()).toBe("one");
    expect(document.querySelectorAll(".pennova-find-match")).toHaveLength(3);
  });

  it("switches match case with its button", async () => {
    const { handle } = await mount("Plan plan");
    act(() => handle.current!.openFind());
    await settle();
    await search("plan");
    expect(status()).toBe("1 of 2");
    await click("Enable match case");
    expect(status()).toBe("1 of 1");
    expect(screen.getByRole("button", { name: "Disable match case" })).toHaveAttribute("aria-pressed", "true");
  });

  it("replaces the second of three matches and makes the next remaining one current", async () => {
    const { editor, handle } = await mount("cat1 cat2 cat3");
    act(() => handle.current!.openReplace());
    await settle();
    await search("cat");
    await click("Next match");
    act(() => {
      fireEvent.change(screen.getByPlaceholderText("Replace with..."), { target: { value: "dog" } });
    });
    await click("Replace");
    expect(markdown(editor)).toBe("cat1 dog2 cat3");
    expect(status()).toBe("2 of 2");
    const current = document.querySelector(".pennova-find-match-current");
    expect(current?.textContent).toBe("cat");
    expect(current?.parentElement?.textContent).toBe("cat1 dog2 cat3");
  });

  it("replaces every match with nothing in one undo step", async () => {
    const { editor, handle } = await mount("x-a x-b x-c");
    act(() => handle.current!.openReplace());
    await settle();
    await search("x-");
    await click("Replace all");
    expect(markdown(editor)).toBe("a b c");
    expect(status()).toBe("No results");
    act(() => {
      editor.commands.undo();
    });
    expect(markdown(editor)).toBe("x-a x-b x-c");
  });

  it("inserts a line break of the replacement as a hard break", async () => {
    const { editor, handle } = await mount("Name: here");
    act(() => handle.current!.openReplace());
    await settle();
    await search("here");
    act(() => {
      fireEvent.change(screen.getByPlaceholderText("Replace with..."), { target: { value: "first\nsecond" } });
    });
    await click("Replace");
    expect(editor.state.doc.child(0).childCount).toBe(3);
    expect(editor.state.doc.child(0).child(1).type.name).toBe("hardBreak");
  });

  it("follows typing in the document while open", async () => {
    const { editor, handle } = await mount("word");
    act(() => handle.current!.openFind());
    await settle();
    await search("word");
    expect(status()).toBe("1 of 1");
    act(() => {
      editor.view.dispatch(editor.state.tr.insertText(" word", editor.state.doc.content.size - 1));
    });
    await settle();
    expect(status()).toBe("1 of 2");
    expect(document.querySelectorAll(".pennova-find-match")).toHaveLength(2);
  });

  it.each([
    ["closes with an empty query", "", false],
    ["stays open with a query", "word", true],
  ])("on a press into the document %s", async (_name, query, staysOpen) => {
    const { editor, handle } = await mount("word");
    act(() => handle.current!.openFind());
    await settle();
    await search(query);
    act(() => {
      fireEvent.pointerDown(editor.view.dom);
    });
    await settle();
    expect(bar() !== null).toBe(staysOpen);
  });

  it("never replaces text hidden in a collapsed section, and opens the section when going to a match in it", async () => {
    const { editor, handle } = await mount("# Open\n\nkey one\n\n# Closed\n\nkey two");
    act(() => {
      const heading = editor.state.doc.child(2);
      let pos = 0;
      editor.state.doc.forEach((node, offset) => {
        if (node === heading) pos = offset;
      });
      editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, pos + 2)));
      setHeadingCollapsible(editor, true, true);
    });
    await settle();
    act(() => handle.current!.openReplace());
    await settle();
    await search("key");
    act(() => {
      fireEvent.change(screen.getByPlaceholderText("Replace with..."), { target: { value: "lock" } });
    });
    await click("Replace all");
    expect(markdown(editor)).toBe("# Open\n\nlock one\n\n# Closed\n\nkey two");
    await click("Next match");
    expect(getCursorHeadingSection(editor)).toMatchObject({ isCollapsed: false });
  });
});
