import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { ThemeProvider } from "@/ui/theme";
import { AppRouter } from "./app-router";
import { getPlatform } from "./environment";
import "@/ui/theme.css";
// The note-switch probe publishes itself on the window at load.
import "./note-switch-perf";
import { getQueryClient } from "./query-client";
import { Toaster } from "./toaster";
import { installFileDropGuard, installWindowDragging } from "./window-chrome";
import { readWindowBootstrap } from "./window-bootstrap";
import { settingsService } from "@/store";
import { WindowBootstrapProvider } from "./window-bootstrap-context";
import { ModalProvider } from "@/workspace/modal";

installFileDropGuard(window);
const bootstrap = readWindowBootstrap(window.location.pathname, window.location.search);
const platform = getPlatform();
installWindowDragging(platform);
const queryClient = getQueryClient();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <ThemeProvider defaultTheme="system" storageKey="ui-theme" settingsStore={settingsService}>
        <WindowBootstrapProvider bootstrap={bootstrap}>
          <ModalProvider>
            <div className="relative">
              <AppRouter />
            </div>
          </ModalProvider>
        </WindowBootstrapProvider>
        <Toaster />
      </ThemeProvider>
    </QueryClientProvider>
  </StrictMode>,
);
