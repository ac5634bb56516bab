import { useEffect, type ReactNode } from "react";
import { pickActiveOrganizationId } from "@/auth/session";
import { KeyRingRetry } from "@/auth/key-ring-notice";
import { useNativeAuthSession } from "@/auth/use-native-auth-session";
import { FocusedWindowUnavailable, NoticeCard, OnboardingPlaceholder } from "./notice-card";
import { Spinner } from "@/ui/spinner";
import { loadEditor } from "@/editor/lazy-editor";
import { LazyPartBoundary, lazyPart } from "@/ui/lazy-part";
import { SignedOutActionsHost } from "@/workspace/window-actions";
import { useAppUpdate } from "./updater";
import { useWindowBootstrap } from "./window-bootstrap-context";
import { useLegacyScopeReload, useMainWindowCloseHides, useShowWindowWhenReady } from "./window-lifecycle";

export interface RouteAccess {
  isSignedIn: boolean;
  requiresOnboarding: boolean;
}

export type MainScreen = "auth" | "onboarding" | "workspace";

export function resolveRouteAccess(routePath: string, isSignedIn = false): RouteAccess {
  if (routePath === "/auth" || routePath === "/test") return { isSignedIn: false, requiresOnboarding: false };
  if (routePath === "/onboarding") return { isSignedIn: true, requiresOnboarding: true };
  return { isSignedIn, requiresOnboarding: false };
}

export function resolveMainScreen(access: RouteAccess): MainScreen {
  if (!access.isSignedIn) return "auth";
  return access.requiresOnboarding ? "onboarding" : "workspace";
}

// The workspace (note list, sync, editor binding) loads once the session says someone is
// signed in; the sign-in screen never loads it. It shows the start spinner meanwhile.
// The editor's code loads beside the workspace's and the workspace shows once both are
// there: a note opened (or typed into) at once never meets an editor that is not there yet,
// whose keys would have nowhere to go.
const withEditor = <T,>(load: Promise<T>) => Promise.all([load, loadEditor()]).then(([module]) => module);
const mainApp = lazyPart<object>(() => withEditor(import("@/workspace/main-app")).then((module) => ({ default: module.MainApp })));
const focusedApp = lazyPart<object>(() => withEditor(import("@/workspace/focused-app")).then((module) => ({ default: module.FocusedApp })));

// The sign-in screen (with its animation library) is a screen of its own, loaded when shown.
const signInScreen = lazyPart<object>(() => import("@/auth/sign-in-screen").then((module) => ({ default: module.SignInScreen })));

function SignIn() {
  return (
    <LazyPartBoundary name="the sign-in screen" fallback={<StartSpinner />} className="h-svh">
      <signInScreen.Component />
    </LazyPartBoundary>
  );
}

function StartSpinner() {
  return (
    <div className="flex h-svh items-center justify-center text-sm text-muted-foreground">
      <Spinner />
    </div>
  );
}

function Workspace({ focused }: { focused: boolean }) {
  const App = focused ? focusedApp.Component : mainApp.Component;
  return (
    <LazyPartBoundary name="the workspace" fallback={<StartSpinner />} className="h-svh">
      <App />
    </LazyPartBoundary>
  );
}

function WithSignedOutActions({ children }: { children: ReactNode }) {
  return (
    <>
      {children}
      <SignedOutActionsHost />
    </>
  );
}

export function AppRouter() {
  const bootstrap = useWindowBootstrap();
  const { isHydrating, isSignedIn, session } = useNativeAuthSession();
  const { runStartupUpdateCheck } = useAppUpdate();

  useMainWindowCloseHides();
  useShowWindowWhenReady({ isReady: !isHydrating, focus: bootstrap.kind === "focused" });
  useLegacyScopeReload(session ? pickActiveOrganizationId(session) : null);
  useEffect(() => {
    void runStartupUpdateCheck();
  }, [runStartupUpdateCheck]);
  // The stored session decides between the sign-in screen and the workspace. The sign-in
  // screen's code is small and holds none of the workspace, so it loads beside the session
  // read: a signed-out window goes from the start spinner straight to the finished screen.
  const signInMayShow =
    isHydrating &&
    bootstrap.routeError === null &&
    bootstrap.kind !== "focused" &&
    resolveMainScreen(resolveRouteAccess(bootstrap.routePath, false)) === "auth";
  useEffect(() => {
    if (signInMayShow) signInScreen.preload();
  }, [signInMayShow]);

  // The signed-out host stays at one place in the tree, so it keeps its state
  // while the screen beside it changes.
  let screen: ReactNode;
  if (bootstrap.routeError !== null) {
    screen = <NoticeCard title="Route fallback" message={bootstrap.routeError} />;
  } else if (isHydrating) {
    screen = <StartSpinner />;
  } else {
    const access = resolveRouteAccess(bootstrap.routePath, isSignedIn);
    if (bootstrap.kind === "focused") {
      if (access.isSignedIn) {
        return (
          <>
            <Workspace focused />
            <KeyRingRetry />
          </>
        );
      }
      screen = <FocusedWindowUnavailable />;
    } else {
      const main = resolveMainScreen(access);
      if (main === "workspace") {
        return (
          <>
            <Workspace focused={false} />
            <KeyRingRetry />
          </>
        );
      }
      screen = main === "auth" ? <SignIn /> : <OnboardingPlaceholder />;
    }
  }
  return <WithSignedOutActions>{screen}</WithSignedOutActions>;
}
