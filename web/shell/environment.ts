import { useSyncExternalStore } from "react";
import { isDesktopShell } from "@/lib/bridge";

export { isDesktopShell };

// `linux-desktop` is the interface inside the desktop host; `web` is every
// other place it can run (a plain browser, tests).
export type Platform = "linux-desktop" | "web";

export function getPlatform(): Platform {
  return isDesktopShell() ? "linux-desktop" : "web";
}

// The desktop host draws no title bar of its own over the page: the page
// provides the drag areas, and the native menu bar mirrors the app actions.
export function hasDesktopWindowChrome(platform: Platform = getPlatform()): boolean {
  return platform === "linux-desktop";
}

export function parseEnvFlag(value?: string | null): boolean | undefined {
  if (value === undefined || value === null || value === "") return undefined;
  const text = value.trim().toLowerCase();
  if (["1", "true", "yes", "on"].includes(text)) return true;
  if (["0", "false", "no", "off"].includes(text)) return false;
  return undefined;
}

// Build switches: on unless the build setting says otherwise.
export const backgroundSyncEnabled: boolean = parseEnvFlag(import.meta.env.VITE_PENNOVA_BACKGROUND_SYNC) ?? true;
export const profileRefreshEnabled: boolean = parseEnvFlag(import.meta.env.VITE_PENNOVA_PROFILE_REFRESH) ?? true;

// The web service's origin as the build sets it (see resolveServiceOrigin in
// web/auth/oauth-protocol.ts). Run and test builds allow a loopback origin;
// there, and only there, a test may point the interface at a service on
// another loopback port by storing its origin under SERVICE_ORIGIN_OVERRIDE_KEY
// before the interface loads.
export const serviceOriginAllowsLoopback: boolean = parseEnvFlag(import.meta.env.VITE_PENNOVA_SERVICE_ALLOW_LOOPBACK) ?? false;
export const SERVICE_ORIGIN_OVERRIDE_KEY = "pennova.test.serviceOrigin";

const LOOPBACK_HTTP_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?\/?$/;

export function readServiceOriginSetting(
  allowLoopback: boolean = serviceOriginAllowsLoopback,
  buildSetting: string = import.meta.env.VITE_PENNOVA_SERVICE_ORIGIN ?? "",
): string {
  if (allowLoopback && typeof localStorage !== "undefined") {
    const override = localStorage.getItem(SERVICE_ORIGIN_OVERRIDE_KEY)?.trim();
    if (override && LOOPBACK_HTTP_ORIGIN.test(override)) return override;
  }
  return buildSetting;
}

function subscribeOnline(onChange: () => void): () => void {
  window.addEventListener("online", onChange);
  window.addEventListener("offline", onChange);
  return () => {
    window.removeEventListener("online", onChange);
    window.removeEventListener("offline", onChange);
  };
}

function readOnline(): boolean {
  return typeof navigator === "undefined" ? true : navigator.onLine;
}

export function useOnlineStatus(): boolean {
  return useSyncExternalStore(subscribeOnline, readOnline, () => true);
}
