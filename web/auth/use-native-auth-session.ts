// The signed-in session as the router, the workspace and the settings see it.
import { useCallback, useEffect, useRef, useState } from "react";
import { DesktopHostUnavailableError } from "@/lib/bridge";
import { migrateLegacyOrganizationData } from "@/store/legacy-migration";
import { profileRefreshEnabled, serviceOriginAllowsLoopback, useOnlineStatus } from "@/shell/environment";
import { BackendUnavailableError } from "./backend";
import {
  SESSION_CHANGED_EVENT,
  endSignInOfEarlierRun,
  listenForSignOutElsewhere,
  loadAuthSession,
  pickActiveOrganizationId,
  refreshAuthProfile,
  signOut,
  type AuthSession,
} from "./session";

export type { AuthSession, AuthUser, Membership, Organization } from "./session";

export interface NativeAuthSessionState {
  session: AuthSession | null;
  isHydrating: boolean;
  isSignedIn: boolean;
  refreshSession: () => Promise<void>;
  signOut: () => Promise<void>;
}

declare global {
  interface Window {
    /** Run and test builds only: lets end-to-end tests sign out without the settings dialog. */
    __pennovaAuthTest?: { signOut: () => Promise<void> };
  }
}
if (serviceOriginAllowsLoopback && typeof window !== "undefined") window.__pennovaAuthTest = { signOut };

/** Profile refreshes on window focus are at least this far apart. */
export const PROFILE_REFRESH_INTERVAL_MS = 300000;

export function useNativeAuthSession(): NativeAuthSessionState {
  const [session, setSession] = useState<AuthSession | null>(null);
  const [isHydrating, setHydrating] = useState(true);
  const online = useOnlineStatus();
  const onlineRef = useRef(online);
  onlineRef.current = online;
  const lastProfileRefresh = useRef(0);
  const firstProfileRefreshDone = useRef(false);
  const mounted = useRef(true);

  const refreshSession = useCallback(async () => {
    try {
      await endSignInOfEarlierRun();
      const stored = await loadAuthSession();
      if (stored) {
        const organizationId = pickActiveOrganizationId(stored);
        if (organizationId !== null) await migrateLegacyOrganizationData(organizationId);
      }
      if (mounted.current) setSession(stored);
    } catch (failure) {
      // Outside the desktop host (a browser preview) there is no stored session to restore.
      if (!(failure instanceof DesktopHostUnavailableError)) console.error("Failed to restore native OAuth session", failure);
      if (mounted.current) setSession(null);
    } finally {
      if (mounted.current) setHydrating(false);
    }
  }, []);

  const refreshProfile = useCallback(async (minimumIntervalMs: number) => {
    if (!profileRefreshEnabled || !onlineRef.current) return;
    if (Date.now() - lastProfileRefresh.current < minimumIntervalMs) return;
    try {
      if ((await loadAuthSession()) === null) return;
      await refreshAuthProfile();
      lastProfileRefresh.current = Date.now();
    } catch (failure) {
      if (failure instanceof BackendUnavailableError) return;
      console.warn("Failed to refresh native OAuth profile", failure);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    const timer = setTimeout(() => void refreshSession(), 0);
    const reread = () => void refreshSession();
    window.addEventListener("storage", reread);
    window.addEventListener(SESSION_CHANGED_EVENT, reread);
    let stopWatching: (() => void) | null = null;
    let active = true;
    listenForSignOutElsewhere(reread)
      .then((stop) => (active ? (stopWatching = stop) : stop()))
      .catch((failure: unknown) => console.warn("Failed to listen for sign-out in other windows", failure));
    return () => {
      active = false;
      mounted.current = false;
      clearTimeout(timer);
      window.removeEventListener("storage", reread);
      window.removeEventListener(SESSION_CHANGED_EVENT, reread);
      stopWatching?.();
    };
  }, [refreshSession]);

  const hasSession = session !== null;
  useEffect(() => {
    if (isHydrating || !hasSession) return;
    if (!firstProfileRefreshDone.current) {
      firstProfileRefreshDone.current = true;
      void refreshProfile(0);
    }
    const onFocus = () => void refreshProfile(PROFILE_REFRESH_INTERVAL_MS);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [isHydrating, hasSession, refreshProfile]);

  return { session, isHydrating, isSignedIn: session !== null, refreshSession, signOut };
}
