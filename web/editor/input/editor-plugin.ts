// Registers a ProseMirror plug-in on a mounted editor for as long as a component lives.
import type { Editor } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import type { EditorProps } from "@tiptap/pm/view";
import { useEffect, useRef } from "react";

export interface EditorPluginSpec {
  props: EditorProps;
}

/**
 * Adds a plug-in built from `spec` ahead of the editor's own ones (its key handlers see
 * keys before the editor's key bindings) and removes it on unmount. The spec is read
 * through a ref, so its handlers always see the component's latest values.
 */
export function useEditorPlugin(editor: Editor | null, name: string, spec: () => EditorPluginSpec): void {
  const specRef = useRef(spec);
  specRef.current = spec;
  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    const key = new PluginKey(name);
    const built = specRef.current();
    const plugin = new Plugin({ ...built, key });
    editor.registerPlugin(plugin, (added, plugins) => [added, ...plugins]);
    return () => {
      if (!editor.isDestroyed) editor.unregisterPlugin(key);
    };
  }, [editor, name]);
}
