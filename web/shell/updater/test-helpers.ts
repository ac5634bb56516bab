// Shared set-up for the updater tests: a stand-in for the desktop host,
// the online flag, a controllable update handle and the [app-update] log.
import { vi } from "vitest";

export { installFakeHost as enterDesktopHost, removeFakeHost as leaveDesktopHost } from "@/lib/testing/fake-host";
export { deferred, type Deferred } from "@/lib/testing/deferred";

export function setOnline(online: boolean): void {
  vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(online);
}

// An update handle as the updater client gives it.
export function updateHandle(fields: Record<string, unknown> = {}, install?: (onEvent: (e: unknown) => void) => Promise<void>) {
  return {
    version: "1.2.0",
    date: "2026-12-01T10:00:00Z",
    body: "Faster search",
    ...fields,
    downloadAndInstall: vi.fn(install ?? (async () => {})),
  };
}

// The [app-update] events written so far, by name.
export function loggedEvents(debug: { mock: { calls: unknown[][] } }): string[] {
  return debug.mock.calls
    .map((call) => String(call[0]))
    .filter((tag) => tag.startsWith("[app-update] "))
    .map((tag) => tag.slice("[app-update] ".length));
}
