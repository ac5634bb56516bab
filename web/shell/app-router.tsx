import { useEffect, type ReactNode } from "react";
import { pickActiveOrganizationId } from "@/auth/session";
import { SignInScreen } from "@/auth/sign-in-screen";
import { KeyRingRetry } from "@/auth/key-ring-notice";
import { useNativeAuthSession } from "@/auth/use-native-auth-session";
import { FocusedWindowUnavailable, NoticeCard, OnboardingPlaceholder } from "./notice-card";
import { Spinner } from "@/ui/spinner";
import { SignedOutActionsHost } from "@/workspace/app-actions-host";
import { FocusedApp } from "@/workspace/focused-app";
import { MainApp } from "@/workspace/main-app";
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

  // The signed-out host stays at one place in the tree, so it keeps its state
  // while the screen beside it changes.
  let screen: ReactNode;
  if (bootstrap.routeError !== null) {
    screen = <NoticeCard title="Route fallback" message={bootstrap.routeError} />;
  } else if (isHydrating) {
    screen = (
      <div className="flex h-svh items-center justify-center text-sm text-muted-foreground">
        <Spinner />
      </div>
    );
  } else {
    const access = resolveRouteAccess(bootstrap.routePath, isSignedIn);
    if (bootstrap.kind === "focused") {
      if (access.isSignedIn) {
        return (
          <>
            <FocusedApp />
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
            <MainApp />
            <KeyRingRetry />
          </>
        );
      }
      screen = main === "auth" ? <SignInScreen /> : <OnboardingPlaceholder />;
    }
  }
  return <WithSignedOutActions>{screen}</WithSignedOutActions>;
}
