export {
  ThemeContext,
  ThemeProvider,
  useTheme,
  THEME_SAVE_DELAY_MS,
  type ThemeContextValue,
  type ThemeProviderProps,
  type ThemeSettingsStore,
} from "./theme-provider";
export { normalizeTheme, resolveTheme, applyTheme, THEME_STORAGE_KEY, type Theme, type ResolvedTheme } from "./theme";
