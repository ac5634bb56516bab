// Checklist items: their view (checkbox button and content) and checking an item, which
// moves the checked items of its list after the unchecked ones.
import type { Editor } from "@tiptap/core";
import { Fragment, type Node as PMNode } from "@tiptap/pm/model";
import { TextSelection } from "@tiptap/pm/state";
import { NoteTaskItem } from "../format/schema";

/** Sets an item's checked state and re-sorts its list (unchecked first, each group in order). */
export function toggleTaskItemChecked(editor: Editor, getPos: () => number | undefined, checked: boolean): void {
  const pos = getPos();
  const { state } = editor;
  if (pos === undefined) return;
  const item = state.doc.nodeAt(pos);
  if (!item) return;
  const $pos = state.doc.resolve(pos);
  const list = $pos.parent;
  const index = $pos.index();
  const setOnly = () => editor.view.dispatch(state.tr.setNodeMarkup(pos, undefined, { ...item.attrs, checked }));
  if (list.type.name !== "taskList" || index < 0 || index >= list.childCount) return setOnly();
  const items: PMNode[] = [];
  list.forEach((child, _offset, i) =>
    items.push(i === index ? child.type.create({ ...child.attrs, checked }, child.content, child.marks) : child),
  );
  const toggled = items[index];
  const ordered = [...items.filter((child) => child.attrs.checked !== true), ...items.filter((child) => child.attrs.checked === true)];
  if (ordered.every((child, i) => child === items[i])) return setOnly();
  const listPos = $pos.before();
  const tr = state.tr.replaceWith(listPos, listPos + list.nodeSize, list.type.create(list.attrs, Fragment.fromArray(ordered)));
  let itemPos = listPos + 1;
  for (const child of ordered) {
    if (child === toggled) break;
    itemPos += child.nodeSize;
  }
  tr.setSelection(TextSelection.near(tr.doc.resolve(itemPos + 1)));
  editor.view.dispatch(tr);
}

export const TaskItemWithView = NoteTaskItem.extend({
  addNodeView() {
    return ({ node, getPos, editor }) => {
      let current = node;
      const li = document.createElement("li");
      li.className = "list-none zv-task-item";
      li.dataset.type = "taskItem";
      li.dataset.taskItemUi = "true";
      const button = document.createElement("button");
      button.type = "button";
      button.className = "zv-task-checkbox";
      button.contentEditable = "false";
      button.dataset.taskCheckbox = "true";
      button.setAttribute("role", "checkbox");
      const content = document.createElement("div");
      content.dataset.taskContent = "true";
      content.className = "zv-task-content";
      li.append(button, content);
      let flash: ReturnType<typeof setTimeout> | null = null;
      const render = () => {
        const checked = current.attrs.checked === true;
        li.dataset.checked = checked ? "true" : "false";
        button.setAttribute("aria-checked", checked ? "true" : "false");
        button.setAttribute("aria-label", checked ? "Mark task as incomplete" : "Mark task as complete");
      };
      render();
      button.addEventListener("mousedown", (event) => event.preventDefault());
      button.addEventListener("click", (event) => {
        event.preventDefault();
        if (!editor.isEditable) return;
        li.classList.add("zv-task-flash");
        if (flash) clearTimeout(flash);
        flash = setTimeout(() => li.classList.remove("zv-task-flash"), 140);
        toggleTaskItemChecked(editor, () => (typeof getPos === "function" ? getPos() : undefined), current.attrs.checked !== true);
        editor.view.focus();
      });
      return {
        dom: li,
        contentDOM: content,
        update: (updated) => {
          if (updated.type !== current.type) return false;
          current = updated;
          render();
          return true;
        },
        ignoreMutation: (mutation) => mutation.target === button || button.contains(mutation.target as Node),
        destroy: () => {
          if (flash) clearTimeout(flash);
        },
      };
    };
  },
});
