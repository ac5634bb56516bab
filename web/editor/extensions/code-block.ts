// Code blocks highlighted by lowlight. The grammars load when a code block first needs
// them: the common set first (it covers the languages detection picks from), any other
// grammar on its own when a block names it. A block shows plain text
// until its grammar is there and is highlighted then. Detection of an unknown language is
// limited to the common languages and to blocks of moderate size, so a large block stays
// responsive while typing.
import CodeBlock from "@tiptap/extension-code-block";
import type { LanguageFn } from "highlight.js";
import { createLowlight } from "lowlight";
import { codeHighlightPlugin, type Highlighter } from "./code-highlight";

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

const base = createLowlight();

type Root = ReturnType<typeof base.highlight>;
type GrammarSet = Record<string, LanguageFn>;

const plain = (value: string): Root =>
  ({ type: "root", children: [{ type: "text", value }], data: { language: undefined, relevance: 0 } }) as Root;

// Every grammar of the highlighter in a file (and a chunk) of its own, named after its language.
const grammarFiles = import.meta.glob<LanguageFn>(["../../../node_modules/highlight.js/es/languages/*.js", "!**/*.js.js"], {
  import: "default",
});
const grammarLoaders = new Map(
  Object.entries(grammarFiles).map(([path, load]) => [path.slice(path.lastIndexOf("/") + 1, -".js".length), load]),
);

const listeners = new Set<() => void>();
let commonSet: Promise<void> | null = null;
const otherSets = new Map<string, Promise<void>>();

function registerSet(load: () => Promise<GrammarSet>, forget: () => void): Promise<void> {
  return load().then(
    (grammars) => {
      base.register(grammars);
      if (base.registered("bash")) base.registerAlias({ bash: ["curl"] });
      for (const listener of [...listeners]) listener();
    },
    (error: unknown) => {
      // The next code block that needs the grammars asks again.
      forget();
      console.error("Failed to load the code highlighting grammars.", error);
    },
  );
}

function loadCommon(): Promise<void> {
  commonSet ??= registerSet(
    () => import("./code-languages-common").then((module) => module.commonGrammars),
    () => (commonSet = null),
  );
  return commonSet;
}

/** Whether a grammar outside the common set is known by this name (an alias only once loaded). */
function hasGrammarFile(language: string): boolean {
  return grammarLoaders.has(language.toLowerCase());
}

function loadOther(language: string): Promise<void> {
  const name = language.toLowerCase();
  const load = grammarLoaders.get(name);
  if (!load) return Promise.resolve();
  let pending = otherSets.get(name);
  if (!pending) {
    pending = registerSet(
      () => load().then((grammar) => ({ [name]: grammar })),
      () => otherSets.delete(name),
    );
    otherSets.set(name, pending);
  }
  return pending;
}

/**
 * Loads what highlighting `language` needs (detection when null): the common set, then
 * the language's own grammar when the common set does not know the name. Resolves once loaded.
 */
export async function loadCodeLanguage(language: string | null): Promise<void> {
  await loadCommon();
  if (language && !base.registered(language)) await loadOther(language);
}

/** lowlight with grammars loaded on demand and capped detection (the plugin calls `request` for what it needs). */
export const noteLowlight = {
  highlight: (language: string, value: string) => base.highlight(language, value),
  highlightAuto: (value: string): Root => {
    if (value.length > AUTO_DETECT_MAX_CHARS) return plain(value);
    return base.highlightAuto(value, { subset: AUTO_DETECT_LANGUAGES });
  },
  listLanguages: () => base.listLanguages(),
  registered: (name: string) => base.registered(name),
  request: (language: string | null) => {
    const other = language !== null && commonSet !== null && !base.registered(language) && hasGrammarFile(language);
    if (commonSet === null || (other && !otherSets.has(language.toLowerCase()))) void loadCodeLanguage(language);
  },
  onLoaded: (listener: () => void) => {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
} satisfies Highlighter & { listLanguages(): string[] };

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
