import { act, fireEvent, render, screen } from "@testing-library/react";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRef } from "react";
import { Editor, type EditorHandle, type EditorNote } from "./editor";
import { CHANGE_REPORT_MAX_WAIT_MS } from "./use-note-editor";
import { EditorFormattingActionProvider, useEditorFormattingAction, useRegisterOpenFindHandler } from "./formatting-actions";

const note = (id: string, content: string, title = "T"): EditorNote => ({ id, title, content, metadata: {} });

// TipTap keeps its editor on the editable element.
function editorOf(): TiptapEditor {
  return (screen.getByTestId("pennova-editor-content") as unknown as { editor: TiptapEditor }).editor;
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function mount(props: Parameters<typeof Editor>[0]) {
  const onChange = vi.fn();
  const utils = render(<Editor onChange={onChange} {...props} />);
  await settle(20);
  return {
    ...utils,
    onChange,
    rerenderWith: (next: Parameters<typeof Editor>[0]) => utils.rerender(<Editor onChange={onChange} {...next} />),
  };
}

describe("Editor", () => {
  it("loads the note and reports typed text 250 ms after the last change, with its note id", async () => {
    const { onChange } = await mount({ note: note("n1", "Hello") });
    const editor = editorOf();
    expect(editor.getText()).toContain("Hello");
    const typedAt = Date.now();
    act(() => {
      editor.commands.insertContentAt(editor.state.doc.content.size - 1, " world");
    });
    await settle(200);
    expect(onChange).not.toHaveBeenCalled();
    await settle(100);
    // The report says when the edit was made, so the owner can time its save from the keystroke.
    expect(onChange).toHaveBeenCalledWith("Hello world", "n1", typedAt, "Hello");
  });

  it("while typing goes on, reports the text at least every 750 ms, each report with all typed so far", async () => {
    const { onChange } = await mount({ note: note("n1", "Go") });
    const editor = editorOf();
    const start = Date.now();
    const reportedAt: number[] = [];
    onChange.mockImplementation(() => reportedAt.push(Date.now() - start));
    // A key every 100 ms for 3 s: never the 250 ms pause the report waits for.
    for (let key = 0; key < 30; key += 1) {
      act(() => {
        editor.commands.insertContentAt(editor.state.doc.content.size - 1, "x");
      });
      await settle(100);
    }
    expect(reportedAt.length).toBeGreaterThanOrEqual(3);
    const gaps = reportedAt.map((at, i) => at - (i === 0 ? 0 : reportedAt[i - 1]));
    expect(Math.max(...gaps)).toBeLessThanOrEqual(CHANGE_REPORT_MAX_WAIT_MS + 100);
    const texts = onChange.mock.calls.map(([markdown]) => String(markdown).length);
    expect(texts).toEqual([...texts].sort((a, b) => a - b));
    await settle(300);
    expect(onChange).toHaveBeenLastCalledWith(`Go${"x".repeat(30)}`, "n1", expect.any(Number), expect.stringMatching(/^Gox*$/));
  });

  it("delivers a pending report for the old note when another note is shown", async () => {
    const { onChange, rerenderWith } = await mount({ note: note("n1", "One") });
    const editor = editorOf();
    act(() => {
      editor.commands.insertContentAt(4, "!");
    });
    await settle(50);
    rerenderWith({ note: note("n2", "Two") });
    await settle(20);
    expect(onChange).toHaveBeenCalledWith("One!", "n1", expect.any(Number), "One");
    expect(onChange.mock.calls.map(([, noteId]) => noteId)).not.toContain("n2");
    expect(editorOf().getText()).toContain("Two");
  });

  it("hands a waiting report over at once through its handle, and only once", async () => {
    const handle = createRef<EditorHandle>();
    const { onChange } = await mount({ note: note("n1", "One"), ref: handle });
    act(() => {
      editorOf().commands.insertContentAt(4, "?");
    });
    handle.current!.flushPendingChange();
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange).toHaveBeenCalledWith("One?", "n1", expect.any(Number), "One");
    await settle(400);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it("shows another note in the same turn as the switch, without waiting for a frame", async () => {
    const { rerenderWith } = await mount({ note: note("n1", "One") });
    act(() => rerenderWith({ note: note("n2", "Two") }));
    expect(editorOf().getText()).toContain("Two");
  });

  it.each([
    ["unchanged", "# A\n\nfirst text", "first text"],
    ["changed meanwhile", "# A\n\nchanged elsewhere", "changed elsewhere"],
  ])("going back to a note whose text is %s shows that text from its start", async (_case, again, shown) => {
    const { rerenderWith, onChange } = await mount({ note: note("a", "# A\n\nfirst text") });
    for (const next of [note("b", "Bee"), note("a", again)]) {
      act(() => rerenderWith({ note: next }));
      await settle(20);
    }
    const editor = editorOf();
    expect(editor.getText()).toContain(shown);
    expect(editor.getText()).not.toContain("Bee");
    expect(editor.state.selection.from).toBe(1);
    // Nothing was typed: nothing is reported, and undo has nothing of the earlier notes.
    expect(editor.can().undo()).toBe(false);
    await settle(400);
    expect(onChange).not.toHaveBeenCalled();
  });

  it("an edit made after going back to a note is reported with the note's text", async () => {
    const { rerenderWith, onChange } = await mount({ note: note("a", "Alpha") });
    for (const next of [note("b", "Beta"), note("a", "Alpha")]) {
      act(() => rerenderWith({ note: next }));
      await settle(20);
    }
    act(() => {
      editorOf().commands.insertContentAt(editorOf().state.doc.content.size - 1, "!");
    });
    await settle(300);
    expect(onChange).toHaveBeenLastCalledWith("Alpha!", "a", expect.any(Number), "Alpha");
  });

  it("loads an outside update of a text that does not write back to itself", async () => {
    // "__bold__" is written back as "**bold**": that alone is no local edit.
    const { onChange, rerenderWith } = await mount({ note: note("n1", "__bold__") });
    rerenderWith({ note: note("n1", "updated elsewhere") });
    await settle(20);
    expect(editorOf().getText()).toContain("updated elsewhere");
    expect(onChange).not.toHaveBeenCalled();
  });

  it.each([
    [
      "words added before the caret push it on",
      "Alpha beta\n\nGamma delta",
      "New first line\n\nAlpha beta\n\nGamma delta",
      "New first line\n\nAlpha be",
    ],
    ["words added after the caret leave it in place", "Alpha beta\n\nGamma delta", "Alpha beta\n\nGamma delta and more", "Alpha be"],
    ["words removed before the caret pull it back", "Intro\n\nAlpha beta", "Alpha beta", "Alpha be"],
  ])("the same note's text from outside keeps the caret among its words: %s", async (_, before, after, textBeforeCaret) => {
    const { rerenderWith } = await mount({ note: note("n1", before) });
    const editor = editorOf();
    // The caret goes inside "beta", after "be".
    let caret = -1;
    editor.state.doc.descendants((node, pos) => {
      const at = node.isText ? (node.text ?? "").indexOf("beta") : -1;
      if (at >= 0 && caret < 0) caret = pos + at + 2;
    });
    act(() => {
      editor.commands.setTextSelection(caret);
    });
    rerenderWith({ note: note("n1", after) });
    await settle(20);
    const { from } = editorOf().state.selection;
    expect(editorOf().state.doc.textBetween(0, from, "\n\n").trim()).toBe(textBeforeCaret);
  });

  // A blank just typed at a paragraph's end writes out as nothing (the format keeps no blank
  // there), so the text the editor reports does not show it; the next word goes after it.
  it.each([
    [
      "the last paragraph, while the first one changes",
      "Top line.\n\nBottom line.",
      1,
      "Top line. main1\n\nBottom line.",
      "Top line. main1\n\nBottom line. next",
    ],
    [
      "the first paragraph, while the last one changes",
      "Top line.\n\nBottom line.",
      0,
      "Top line.\n\nBottom line. second1",
      "Top line. next\n\nBottom line. second1",
    ],
    ["a paragraph that gains words at its start", "Alpha beta", 0, "New Alpha beta", "New Alpha beta next"],
  ])("a blank just typed at the end of %s stays when the same note's text arrives", async (_, before, paragraph, after, expected) => {
    const { onChange, rerenderWith } = await mount({ note: note("n1", before) });
    const editor = editorOf();
    let end = 0;
    editor.state.doc.forEach((node, offset, index) => {
      if (index === paragraph) end = offset + 1 + node.content.size;
    });
    act(() => {
      editor.commands.setTextSelection(end);
      editor.view.dispatch(editor.state.tr.insertText(" "));
    });
    rerenderWith({ note: note("n1", after) });
    await settle(20);
    act(() => {
      editorOf().view.dispatch(editorOf().state.tr.insertText("next"));
    });
    await settle(300);
    expect(editorOf().state.doc.textBetween(0, editorOf().state.doc.content.size, "\n\n")).toBe(expected);
    expect(onChange).toHaveBeenLastCalledWith(expected, "n1", expect.any(Number), after);
  });

  it("keeps local edits when the same note arrives from outside", async () => {
    const { rerenderWith } = await mount({ note: note("n1", "Mine") });
    act(() => {
      editorOf().commands.insertContentAt(5, " edit");
    });
    rerenderWith({ note: note("n1", "Theirs") });
    await settle(20);
    expect(editorOf().getText()).toContain("Mine edit");
  });

  it("keeps an upload in progress when the note arrives from outside", async () => {
    const { rerenderWith } = await mount({ note: note("n1", "Text") });
    act(() => {
      editorOf().commands.insertContentAt(editorOf().state.doc.content.size, {
        type: "fileAttachment",
        attrs: { id: "pending:1", status: "uploading", name: "a.png" },
      });
    });
    rerenderWith({ note: note("n1", "Text") });
    rerenderWith({ note: note("n1", "Other text") });
    await settle(20);
    let uploading = false;
    editorOf().state.doc.descendants((node) => {
      if (node.type.name === "fileAttachment") uploading = true;
    });
    expect(uploading).toBe(true);
  });

  it.each([
    ["focus leaves without an edit", false],
    ["an edit is undone", true],
  ])("a text the writer would store differently is reported as stored when %s", async (_case, edit) => {
    // The writer keeps a table's cells as paragraphs and the list marker as "-".
    const stored = "* one\n* two\n\n| a | b |\n| - | - |\n| 1 | 2 |";
    const handle = createRef<EditorHandle>();
    const { onChange } = await mount({ note: note("n1", stored), ref: handle });
    if (edit) {
      act(() => {
        editorOf().commands.insertContentAt(2, "x");
      });
      act(() => {
        editorOf().commands.undo();
      });
    }
    // Focus leaves the surface: an immediate report.
    fireEvent.focusOut(screen.getByTestId("pennova-editor-content"));
    handle.current!.flushPendingChange();
    await settle(400);
    expect(onChange).toHaveBeenCalled();
    for (const [markdown] of onChange.mock.calls) expect(markdown).toBe(stored);
  });

  it("reports nothing while read-only", async () => {
    const { onChange } = await mount({ note: note("n1", "Fixed"), readOnly: true });
    act(() => {
      editorOf().commands.insertContentAt(1, "x");
    });
    await settle(1000);
    act(() => {
      editorOf().commands.blur();
    });
    expect(onChange).not.toHaveBeenCalled();
  });

  it("commits the title on Enter once and not when unchanged", async () => {
    const onTitleCommit = vi.fn();
    await mount({ note: note("n1", "Body", "Old"), onTitleCommit });
    const input = screen.getByTestId("pennova-editor-title-input") as HTMLTextAreaElement;
    act(() => input.focus());
    act(() => {
      input.blur();
    });
    expect(onTitleCommit).not.toHaveBeenCalled();
    const { fireEvent } = await import("@testing-library/react");
    act(() => input.focus());
    fireEvent.change(input, { target: { value: "New" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onTitleCommit).toHaveBeenCalledTimes(1);
    expect(onTitleCommit).toHaveBeenCalledWith("New");
  });

  it("auto-formats the note through its handle, once, and reports the new text with the text it was made from", async () => {
    const ref = createRef<EditorHandle>();
    const { onChange } = await mount({ note: note("n1", "- a\n-\n- b\n\n```\n-\n```"), ref });
    let results: boolean[] = [];
    await act(async () => {
      results = await Promise.all([ref.current!.autoFormatNote(), ref.current!.autoFormatNote()]);
    });
    expect(results).toEqual([true, false]);
    expect(editorOf().state.doc.child(0).childCount).toBe(2);
    // Made from the text the editor loaded: the owner merges it with what its window holds since.
    expect(onChange).toHaveBeenCalledExactlyOnceWith("- a\n- b\n\n```\n-\n```", "n1", undefined, "- a\n-\n- b\n\n```\n-\n```");
    let again = true;
    await act(async () => {
      again = await ref.current!.autoFormatNote();
    });
    expect(again).toBe(false);
  });

  it.each([
    { case: "nothing else happens first", userFirst: false, caret: "title" },
    { case: "the user clicks into the text before the frame comes", userFirst: true, caret: "content" },
  ])("a new note's caret goes to its title once, unless $case", async ({ userFirst, caret }) => {
    const onAutoFocusHandled = vi.fn();
    render(
      <Editor
        note={note("n1", "", "Untitled")}
        autoFocus
        autoFocusTarget="title"
        onAutoFocusHandled={onAutoFocusHandled}
        onChange={vi.fn()}
      />,
    );
    if (userFirst) {
      await settle(1); // within the frame's wait
      const content = screen.getByTestId("pennova-editor-content");
      act(() => {
        fireEvent.pointerDown(content);
        content.focus();
      });
    }
    await settle(50);
    const title = screen.getByTestId("pennova-editor-title-input");
    const active = document.activeElement;
    expect(caret === "title" ? active === title : screen.getByTestId("pennova-editor-content").contains(active)).toBe(true);
    expect(onAutoFocusHandled).toHaveBeenCalledTimes(1);
  });

  it("renders the empty state without a note", () => {
    render(<Editor emptyState={<p>Nothing open</p>} />);
    expect(screen.getByText("Nothing open")).toBeInTheDocument();
  });
});

describe("editor formatting actions", () => {
  function Probe({ onValue }: { onValue: (value: ReturnType<typeof useEditorFormattingAction>) => void }) {
    onValue(useEditorFormattingAction());
    return null;
  }
  function View({ handler }: { handler: () => void }) {
    useRegisterOpenFindHandler(handler);
    return null;
  }

  it("runs a registered handler only while a view is mounted", () => {
    const handler = vi.fn();
    let value: ReturnType<typeof useEditorFormattingAction> | null = null;
    const { rerender } = render(
      <EditorFormattingActionProvider>
        <Probe onValue={(v) => (value = v)} />
        <View handler={handler} />
      </EditorFormattingActionProvider>,
    );
    expect(value!.canOpenFind).toBe(true);
    act(() => value!.runOpenFind());
    expect(handler).toHaveBeenCalledTimes(1);
    rerender(
      <EditorFormattingActionProvider>
        <Probe onValue={(v) => (value = v)} />
      </EditorFormattingActionProvider>,
    );
    expect(value!.canOpenFind).toBe(false);
  });

  it("fails outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe onValue={() => {}} />)).toThrow(
      "useEditorFormattingAction must be used within EditorFormattingActionProvider.",
    );
  });
});
