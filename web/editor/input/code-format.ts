// Code formatting for notes and code blocks: prettier's standalone build, loaded on first
// use (its core and only the language plugins a call needs), plus a small formatter of our
// own for shell commands.
import type { Plugin } from "prettier";

export const codeBlockLanguages = [
  "plaintext",
  "javascript",
  "typescript",
  "tsx",
  "jsx",
  "json",
  "css",
  "scss",
  "html",
  "bash",
  "markdown",
  "python",
  "go",
  "rust",
  "sql",
  "yaml",
  "curl",
] as const;

export type FormatterMode = "babel" | "typescript" | "json-stringify" | "css" | "scss" | "html" | "markdown" | "yaml" | "shell";

const MODES: Record<string, FormatterMode> = {
  javascript: "babel",
  jsx: "babel",
  typescript: "typescript",
  ts: "typescript",
  tsx: "typescript",
  json: "json-stringify",
  css: "css",
  scss: "scss",
  html: "html",
  markdown: "markdown",
  yaml: "yaml",
  bash: "shell",
  curl: "shell",
};

/** The formatter mode of a code block's language, or null when such code is not formattable. */
export function formatterParserFor(language: string | null | undefined): FormatterMode | null {
  return MODES[language || "plaintext"] ?? null;
}

type PluginLoader = () => Promise<Plugin>;
const load =
  (importer: () => Promise<unknown>): PluginLoader =>
  async () => {
    const module = (await importer()) as { default?: Plugin } & Plugin;
    return module.default ?? module;
  };

const babel = load(() => import("prettier/plugins/babel"));
const estree = load(() => import("prettier/plugins/estree"));
const typescript = load(() => import("prettier/plugins/typescript"));
const postcss = load(() => import("prettier/plugins/postcss"));
const html = load(() => import("prettier/plugins/html"));
const markdown = load(() => import("prettier/plugins/markdown"));
const yaml = load(() => import("prettier/plugins/yaml"));

const PLUGINS: Record<Exclude<FormatterMode, "shell">, PluginLoader[]> = {
  babel: [babel, estree],
  "json-stringify": [babel, estree],
  typescript: [typescript, estree],
  css: [postcss],
  scss: [postcss],
  html: [html],
  markdown: [markdown],
  yaml: [yaml],
};

// Loaded modules stay for the life of the window; a failed load is retried next time.
const loaded = new Map<PluginLoader, Promise<Plugin>>();
function plugin(loader: PluginLoader): Promise<Plugin> {
  let pending = loaded.get(loader);
  if (!pending) {
    pending = loader();
    pending.catch(() => loaded.delete(loader));
    loaded.set(loader, pending);
  }
  return pending;
}

/** Formats text with prettier in the given mode, loading what it needs on first use. */
export async function runPrettier(
  text: string,
  mode: Exclude<FormatterMode, "shell">,
  options: Record<string, unknown> = {},
): Promise<string> {
  const [{ format }, ...plugins] = await Promise.all([import("prettier/standalone"), ...PLUGINS[mode].map(plugin)]);
  return format(text, { parser: mode, plugins, ...options });
}

const dropFinalLineFeed = (text: string) => (text.endsWith("\n") ? text.slice(0, -1) : text);

/** Formats a code block's code by its language; null when the language is not formattable. */
export async function formatCodeBlock(code: string, language: string | null | undefined): Promise<string | null> {
  const mode = formatterParserFor(language);
  if (mode === null) return null;
  if (mode === "shell") return formatShellCommand(code, language || "plaintext");
  return dropFinalLineFeed(await runPrettier(code, mode));
}

// Shell commands ---------------------------------------------------------------------------

const DATA_FLAGS = new Set(["--data", "--data-ascii", "--data-binary", "--data-raw", "--data-urlencode", "--json", "-d"]);
const VALUE_FLAGS = new Set([
  "-A",
  "--cookie",
  "--connect-timeout",
  "--data",
  "--data-ascii",
  "--data-binary",
  "--data-raw",
  "--data-urlencode",
  "--form",
  "--get",
  "--header",
  "--json",
  "--output",
  "--request",
  "--url",
  "--user",
  "--user-agent",
  "-b",
  "-d",
  "-F",
  "-H",
  "-o",
  "-u",
  "-X",
]);

/** Splits a command line into words, keeping quotes and escapes; null on an unclosed quote. */
function splitWords(line: string): string[] | null {
  const words: string[] = [];
  let word = "";
  let quote: string | null = null;
  for (let i = 0; i < line.length; i += 1) {
    const ch = line[i];
    if (ch === "\\" && i + 1 < line.length) {
      word += ch + line[i + 1];
      i += 1;
    } else if (quote) {
      word += ch;
      if (ch === quote) quote = null;
    } else if (ch === "'" || ch === '"') {
      quote = ch;
      word += ch;
    } else if (/\s/.test(ch)) {
      if (word) words.push(word);
      word = "";
    } else {
      word += ch;
    }
  }
  if (quote) return null;
  if (word) words.push(word);
  return words.filter((w) => w.trim() !== "" && w !== "\\");
}

function unquote(value: string): string {
  let text = value;
  if (/^\$'[\s\S]*'$/.test(value)) {
    const escapes: Record<string, string> = { "\\": "\\", "'": "'", n: "\n", r: "\r", t: "\t" };
    text = value.slice(2, -1).replace(/\\([\s\S])/g, (_m, ch: string) => escapes[ch] ?? ch);
  } else if (value.length >= 2 && value.startsWith("'") && value.endsWith("'")) {
    text = value.slice(1, -1);
  } else if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    text = value.slice(1, -1).replace(/\\(["\\$`])/g, "$1");
  }
  return text.trim();
}

/** A data flag's value: JSON bodies are laid out with two-space indentation in single quotes. */
function prepareBody(value: string): string {
  const text = unquote(value);
  if (!text || !/^[[{]/.test(text)) return value;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return value;
  }
  const json = JSON.stringify(parsed, null, 2).replace(/'/g, "'\\''");
  return `'${json}'`.replace(/\n/g, "\n  ");
}

/**
 * Formats shell code: a curl command (over continuation lines or not) is laid out with each
 * flag and its value on a line of its own; other shell code is returned unchanged.
 */
export function formatShellCommand(code: string, language: string): string {
  const unescaped = code.replace(/(^|\s)\\(?=\s|$)/g, "$1");
  const joined = unescaped
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .join(" ");
  if (!joined) return joined;
  const words = splitWords(joined);
  // Only curl commands are rewritten: joining other shell code would run separate commands
  // together, so it stays as written.
  if (!words || words.length === 0) return language === "curl" || /^curl(\s|$)/.test(joined) ? joined : code;
  const isCurl = language === "curl" || words[0] === "curl" || words.includes("--request") || words.includes("-X");
  if (!isCurl) return code;

  const lines: string[][] = [[words[0]]];
  const current = () => lines[lines.length - 1];
  for (let i = 1; i < words.length; i += 1) {
    const w = words[i];
    const eq = w.indexOf("=");
    if (eq > 0 && DATA_FLAGS.has(w.slice(0, eq))) {
      current().push(`${w.slice(0, eq)} ${prepareBody(w.slice(eq + 1))}`);
      lines.push([]);
      continue;
    }
    current().push(w);
    if (!w.includes("=") && VALUE_FLAGS.has(w) && i + 1 < words.length) {
      i += 1;
      current().push(DATA_FLAGS.has(w) ? prepareBody(words[i]) : words[i]);
    }
    if (w.startsWith("-") && w !== "-") lines.push([]);
  }
  const kept = lines.filter((line) => line.some((word) => word.trim() !== ""));
  if (kept.length === 1) return kept[0].join(" ");
  return kept.map((line, n) => (n === 0 ? "" : "  ") + line.join(" ") + (n < kept.length - 1 ? " \\" : "")).join("\n");
}
