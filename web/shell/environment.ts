import { useSyncExternalStore } from "react";
import { isDesktopShell } from "@/lib/bridge";

export { isDesktopShell };

// `macos-desktop` and `linux-desktop` run inside the desktop host; `web` is
// every other place the interface can run (a plain browser, tests).
export type Platform = "macos-desktop" | "linux-desktop" | "web";

interface NavigatorWithUAData extends Navigator {
  userAgentData?: { platform?: string };
}

function platformText(): string | undefined {
  if (typeof navigator === "undefined") return undefined;
  const nav = navigator as NavigatorWithUAData;
  return nav.userAgentData?.platform ?? nav.platform ?? nav.userAgent;
}

function desktopPlatformMatches(pattern: RegExp): boolean {
  if (!isDesktopShell()) return false;
  const text = platformText();
  return text !== undefined && pattern.test(text);
}

export function isMacDesktop(): boolean {
  return desktopPlatformMatches(/mac/i);
}

export function isLinuxDesktop(): boolean {
  return !isMacDesktop() && desktopPlatformMatches(/linux/i);
}

export function getPlatform(): Platform {
  if (isMacDesktop()) return "macos-desktop";
  if (isLinuxDesktop()) return "linux-desktop";
  return "web";
}

// The desktop hosts draw no title bar of their own over the page: the page
// provides the drag areas, and the native menu bar mirrors the app actions.
export function hasDesktopWindowChrome(platform: Platform = getPlatform()): boolean {
  return platform === "macos-desktop" || platform === "linux-desktop";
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
