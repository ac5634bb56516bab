export type Theme = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const THEME_STORAGE_KEY = "ui-theme";
export const THEMES: readonly Theme[] = ["light", "dark", "system"];
const DARK_QUERY = "(prefers-color-scheme: dark)";

// Any text that is not one of the three choices counts as following the system.
export function normalizeTheme(value: unknown): Theme {
  return THEMES.includes(value as Theme) ? (value as Theme) : "system";
}

export function systemPrefersDark(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

export function resolveTheme(theme: Theme, prefersDark: boolean = systemPrefersDark()): ResolvedTheme {
  if (theme === "system") return prefersDark ? "dark" : "light";
  return theme;
}

export function watchSystemAppearance(onChange: () => void): () => void {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

export function readStoredTheme(storageKey: string): string | null {
  try {
    return window.localStorage.getItem(storageKey);
  } catch {
    return null;
  }
}

export function writeStoredTheme(storageKey: string, theme: Theme): void {
  try {
    window.localStorage.setItem(storageKey, theme);
  } catch {
    // Without storage the choice lives for this page only.
  }
}

export const CODE_THEME_LINK_ID = "code-theme-link";
export const CODE_THEME_SHEETS: Record<ResolvedTheme, string> = {
  light: "/code-theme-light.css",
  dark: "/code-theme-dark.css",
};
// Where the syntax highlighter package keeps its own copies of these sheets.
const HIGHLIGHTER_SHEETS_PATH = "highlight.js/styles/";

export function swapCodeThemeSheet(resolved: ResolvedTheme, doc: Document = document): void {
  for (const link of Array.from(doc.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]'))) {
    if (link.id === CODE_THEME_LINK_ID || (link.getAttribute("href") ?? "").includes(HIGHLIGHTER_SHEETS_PATH)) link.remove();
  }
  const sheet = CODE_THEME_SHEETS[resolved];
  const link = doc.createElement("link");
  link.id = CODE_THEME_LINK_ID;
  link.rel = "stylesheet";
  link.href = `${sheet}${sheet.includes("?") ? "&" : "?"}mode=${resolved}`;
  doc.head.appendChild(link);
}

// Puts the resolved theme on the root element: its class, the colour scheme of
// the web view's own controls and scroll bars, and the code colours.
export function applyTheme(resolved: ResolvedTheme, doc: Document = document): void {
  const root = doc.documentElement;
  root.classList.remove("light", "dark");
  root.classList.add(resolved);
  root.style.colorScheme = resolved;
  swapCodeThemeSheet(resolved, doc);
}
