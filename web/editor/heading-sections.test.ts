import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildEditorExtensions } from "./extensions";
import { completedToggleLabel, findTaskLists } from "./extensions/task-list-visibility";
import { toggleTaskItemChecked } from "./extensions/task-items";
import { AUTO_DETECT_MAX_CHARS, noteLowlight } from "./extensions/code-block";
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

function editorWith(markdown: string, onMap = vi.fn()) {
  const editor = new Editor({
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

  it("labels the completed-items toggle", () => {
    expect(completedToggleLabel(false, 1)).toBe("Show 1 completed item");
    expect(completedToggleLabel(true, 3)).toBe("Hide 3 completed items");
  });
});

describe("code highlighting", () => {
  it("highlights curl as shell and caps detection for large blocks", () => {
    expect(noteLowlight.highlight("curl", "echo $HOME").children).toEqual(noteLowlight.highlight("bash", "echo $HOME").children);
    const large = "x = 1\n".repeat(AUTO_DETECT_MAX_CHARS);
    expect(noteLowlight.highlightAuto(large).children).toEqual([{ type: "text", value: large }]);
    expect(noteLowlight.highlightAuto("def f():\n    return 1").data?.language).toBeTruthy();
  });
});
