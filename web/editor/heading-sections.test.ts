import { Editor } from "@tiptap/core";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { buildEditorExtensions } from "./extensions";
import { completedToggleLabel, findTaskLists, taskListVisibilityKey } from "./extensions/task-list-visibility";
import { codeHighlightKey } from "./extensions/code-highlight";
import { toggleTaskItemChecked } from "./extensions/task-items";
import { AUTO_DETECT_MAX_CHARS, loadCodeLanguage, noteLowlight } from "./extensions/code-block";
import { parseMarkdown } from "./format";
import {
  buildTableOfContentsEntries,
  computeHeadingSections,
  extractMarkdownHeadings,
  headingCollapseKey,
  setCollapseStateMap,
} from "./heading-sections";

const editors: Editor[] = [];
afterEach(() => editors.splice(0).forEach((editor) => editor.destroy()));

function editorWith(markdown: string, onMap = vi.fn(), element?: HTMLElement) {
  const editor = new Editor({
    ...(element ? { element } : {}),
    extensions: buildEditorExtensions({
      isApplyingContent: () => false,
      getOptions: () => ({ onCollapsedSectionStateMapChange: onMap }),
      onCollapsedSectionStateMapChange: onMap,
    }),
  });
  editor.commands.setContent(parseMarkdown(markdown, editor.schema).toJSON());
  editors.push(editor);
  return editor;
}

describe("heading sections", () => {
  it.each([
    ["# A\n\n## B\n\ntext\n\n## B", ["l1:a:1", "l2:a/b:1", "l2:a/b:2"]],
    ["## **A few more things**", ["l2:/a-few-more-things:1"]],
    ["# A\n\n### C", ["l1:a:1", "l3:a//c:1"]],
    ["# Café", ["l1:caf:1"]],
    ["> # quoted\n\n# Top", ["l1:top:1"]],
  ])("keys the sections of %j", (markdown, keys) => {
    expect(computeHeadingSections(parseMarkdown(markdown)).map((section) => section.key)).toEqual(keys);
  });

  it("ends a level-2 section at the next heading of level 1 or 2", () => {
    const [, second] = computeHeadingSections(parseMarkdown("# A\n\n## B\n\none\n\n### C\n\ntwo\n\n## D"));
    expect(second.contentNodes.map((entry) => entry.node.textContent)).toEqual(["one", "C", "two"]);
  });

  it("keeps a collapsed heading collapsed while its title is edited, and reports the new key", async () => {
    const onMap = vi.fn();
    const editor = editorWith("# Intro\n\nbody", onMap);
    setCollapseStateMap(editor, {});
    editor.view.dispatch(
      editor.state.tr.setMeta(headingCollapseKey, { type: "set-heading-collapsible", headingPos: 0, collapsible: true, collapsed: true }),
    );
    editor.commands.insertContentAt(6, "s");
    await Promise.resolve();
    expect(headingCollapseKey.getState(editor.state)!.collapsedSectionStateMap).toEqual({ "l1:intros:1": true });
    expect(onMap).toHaveBeenLastCalledWith({ "l1:intros:1": true });
    expect(editor.view.dom.querySelector(".zv-collapsed-section-content")).not.toBeNull();
  });

  it("gives table of contents entries Unicode ids, headings in notices included", () => {
    const entries = buildTableOfContentsEntries(parseMarkdown("# Привет\n\n> [!notice]\n> ## Café\n\n# Привет"));
    expect(entries.map((entry) => [entry.id, entry.level])).toEqual([
      ["привет", 1],
      ["cafe", 2],
      ["привет-2", 1],
    ]);
  });

  it("extracts markdown headings with inline code", () => {
    expect(extractMarkdownHeadings("## a `b` c\n\n- # nested")).toEqual([
      { depth: 2, text: "a b c", id: "a-b-c" },
      { depth: 1, text: "nested", id: "nested" },
    ]);
  });
});

describe("checklists", () => {
  const order = (editor: Editor) =>
    findTaskLists(editor.state.doc).length
      ? editor.state.doc.firstChild!.content.content.map((item) => `${item.attrs.checked ? "x" : "_"}${item.textContent}`)
      : [];
  const itemPos = (editor: Editor, index: number) => {
    let pos = 1;
    for (let i = 0; i < index; i++) pos += editor.state.doc.firstChild!.child(i).nodeSize;
    return pos;
  };

  it.each([
    ["- [ ] a\n\n- [ ] b\n\n- [ ] c", 0, true, ["_b", "_c", "xa"]],
    ["- [ ] a\n\n- [ ] b\n\n- [x] c\n\n- [x] d", 3, false, ["_a", "_b", "_d", "xc"]],
    ["- [ ] a\n\n- [x] b", 0, true, ["xa", "xb"]],
  ])("re-sorts %j when item %i becomes %s", (markdown, index, checked, expected) => {
    const editor = editorWith(markdown);
    toggleTaskItemChecked(editor, () => itemPos(editor, index), checked);
    expect(order(editor)).toEqual(expected);
  });

  it("keeps each list's toggle and hidden items in place while text before the lists changes", () => {
    const host = document.createElement("div");
    document.body.append(host);
    const editor = editorWith("intro\n\n- [ ] a\n\n- [x] b\n\nmiddle\n\n- [x] c", vi.fn(), host);
    editor.view.dispatch(editor.state.tr.insertText("longer ", 1));
    editor.view.dispatch(editor.state.tr.insertText("more ", editor.state.doc.child(0).nodeSize + editor.state.doc.child(1).nodeSize + 1));
    const state = taskListVisibilityKey.getState(editor.state)!;
    expect(state.lists.map(({ pos, size, completed }) => ({ pos, size, completed }))).toEqual(
      findTaskLists(editor.state.doc).map(({ pos, size, completed }) => ({ pos, size, completed })),
    );
    const toggles = () => Array.from(host.querySelectorAll<HTMLButtonElement>(".zv-task-list-completed-toggle"));
    expect(toggles().map((button) => button.textContent)).toEqual(["Show 1 completed item", "Show 1 completed item"]);
    toggles()[1].click();
    expect(toggles().map((button) => button.textContent)).toEqual(["Show 1 completed item", "Hide 1 completed item"]);
    expect(host.querySelectorAll(".zv-task-list-hide-completed")).toHaveLength(1);
    host.remove();
  });

  it("labels the completed-items toggle", () => {
    expect(completedToggleLabel(false, 1)).toBe("Show 1 completed item");
    expect(completedToggleLabel(true, 3)).toBe("Hide 3 completed items");
  });
});

describe("code grammars on demand", () => {
  it("shows code blocks as plain text until their grammars arrive, then highlights them", async () => {
    expect(noteLowlight.registered("python")).toBe(false);
    expect(noteLowlight.registered("scheme")).toBe(false);
    const editor = editorWith("```python\ndef f():\n    return 'x'\n```\n\n```scheme\n(define x 1)\n```");
    const blockClasses = () => {
      const decorations = codeHighlightKey.getState(editor.state)!.find();
      const second = editor.state.doc.child(0).nodeSize;
      return [decorations.filter((entry) => entry.from < second).length, decorations.filter((entry) => entry.from > second).length];
    };
    expect(blockClasses()).toEqual([0, 0]);
    // The common set brings python; scheme, outside it, arrives on its own afterwards.
    await vi.waitFor(
      () => {
        const [python, scheme] = blockClasses();
        expect(python).toBeGreaterThan(0);
        expect(scheme).toBeGreaterThan(0);
      },
      { timeout: 20_000 },
    ); // the first import of the grammars is slow under the test transform
    expect(editor.getText()).toContain("(define x 1)");
  });
});

describe("code highlighting", () => {
  beforeAll(() => loadCodeLanguage(null));

  const classes = (editor: Editor) =>
    codeHighlightKey
      .getState(editor.state)!
      .find()
      .map((decoration) => [
        decoration.from,
        decoration.to,
        (decoration as unknown as { type: { attrs: { class: string } } }).type.attrs.class,
      ]);

  it("highlights again only the code blocks an edit wrote into, as a fresh editor would", () => {
    const editor = editorWith("text\n\n```ts\nconst a = 1;\n```\n\n```python\ndef f():\n    return 'x'\n```");
    const highlight = vi.spyOn(noteLowlight, "highlight");
    const auto = vi.spyOn(noteLowlight, "highlightAuto");
    editor.view.dispatch(editor.state.tr.insertText("more ", 1));
    expect(highlight).not.toHaveBeenCalled();
    const [, first, second] = editor.state.doc.content.content.map((_node, index) => {
      let pos = 0;
      for (let i = 0; i < index; i++) pos += editor.state.doc.child(i).nodeSize;
      return pos;
    });
    editor.view.dispatch(editor.state.tr.insertText("let b = 'two';\n", second + 1));
    expect(highlight.mock.calls.map(([language]) => language)).toEqual(["python"]);
    editor.view.dispatch(editor.state.tr.setNodeAttribute(first, "language", null));
    expect(auto).toHaveBeenCalledTimes(1);
    highlight.mockRestore();
    auto.mockRestore();
    const fresh = editorWith("");
    fresh.commands.setContent(editor.getJSON());
    expect(classes(editor)).toEqual(classes(fresh));
    expect(classes(editor).length).toBeGreaterThan(3);
  });

  it("highlights curl as shell and caps detection for large blocks", () => {
    expect(noteLowlight.highlight("curl", "echo $HOME").children).toEqual(noteLowlight.highlight("bash", "echo $HOME").children);
    const large = "x = 1\n".repeat(AUTO_DETECT_MAX_CHARS);
    expect(noteLowlight.highlightAuto(large).children).toEqual([{ type: "text", value: large }]);
    expect(noteLowlight.highlightAuto("def f():\n    return 1").data?.language).toBeTruthy();
  });
});
