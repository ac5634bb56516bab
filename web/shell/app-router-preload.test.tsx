// The sign-in screen's code loads beside the session read, not after it. Kept apart from
// the router's other tests: a module loads once per file, and those tests load it first.
import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { NativeAuthSessionState } from "@/auth/use-native-auth-session";
import { AppRouter } from "./app-router";
import { resolveWindowBootstrap } from "./window-bootstrap";
import { WindowBootstrapProvider } from "./window-bootstrap-context";

const loaded = vi.hoisted(() => ({ signInScreen: false }));
vi.mock("@/auth/sign-in-screen", () => {
  loaded.signInScreen = true;
  return { SignInScreen: () => <div data-slot="sign-in-screen" /> };
});
vi.mock("@/auth/use-native-auth-session", () => ({
  useNativeAuthSession: (): NativeAuthSessionState => ({
    session: null,
    isHydrating: true,
    isSignedIn: false,
    refreshSession: async () => {},
    signOut: async () => {},
  }),
}));
vi.mock("./updater", () => ({ useAppUpdate: () => ({ runStartupUpdateCheck: async () => {} }), AppUpdateToasts: () => null }));

describe("a main window reading the stored session", () => {
  it("loads the sign-in screen's code while it still shows the start spinner", async () => {
    const bootstrap = resolveWindowBootstrap("/", "native", "?orgId=o1");
    render(
      <WindowBootstrapProvider bootstrap={bootstrap}>
        <AppRouter />
      </WindowBootstrapProvider>,
    );
    expect(document.querySelector('[data-slot="spinner"]')).not.toBeNull();
    await vi.waitFor(() => expect(loaded.signInScreen, "the sign-in screen's code was not asked for").toBe(true), { timeout: 10_000 });
    expect(document.querySelector('[data-slot="sign-in-screen"]')).toBeNull();
  });
});
