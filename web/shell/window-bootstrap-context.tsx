import { createContext, useContext, type ReactNode } from "react";
import type { WindowBootstrap } from "./window-bootstrap";

const WindowBootstrapContext = createContext<WindowBootstrap | null>(null);

export function WindowBootstrapProvider({ bootstrap, children }: { bootstrap: WindowBootstrap; children: ReactNode }) {
  return <WindowBootstrapContext.Provider value={bootstrap}>{children}</WindowBootstrapContext.Provider>;
}

export function useWindowBootstrap(): WindowBootstrap {
  const bootstrap = useContext(WindowBootstrapContext);
  if (!bootstrap) throw new Error("useWindowBootstrap must be used within WindowBootstrapProvider.");
  return bootstrap;
}
