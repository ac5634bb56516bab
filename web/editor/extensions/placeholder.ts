// The placeholder: shown in the empty top-level block that holds the caret while the
// editor is editable. Only that block is looked at, so a long note costs nothing extra
// per keystroke.
import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";

export const NotePlaceholder = Extension.create<{ placeholder: string }>({
  name: "placeholder",
  addOptions() {
    return { placeholder: "" };
  },
  addProseMirrorPlugins() {
    const { editor } = this;
    const text = () => this.options.placeholder;
    return [
      new Plugin({
        key: new PluginKey("placeholder"),
        props: {
          decorations: (state) => {
            if (!editor.isEditable) return null;
            const { $from, empty } = state.selection;
            if (!empty || $from.depth !== 1) return null;
            const block = $from.parent;
            if (!block.isTextblock || block.content.size !== 0) return null;
            const start = $from.before();
            return DecorationSet.create(state.doc, [
              Decoration.node(start, start + block.nodeSize, { class: "is-empty", "data-placeholder": text() }),
            ]);
          },
        },
      }),
    ];
  },
});
