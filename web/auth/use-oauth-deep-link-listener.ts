// The sign-in screen's listener for the callback deep link.
import { useEffect, useRef } from "react";
import { getCurrentDeepLinks, onDeepLink } from "@/lib/deep-link";
import { completeOAuthCallback, isOAuthCallbackUrl } from "./oauth-callback";
import { hasPkceAttempt, waitingPkceState } from "./pkce";

export interface OAuthDeepLinkHandlers {
  onStart: () => void;
  onSuccess: () => void;
  onError: (error: Error) => void;
}

// Keys of the callbacks this page has handled, across mounts: a callback is
// handled once even when it comes both at start-up and as an event.
const handledKeys = new Set<string>();

/** Forgets the handled callbacks (tests). */
export function resetHandledOAuthCallbacks(): void {
  handledKeys.clear();
}

// While an attempt waits, the host's last opened address is read again this
// often (and when the window gains focus): a callback that arrived while no
// listener was registered (a page reloading, a listener still being set up)
// is picked up instead of leaving the screen waiting for good.
export const CALLBACK_RECHECK_MS = 1000;

function callbackState(url: string): string | null {
  try {
    return new URL(url).searchParams.get("state");
  } catch {
    return null;
  }
}

function callbackKey(url: string): string {
  try {
    const query = new URL(url).searchParams;
    return `${query.get("code") ?? ""}:${query.get("state") ?? ""}`;
  } catch {
    return url;
  }
}

export function useOAuthDeepLinkListener(handlers: OAuthDeepLinkHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | null = null;

    const handle = async (url: string) => {
      if (!isOAuthCallbackUrl(url) || !hasPkceAttempt()) return;
      const key = callbackKey(url);
      if (handledKeys.has(key)) return;
      handledKeys.add(key);
      latest.current.onStart();
      try {
        await completeOAuthCallback(url);
        if (mounted) latest.current.onSuccess();
      } catch (failure) {
        if (!mounted) return;
        console.error("Failed to complete OAuth callback", failure);
        latest.current.onError(failure instanceof Error ? failure : new Error("Unable to complete OAuth callback."));
      }
    };

    // Only a callback of the waiting attempt is taken from a recheck: an older
    // one the host still remembers is no answer to this attempt.
    let rechecking = false;
    let recheckTimer: ReturnType<typeof setTimeout> | null = null;
    const recheck = async () => {
      const state = waitingPkceState();
      if (rechecking || state === null) return;
      rechecking = true;
      try {
        for (const url of await getCurrentDeepLinks()) {
          if (mounted && isOAuthCallbackUrl(url) && callbackState(url) === state) await handle(url);
        }
      } catch {
        // The next recheck tries again.
      } finally {
        rechecking = false;
      }
    };
    const scheduleRecheck = () => {
      recheckTimer = setTimeout(() => {
        void recheck().finally(() => {
          if (mounted) scheduleRecheck();
        });
      }, CALLBACK_RECHECK_MS);
    };
    const onFocus = () => void recheck();
    window.addEventListener("focus", onFocus);
    scheduleRecheck();

    void (async () => {
      try {
        for (const url of await getCurrentDeepLinks()) await handle(url);
        if (!mounted) return;
        const stop = await onDeepLink((urls) => {
          for (const url of urls) void handle(url);
        });
        if (mounted) unlisten = stop;
        else stop();
      } catch (failure) {
        console.error("Failed to initialize OAuth deep-link listener", failure);
      }
    })();

    return () => {
      mounted = false;
      if (recheckTimer !== null) clearTimeout(recheckTimer);
      window.removeEventListener("focus", onFocus);
      unlisten?.();
    };
  }, []);
}
