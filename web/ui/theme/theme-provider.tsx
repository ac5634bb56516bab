import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { isDesktopShell } from "@/lib/bridge";
import {
  applyTheme,
  normalizeTheme,
  readStoredTheme,
  resolveTheme,
  THEME_STORAGE_KEY,
  watchSystemAppearance,
  writeStoredTheme,
  type Theme,
} from "./theme";

export const THEME_SAVE_DELAY_MS = 250;

export interface ThemeContextValue {
  theme: Theme;
  setTheme: (theme: Theme) => void;
}

export const ThemeContext = createContext<ThemeContextValue>({ theme: "system", setTheme: () => {} });

export function useTheme(): ThemeContextValue {
  return useContext(ThemeContext);
}

// What the theme needs of the device settings record: read it, and write only
// the theme, so that the other writers' keys (the vault's `noteLock` among
// them) are never put back to an older copy.
export interface ThemeSettingsStore {
  getLocal(): Promise<{ theme?: string | null }>;
  patchLocal(partial: { theme: Theme }): Promise<unknown>;
}

export interface ThemeProviderProps {
  children?: ReactNode;
  defaultTheme?: Theme;
  storageKey?: string;
  // Where the choice is kept in the desktop host; without one the theme lives
  // in local storage only.
  settingsStore?: ThemeSettingsStore;
}

function initialTheme(storageKey: string, defaultTheme: Theme): Theme {
  const stored = readStoredTheme(storageKey);
  return stored === null || stored === "" ? defaultTheme : normalizeTheme(stored);
}

export function ThemeProvider({ children, defaultTheme = "system", storageKey = THEME_STORAGE_KEY, settingsStore }: ThemeProviderProps) {
  const [theme, setCurrentTheme] = useState<Theme>(() => initialTheme(storageKey, defaultTheme));
  const inHost = useRef(isDesktopShell() && settingsStore !== undefined).current;
  const store = settingsStore;
  // Changes are saved only once the device record has been read.
  const loaded = useRef(!inHost);
  const latestTheme = useRef(theme);
  const lastSeenTheme = useRef(theme);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  latestTheme.current = theme;

  useLayoutEffect(() => {
    const apply = () => applyTheme(resolveTheme(theme));
    apply();
    return watchSystemAppearance(apply);
  }, [theme]);

  useEffect(() => {
    if (!inHost || !store) return;
    let mounted = true;
    store.getLocal().then(
      (record) => {
        if (!mounted) return;
        const adopted = normalizeTheme(record.theme);
        writeStoredTheme(storageKey, adopted);
        loaded.current = true;
        setCurrentTheme(adopted);
      },
      (error: unknown) => {
        console.warn("Could not read the stored theme", error);
        if (mounted) loaded.current = true;
      },
    );
    return () => {
      mounted = false;
    };
  }, [inHost, store, storageKey]);

  useEffect(() => {
    if (lastSeenTheme.current === theme) return;
    lastSeenTheme.current = theme;
    if (!inHost || !store || !loaded.current) return;
    clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(() => {
      store.patchLocal({ theme: latestTheme.current }).catch((error: unknown) => {
        console.warn("Could not save the theme", error);
      });
    }, THEME_SAVE_DELAY_MS);
  }, [theme, inHost, store]);

  useEffect(() => () => clearTimeout(saveTimer.current), []);

  const setTheme = useCallback(
    (next: Theme) => {
      const choice = normalizeTheme(next);
      writeStoredTheme(storageKey, choice);
      setCurrentTheme(choice);
    },
    [storageKey],
  );

  const value = useMemo(() => ({ theme, setTheme }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}
