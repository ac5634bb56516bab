import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "@/lib/testing/fake-host";
import {
  SERVICE_ORIGIN_OVERRIDE_KEY,
  getPlatform,
  hasDesktopWindowChrome,
  isDesktopShell,
  parseEnvFlag,
  readServiceOriginSetting,
  useOnlineStatus,
} from "./environment";

describe("parseEnvFlag", () => {
  it.each([
    [undefined, undefined],
    ["", undefined],
    ["1", true],
    ["true", true],
    [" Yes ", true],
    ["ON", true],
    ["0", false],
    ["False", false],
    ["no", false],
    [" off", false],
    ["enabled", undefined],
    ["   ", undefined],
  ])("%j gives %j", (text, expected) => {
    expect(parseEnvFlag(text)).toBe(expected);
  });
});

describe("desktop and platform detection", () => {
  afterEach(() => {
    removeFakeHost();
    vi.unstubAllGlobals();
  });

  function stubNavigator(fields: { platform?: string; userAgent?: string; userAgentData?: { platform: string } }) {
    vi.stubGlobal("navigator", { ...fields, onLine: true });
  }

  it.each([
    // in host, navigator fields, expected platform
    [false, { platform: "MacIntel" }, "web"],
    [false, { platform: "Linux x86_64" }, "web"],
    [true, { platform: "Linux x86_64" }, "linux-desktop"],
    [true, { userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15" }, "linux-desktop"],
    // The page inside the host is the Linux host's whatever the navigator says.
    [true, { platform: "MacIntel" }, "linux-desktop"],
  ] as const)("in host %s with %j: %s", (inHost, nav, expected) => {
    if (inHost) installFakeHost();
    stubNavigator(nav);
    expect(isDesktopShell()).toBe(inHost);
    expect(getPlatform()).toBe(expected);
    expect(hasDesktopWindowChrome()).toBe(expected !== "web");
  });
});

describe("useOnlineStatus", () => {
  afterEach(() => vi.restoreAllMocks());

  it("follows the online and offline events", () => {
    const onLine = vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(true);
    const { result } = renderHook(() => useOnlineStatus());
    expect(result.current).toBe(true);
    onLine.mockReturnValue(false);
    act(() => {
      window.dispatchEvent(new Event("offline"));
    });
    expect(result.current).toBe(false);
    onLine.mockReturnValue(true);
    act(() => {
      window.dispatchEvent(new Event("online"));
    });
    expect(result.current).toBe(true);
  });
});

describe("readServiceOriginSetting", () => {
  afterEach(() => localStorage.removeItem(SERVICE_ORIGIN_OVERRIDE_KEY));

  it.each([
    ["no override", true, null, "https://notes.example.org"],
    ["loopback override in a loopback build", true, "http://127.0.0.1:45123", "http://127.0.0.1:45123"],
    ["override ignored when loopback is not allowed", false, "http://127.0.0.1:45123", "https://notes.example.org"],
    ["non-loopback override ignored", true, "http://203.0.113.9:80", "https://notes.example.org"],
    ["override with a path ignored", true, "http://localhost:1/x", "https://notes.example.org"],
  ])("%s", (_name, allowLoopback, override, expected) => {
    if (override !== null) localStorage.setItem(SERVICE_ORIGIN_OVERRIDE_KEY, override);
    expect(readServiceOriginSetting(allowLoopback, "https://notes.example.org")).toBe(expected);
  });
});
