// When each screen's code loads: the sign-in screen's beside the session read, the
// editor's beside the workspace's. Kept apart from the router's other tests: a module
// loads once per file, and those tests load every screen.
import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AuthSession, NativeAuthSessionState } from "@/auth/use-native-auth-session";
import { AppRouter } from "./app-router";
import { resolveWindowBootstrap } from "./window-bootstrap";
import { WindowBootstrapProvider } from "./window-bootstrap-context";

const world = vi.hoisted(() => {
  let openEditorGate = () => {};
  const editorGate = new Promise<void>((resolve) => (openEditorGate = resolve));
  return {
    loaded: { signInScreen: false, mainApp: false, editor: false },
    session: { hydrating: true, signedIn: false },
    editorGate,
    openEditorGate: () => openEditorGate(),
  };
});
vi.mock("@/auth/sign-in-screen", () => {
  world.loaded.signInScreen = true;
  return { SignInScreen: () => <div data-slot="sign-in-screen" /> };
});
vi.mock("@/workspace/main-app", () => {
  world.loaded.mainApp = true;
  return { MainApp: () => <div data-slot="main-app" /> };
});
vi.mock("@/editor/editor", async () => {
  await world.editorGate;
  world.loaded.editor = true;
  return { Editor: () => null };
});
const signedIn: AuthSession = {
  expiresAt: "2026-12-01T10:00:00.000Z",
  scope: null,
  activeOrganizationId: "o1",
  memberships: [{ organization: { id: "o1", name: "O", slug: "o", status: "active" }, role: "owner" }],
  user: { id: "u", email: "u@example.com", firstName: null, lastName: null, name: null, image: null },
};
vi.mock("@/auth/use-native-auth-session", () => ({
  useNativeAuthSession: (): NativeAuthSessionState => ({
    session: world.session.signedIn ? signedIn : null,
    isHydrating: world.session.hydrating,
    isSignedIn: world.session.signedIn,
    refreshSession: async () => {},
    signOut: async () => {},
  }),
}));
vi.mock("./updater", () => ({ useAppUpdate: () => ({ runStartupUpdateCheck: async () => {} }), AppUpdateToasts: () => null }));

function mountMainWindow() {
  const bootstrap = resolveWindowBootstrap("/", "native", "?orgId=o1");
  const tree = () => (
    <WindowBootstrapProvider bootstrap={bootstrap}>
      <AppRouter />
    </WindowBootstrapProvider>
  );
  const view = render(tree());
  return () => view.rerender(tree());
}

describe("a main window", () => {
  it("loads the sign-in screen's code while it reads the stored session, showing the start spinner", async () => {
    mountMainWindow();
    expect(document.querySelector('[data-slot="spinner"]')).not.toBeNull();
    await vi.waitFor(() => expect(world.loaded.signInScreen, "the sign-in screen's code was not asked for").toBe(true), {
      timeout: 10_000,
    });
    expect(document.querySelector('[data-slot="sign-in-screen"]')).toBeNull();
  });

  it("shows the workspace only once the editor's code is there too", async () => {
    world.session = { hydrating: false, signedIn: true };
    mountMainWindow();
    await vi.waitFor(() => expect(world.loaded.mainApp, "the workspace's code was not loaded").toBe(true), { timeout: 10_000 });
    // The workspace's code is there, the editor's is not: the window still shows the spinner.
    expect(screen.getByRole("status", { name: "Loading" })).toBeTruthy();
    expect(document.querySelector('[data-slot="main-app"]')).toBeNull();
    world.openEditorGate();
    await vi.waitFor(() => expect(document.querySelector('[data-slot="main-app"]'), "no workspace once the editor loaded").not.toBeNull(), {
      timeout: 10_000,
    });
    expect(world.loaded.editor).toBe(true);
  });
});
