// Code blocks highlighted by lowlight with its full grammar set. Detection of an unknown
// language is limited to a set of common languages and to blocks of moderate size, so
// a large block stays responsive while typing.
import CodeBlock from "@tiptap/extension-code-block";
import { all, createLowlight } from "lowlight";
import { codeHighlightPlugin } from "./code-highlight";

export const AUTO_DETECT_MAX_CHARS = 4000;
export const AUTO_DETECT_LANGUAGES = [
  "bash",
  "c",
  "cpp",
  "csharp",
  "css",
  "go",
  "java",
  "javascript",
  "json",
  "kotlin",
  "markdown",
  "php",
  "python",
  "ruby",
  "rust",
  "sql",
  "swift",
  "typescript",
  "xml",
  "yaml",
];

const base = createLowlight(all);
base.registerAlias({ bash: ["curl"] });

type Root = ReturnType<typeof base.highlight>;

/** lowlight with capped detection (the code block extension calls highlightAuto for unknown languages). */
export const noteLowlight = {
  ...base,
  highlight: (language: string, value: string) => base.highlight(language, value),
  highlightAuto: (value: string): Root => {
    if (value.length > AUTO_DETECT_MAX_CHARS) {
      return { type: "root", children: [{ type: "text", value }], data: { language: undefined, relevance: 0 } } as Root;
    }
    return base.highlightAuto(value, { subset: AUTO_DETECT_LANGUAGES });
  },
  listLanguages: () => base.listLanguages(),
  registered: (name: string) => base.registered(name),
};

export const NoteCodeBlock = CodeBlock.extend({
  addProseMirrorPlugins() {
    return [...(this.parent?.() ?? []), codeHighlightPlugin(this.name, noteLowlight, this.options.defaultLanguage ?? null)];
  },
}).configure({
  languageClassPrefix: "language-",
  exitOnTripleEnter: true,
  exitOnArrowDown: true,
  defaultLanguage: null,
  enableTabIndentation: false,
});
