// Completed checklist items: hidden per list until the user shows them. The state is
// per editor and never stored.
import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import type { Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { changedRanges } from "./changed-ranges";

export interface TaskListRecord {
  index: number;
  pos: number;
  size: number;
  key: string;
  completed: number;
}

interface VisibilityState {
  lists: TaskListRecord[];
  shown: Map<string, boolean>;
  decorations: DecorationSet;
}

export const taskListVisibilityKey = new PluginKey<VisibilityState>("taskListCompletedVisibility");

export function findTaskLists(doc: PMNode): TaskListRecord[] {
  const lists: TaskListRecord[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === "taskList") {
      let completed = 0;
      node.forEach((item) => {
        if (item.attrs.checked === true) completed++;
      });
      lists.push({ index: lists.length, pos, size: node.nodeSize, key: `task-list-${lists.length}`, completed });
    }
    // Lists never sit inside text blocks: their content need not be walked.
    return !node.isTextblock;
  });
  return lists;
}

/**
 * The task lists after a change that wrote no task list: the old ones at their new
 * places, or null when the change reached a task list (or may have) and the lists must
 * be found again.
 */
function movedTaskLists(tr: Transaction, lists: TaskListRecord[]): TaskListRecord[] | null {
  const ranges = changedRanges(tr);
  if (!ranges) return null;
  const moved: TaskListRecord[] = [];
  for (const list of lists) {
    const start = tr.mapping.mapResult(list.pos, 1);
    const end = tr.mapping.mapResult(list.pos + list.size, -1);
    if (start.deleted || end.deleted || end.pos - start.pos !== list.size) return null;
    moved.push({ ...list, pos: start.pos });
  }
  for (const range of ranges) {
    let reached = false;
    tr.doc.nodesBetween(range.from, Math.min(range.to, tr.doc.content.size), (node) => {
      if (reached) return false;
      if (node.type.name === "taskList" || node.type.name === "taskItem") reached = true;
      return !reached && !node.isTextblock;
    });
    if (reached) return null;
  }
  return moved;
}

export function completedToggleLabel(shown: boolean, count: number): string {
  return `${shown ? "Hide " : "Show "}${count} completed ${count === 1 ? "item" : "items"}`;
}

export interface TaskListVisibilityOptions {
  hideCompletedChecklistItems: boolean;
}

export const TaskListCompletedVisibility = Extension.create<TaskListVisibilityOptions>({
  name: "taskListCompletedVisibility",
  addOptions() {
    return { hideCompletedChecklistItems: true };
  },
  addProseMirrorPlugins() {
    const extension = this;
    const isShown = (shown: Map<string, boolean>, key: string) => shown.get(key) ?? !extension.options.hideCompletedChecklistItems;
    const build = (doc: PMNode, lists: TaskListRecord[], shown: Map<string, boolean>) => {
      if (!extension.options.hideCompletedChecklistItems) return DecorationSet.empty;
      const decorations: Decoration[] = [];
      for (const list of lists) {
        if (list.completed === 0) continue;
        const visible = isShown(shown, list.key);
        if (!visible) decorations.push(Decoration.node(list.pos, list.pos + list.size, { class: "zv-task-list-hide-completed" }));
        decorations.push(
          Decoration.widget(
            list.pos + list.size,
            (view) => {
              const button = document.createElement("button");
              button.type = "button";
              button.className = "zv-task-list-completed-toggle";
              button.contentEditable = "false";
              const text = completedToggleLabel(visible, list.completed);
              button.setAttribute("aria-label", text);
              button.setAttribute("aria-expanded", visible ? "true" : "false");
              const label = document.createElement("span");
              label.className = "zv-task-list-completed-toggle-label";
              label.textContent = text;
              const chevron = document.createElement("span");
              chevron.className = "zv-task-list-completed-toggle-chevron";
              button.append(label, chevron);
              button.addEventListener("mousedown", (event) => event.preventDefault());
              button.addEventListener("click", () => {
                // Edits outside the lists move this widget without drawing it again: its list
                // is found by key where it is now.
                const current = taskListVisibilityKey.getState(view.state)?.lists.find((candidate) => candidate.key === list.key);
                view.dispatch(
                  view.state.tr.setMeta(taskListVisibilityKey, { type: "toggle-completed-items", listPos: current?.pos ?? list.pos }),
                );
              });
              return button;
            },
            { side: 1, key: `${list.key}-${visible ? "shown" : "hidden"}-${list.completed}` },
          ),
        );
      }
      return DecorationSet.create(doc, decorations);
    };
    return [
      new Plugin<VisibilityState>({
        key: taskListVisibilityKey,
        state: {
          init: (_config, state) => {
            const lists = findTaskLists(state.doc);
            const shown = new Map<string, boolean>();
            return { lists, shown, decorations: build(state.doc, lists, shown) };
          },
          apply: (tr, old, _oldState, newState) => {
            const meta = tr.getMeta(taskListVisibilityKey) as { type: string; listPos?: number } | undefined;
            if (!tr.docChanged && !meta) return old;
            if (tr.docChanged && !meta) {
              // Typing outside every checklist moves the lists and changes nothing else.
              const moved = movedTaskLists(tr, old.lists);
              if (moved) {
                return { lists: moved, shown: old.shown, decorations: old.decorations.map(tr.mapping, tr.doc) };
              }
            }
            let lists = old.lists;
            let shown = new Map(old.shown);
            if (tr.docChanged) {
              lists = findTaskLists(newState.doc);
              const moved = new Map<string, boolean>();
              for (const oldList of old.lists) {
                const value = old.shown.get(oldList.key);
                if (value === undefined) continue;
                const target =
                  lists.find((list) => list.pos === tr.mapping.map(oldList.pos)) ?? lists.find((list) => list.index === oldList.index);
                if (target && !moved.has(target.key)) moved.set(target.key, value);
              }
              shown = moved;
            }
            if (meta?.type === "toggle-completed-items") {
              const list = lists.find((candidate) => candidate.pos === meta.listPos);
              if (list) shown.set(list.key, !isShown(shown, list.key));
            } else if (meta?.type === "reset-completed-items") {
              shown = new Map();
            }
            return { lists, shown, decorations: build(newState.doc, lists, shown) };
          },
        },
        props: {
          decorations: (state) => taskListVisibilityKey.getState(state)?.decorations,
        },
      }),
    ];
  },
});
