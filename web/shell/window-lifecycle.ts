import { useCallback, useEffect, useRef } from "react";
import { isDesktopShell } from "@/lib/bridge";
import { focusWindow, hideWindow, onCloseRequested, showWindow } from "@/lib/window";
import type { UnlistenFn } from "@/lib/event";
import { LEGACY_ORGANIZATION_ID, type WindowBootstrap } from "./window-bootstrap";
import { useWindowBootstrap } from "./window-bootstrap-context";
import { logFailure } from "@/lib/errors";

export const SHOW_WINDOW_TIMEOUT_MS = 5000;

// Shows the window once: as soon as it is ready, or when the timeout ends,
// whichever comes first. A failed show is not repeated. The windows start
// hidden, so none is seen before its page has something to show; `focus`
// also gives the window the keyboard (a window the user just opened).
export function useShowWindowWhenReady({
  isReady,
  timeoutMs = SHOW_WINDOW_TIMEOUT_MS,
  focus = false,
}: {
  isReady: boolean;
  timeoutMs?: number;
  focus?: boolean;
}): void {
  const attempted = useRef(false);
  const show = useCallback(() => {
    if (attempted.current) return;
    attempted.current = true;
    // Outside the desktop host there is no window to show.
    if (!isDesktopShell()) return;
    showWindow()
      .then(() => (focus ? focusWindow() : undefined))
      .catch(logFailure("Showing the window"));
  }, [focus]);

  useEffect(() => {
    if (isReady) show();
  }, [isReady, show]);

  useEffect(() => {
    if (attempted.current) return;
    const timer = setTimeout(show, timeoutMs);
    return () => clearTimeout(timer);
  }, [show, timeoutMs]);
}

// Closing the main window hides it; a second launch brings it back.
export function useMainWindowCloseHides(): void {
  const { kind } = useWindowBootstrap();
  useEffect(() => {
    if (kind !== "main" || !isDesktopShell()) return;
    let tornDown = false;
    let unlisten: UnlistenFn | undefined;
    onCloseRequested((event) => {
      event.preventDefault();
      hideWindow().catch(logFailure("Hiding the window"));
    }).then(
      (fn) => {
        if (tornDown) fn();
        else unlisten = fn;
      },
      (error) => console.error("Failed to install main window close-hide behavior.", error),
    );
    return () => {
      tornDown = true;
      unlisten?.();
    };
  }, [kind]);
}

// The organisation a legacy-scope window reloads into, or null when it stays.
// A blank id, or the legacy id itself, would make the new page read the legacy
// scope again and reload without end, so neither leads to a reload.
export function legacyReloadTarget(
  bootstrap: Pick<WindowBootstrap, "routePath" | "scope">,
  activeOrganizationId: string | null | undefined,
): string | null {
  const organizationId = (activeOrganizationId ?? "").trim();
  if (organizationId === "" || organizationId === LEGACY_ORGANIZATION_ID) return null;
  if (bootstrap.routePath === "/auth" || bootstrap.routePath === "/test") return null;
  if (bootstrap.scope.organizationId !== LEGACY_ORGANIZATION_ID) return null;
  return organizationId;
}

export function addressWithOrganization(href: string, organizationId: string): string {
  const url = new URL(href);
  url.searchParams.set("orgId", organizationId);
  url.hash = "";
  return url.toString();
}

// Page navigation, kept in one place so that it can be observed.
export const pageLocation = {
  href: () => window.location.href,
  replace: (address: string) => window.location.replace(address),
};

export function useLegacyScopeReload(activeOrganizationId: string | null | undefined): void {
  const bootstrap = useWindowBootstrap();
  useEffect(() => {
    const organizationId = legacyReloadTarget(bootstrap, activeOrganizationId);
    if (organizationId === null) return;
    pageLocation.replace(addressWithOrganization(pageLocation.href(), organizationId));
  }, [activeOrganizationId, bootstrap]);
}
