// The main window's layout controls, read by the app actions and the note menus.
import { createContext, useContext, type ReactNode } from "react";
import type { LayoutControls } from "./app-actions";

const LayoutControlsContext = createContext<LayoutControls | null>(null);

export function LayoutControlsProvider({ value, children }: { value: LayoutControls; children?: ReactNode }) {
  return <LayoutControlsContext.Provider value={value}>{children}</LayoutControlsContext.Provider>;
}

/** The layout controls of the main window; null in windows without them. */
export function useLayoutControls(): LayoutControls | null {
  return useContext(LayoutControlsContext);
}
