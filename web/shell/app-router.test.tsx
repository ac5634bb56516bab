import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthSession, NativeAuthSessionState } from "@/auth/use-native-auth-session";
import { installFakeHost, removeFakeHost, type FakeHost } from "@/lib/testing/fake-host";
import { CLOSE_REQUESTED_EVENT } from "@/lib/window";
import { AppRouter, resolveMainScreen, resolveRouteAccess } from "./app-router";
import { resolveWindowBootstrap } from "./window-bootstrap";
import { WindowBootstrapProvider } from "./window-bootstrap-context";
import { pageLocation } from "./window-lifecycle";

const auth = vi.hoisted(() => ({ current: undefined as unknown as NativeAuthSessionState }));
vi.mock("@/auth/use-native-auth-session", () => ({ useNativeAuthSession: () => auth.current }));
const updater = vi.hoisted(() => ({ runStartupUpdateCheck: vi.fn(async () => {}) }));
vi.mock("./updater", () => ({ useAppUpdate: () => updater, AppUpdateToasts: () => null }));
// The workspace has its own tests; here only where the router puts it matters.
vi.mock("@/workspace/main-app", () => ({ MainApp: () => <div data-slot="main-app" /> }));
vi.mock("@/workspace/focused-app", () => ({ FocusedApp: () => <div data-slot="focused-app" /> }));
vi.mock("@/editor/editor", () => ({ Editor: () => null }));

const firstMembership: AuthSession["memberships"] = [{ organization: { id: "m1", name: "M", slug: "m", status: "active" }, role: "owner" }];

function session(activeOrganizationId: string | null, memberships = firstMembership): AuthSession {
  return {
    expiresAt: "2026-12-01T10:00:00.000Z",
    scope: null,
    activeOrganizationId,
    memberships,
    user: { id: "u", email: "u@example.com", firstName: null, lastName: null, name: null, image: null },
  };
}

function setAuth({
  hydrating = false,
  active,
  signedIn,
  memberships,
}: { hydrating?: boolean; active?: string | null; signedIn?: boolean; memberships?: AuthSession["memberships"] } = {}) {
  signedIn ??= active !== undefined;
  const s = signedIn ? session(active ?? null, memberships) : null;
  auth.current = {
    session: s,
    isHydrating: hydrating,
    isSignedIn: s !== null,
    refreshSession: async () => {},
    signOut: async () => {},
  };
}

function mount(address: string) {
  const url = new URL(address, "http://localhost");
  const bootstrap = resolveWindowBootstrap(url.pathname, "native", url.search);
  const tree = () => (
    <WindowBootstrapProvider bootstrap={bootstrap}>
      <AppRouter />
    </WindowBootstrapProvider>
  );
  const view = render(tree());
  return { ...view, rerenderRouter: () => view.rerender(tree()) };
}

const screenOf = () => {
  if (screen.queryByRole("status")) return "spinner";
  for (const slot of ["main-app", "focused-app", "sign-in-screen"]) {
    if (document.querySelector(`[data-slot="${slot}"]`)) return slot;
  }
  return document.querySelector('[data-slot="notice-card"]')?.textContent ?? "nothing";
};
const hasSignedOutHost = () => document.querySelector('[data-slot="signed-out-actions-host"]') !== null;

let replace: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  replace = vi.spyOn(pageLocation, "replace").mockImplementation(() => {});
  updater.runStartupUpdateCheck.mockClear();
});
afterEach(() => {
  removeFakeHost();
  vi.useRealTimers();
});

describe("route access", () => {
  it.each([
    ["/auth", true, { isSignedIn: false, requiresOnboarding: false }, "auth"],
    ["/test", true, { isSignedIn: false, requiresOnboarding: false }, "auth"],
    ["/onboarding", false, { isSignedIn: true, requiresOnboarding: true }, "onboarding"],
    ["/", true, { isSignedIn: true, requiresOnboarding: false }, "workspace"],
    ["/", false, { isSignedIn: false, requiresOnboarding: false }, "auth"],
    ["/focused/x", undefined, { isSignedIn: false, requiresOnboarding: false }, "auth"],
  ] as const)("%s signed in %s", (path, signedIn, access, mainScreen) => {
    expect(resolveRouteAccess(path, signedIn)).toEqual(access);
    expect(resolveMainScreen(resolveRouteAccess(path, signedIn))).toBe(mainScreen);
  });
});

describe("what a window shows", () => {
  const FALLBACK = 'Route fallbackUnsupported route "/nowhere". Falling back to the main workspace.';
  const UNAVAILABLE = "Focused window unavailableSign in from the main window to open focused windows.";
  const ONBOARDING = "Onboarding coming soonFinish onboarding in the main window to continue.";
  it.each([
    ["/nowhere", { hydrating: true }, FALLBACK, true],
    ["/folders/x", { active: "o1" }, "Route fallbackFolder windows are reserved for a follow-up implementation phase.", true],
    ["/?orgId=o1", { hydrating: true }, "spinner", true],
    ["/focused/s1?orgId=o1", { active: "o1" }, "focused-app", false],
    ["/focused/s1/bubble?orgId=o1", { active: "o1" }, "focused-app", false],
    ["/focused/s1?orgId=o1", {}, UNAVAILABLE, true],
    ["/focused/s1/bubble?orgId=o1", {}, UNAVAILABLE, true],
    ["/?orgId=o1", {}, "sign-in-screen", true],
    ["/auth?orgId=o1", { active: "o1" }, "sign-in-screen", true],
    ["/test?orgId=o1", { active: "o1" }, "sign-in-screen", true],
    ["/onboarding?orgId=o1", {}, ONBOARDING, true],
    ["/onboarding?orgId=o1", { active: "o1" }, ONBOARDING, true],
    ["/?orgId=o1", { active: "o1" }, "main-app", false],
  ])("%s with %j shows %s", async (address, authState, expected, signedOutHost) => {
    setAuth(authState);
    mount(address);
    // The screens load their code when first shown.
    await vi.waitFor(() => expect(screenOf()).toBe(expected), { timeout: 10_000 });
    expect(hasSignedOutHost()).toBe(signedOutHost);
  });

  it("follows the session and keeps the signed-out host between signed-out screens", async () => {
    setAuth({ hydrating: true });
    const { rerenderRouter } = mount("/?orgId=o1");
    const host = document.querySelector('[data-slot="signed-out-actions-host"]');
    setAuth({});
    rerenderRouter();
    const shows = (slot: string) => vi.waitFor(() => expect(screenOf()).toBe(slot), { timeout: 10_000 });
    await shows("sign-in-screen");
    expect(document.querySelector('[data-slot="signed-out-actions-host"]')).toBe(host);
    setAuth({ active: "o1" });
    rerenderRouter();
    await shows("main-app");
    setAuth({});
    rerenderRouter();
    await shows("sign-in-screen");
  });

  it("runs the start-up update check once per router", () => {
    setAuth({ hydrating: true });
    const { rerenderRouter } = mount("/nowhere");
    setAuth({});
    rerenderRouter();
    expect(updater.runStartupUpdateCheck).toHaveBeenCalledTimes(1);
  });
});

describe("show when ready", () => {
  let host: FakeHost;
  beforeEach(() => {
    vi.useFakeTimers();
    host = installFakeHost({ label: "main" });
  });
  const shows = () => host.calls.filter((c) => c.command === "plugin:window|show");

  it("shows the window right after the session read ends, once", async () => {
    setAuth({ hydrating: true });
    const { rerenderRouter } = mount("/?orgId=o1");
    await act(async () => vi.advanceTimersByTime(100));
    expect(shows()).toHaveLength(0);
    setAuth({});
    rerenderRouter();
    expect(shows()).toEqual([{ command: "plugin:window|show", args: { label: "main" }, options: undefined }]);
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(shows()).toHaveLength(1);
  });

  it("shows the window after 5 s when the read takes longer, and not again", async () => {
    setAuth({ hydrating: true });
    const { rerenderRouter } = mount("/?orgId=o1");
    await act(async () => vi.advanceTimersByTime(4999));
    expect(shows()).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(shows()).toHaveLength(1);
    expect(screenOf()).toBe("spinner");
    await act(async () => vi.advanceTimersByTime(1000));
    setAuth({});
    rerenderRouter();
    expect(shows()).toHaveLength(1);
  });

  it("does not repeat a failed show", async () => {
    host.respond("plugin:window|show", () => {
      throw "window not found";
    });
    setAuth({});
    mount("/?orgId=o1");
    await act(async () => vi.advanceTimersByTime(6000));
    expect(shows()).toHaveLength(1);
  });

  it("makes no host call outside the desktop host", async () => {
    removeFakeHost();
    setAuth({});
    mount("/?orgId=o1");
    await act(async () => vi.advanceTimersByTime(6000));
    expect(host.calls).toHaveLength(0);
  });
});

describe("closing the main window", () => {
  it("hides the main window instead of closing it, every time", async () => {
    const host = installFakeHost({ label: "main" });
    setAuth({});
    mount("/?orgId=o1");
    await act(async () => {});
    for (let i = 0; i < 2; i++) {
      await act(async () => host.dispatch(CLOSE_REQUESTED_EVENT, { label: "main" }));
    }
    const commands = host.calls.map((c) => c.command).filter((c) => c.startsWith("plugin:window|") && c !== "plugin:window|show");
    expect(commands).toEqual(["plugin:window|hide", "plugin:window|hide"]);
  });

  it("leaves focused windows to their own close handling", async () => {
    const host = installFakeHost({ label: "focused-s1" });
    setAuth({});
    mount("/focused/s1?orgId=o1");
    await act(async () => {});
    expect(host.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(0);
  });

  it("removes the subscription when the router goes away, even while it is pending", async () => {
    const host = installFakeHost({ label: "main" });
    setAuth({});
    const first = mount("/?orgId=o1");
    first.unmount();
    await act(async () => {});
    expect(host.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(0);
    const second = mount("/?orgId=o1");
    await act(async () => {});
    expect(host.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(1);
    second.unmount();
    expect(host.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(0);
  });

  it("logs a failed subscription", async () => {
    const host = installFakeHost({ label: "main" });
    const listen = vi.mocked(host.api.event.listen);
    const original = listen.getMockImplementation()!;
    listen.mockImplementation((event, handler) => (event === CLOSE_REQUESTED_EVENT ? Promise.reject("no bus") : original(event, handler)));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    setAuth({});
    mount("/?orgId=o1");
    await act(async () => {});
    expect(error).toHaveBeenCalledWith("Failed to install main window close-hide behavior.", "no bus");
  });
});

describe("legacy-scope reload", () => {
  beforeEach(() => {
    vi.spyOn(pageLocation, "href").mockImplementation(() => currentHref);
  });
  let currentHref = "";

  it.each([
    ["http://localhost/", "acme", "http://localhost/?orgId=acme"],
    ["http://localhost/?orgId=", "acme", "http://localhost/?orgId=acme"],
    ["http://localhost/?orgId=%20", " acme ", "http://localhost/?orgId=acme"],
    ["http://localhost/onboarding?x=1&orgId=#frag", "acme", "http://localhost/onboarding?x=1&orgId=acme"],
    ["http://localhost/nowhere?y=2#h", "o 1", "http://localhost/nowhere?y=2&orgId=o+1"],
    ["http://localhost/focused/s1/bubble", "acme", "http://localhost/focused/s1/bubble?orgId=acme"],
  ])("%s with active organisation %j reloads to %s, once", (href, active, expected) => {
    currentHref = href;
    setAuth({ active });
    const { rerenderRouter } = mount(href);
    rerenderRouter();
    expect(replace).toHaveBeenCalledTimes(1);
    expect(replace).toHaveBeenCalledWith(expected);
    // The new page reads the organisation from its address and stays.
    replace.mockClear();
    const next = new URL(expected);
    mount(next.pathname + next.search);
    expect(replace).not.toHaveBeenCalled();
  });

  it.each([
    ["http://localhost/auth", "acme"],
    ["http://localhost/test", "acme"],
    ["http://localhost/?orgId=o1", "acme"],
    ["http://localhost/", "__legacy__"],
    ["http://localhost/", " __legacy__ "],
  ])("%s with active organisation %j does not reload", (href, active) => {
    currentHref = href;
    setAuth({ active });
    mount(href);
    expect(replace).not.toHaveBeenCalled();
  });

  // Without an active organisation new notes would stay under the legacy id:
  // the window moves to the first organisation the user belongs to.
  it.each([null, "", "   "])("with active organisation %j it reloads to the first membership's", (active) => {
    currentHref = "http://localhost/";
    setAuth({ active });
    mount("/");
    expect(replace).toHaveBeenCalledWith("http://localhost/?orgId=m1");
  });

  it("with no active organisation and no membership it stays", () => {
    currentHref = "http://localhost/";
    setAuth({ active: null, memberships: [] });
    mount("/");
    expect(replace).not.toHaveBeenCalled();
  });

  it("reloads when the active organisation arrives later", () => {
    currentHref = "http://localhost/";
    setAuth({});
    const { rerenderRouter } = mount("/");
    expect(replace).not.toHaveBeenCalled();
    setAuth({ active: "late" });
    rerenderRouter();
    expect(replace).toHaveBeenCalledWith("http://localhost/?orgId=late");
  });
});
