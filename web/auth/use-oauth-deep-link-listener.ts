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

// One listener for the whole page, registered on the first mount and kept:
// a callback always reaches the screen shown at that moment, whichever mount
// registered the listener, and no unmounted screen can take a callback (and
// its attempt) without showing the outcome.
let screen: { current: OAuthDeepLinkHandlers } | null = null;
let listeningOn: unknown = null;

/** Forgets the handled callbacks and the page's listener (tests). */
export function resetHandledOAuthCallbacks(): void {
  handledKeys.clear();
  listeningOn = null;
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

// A callback with no screen shown is left for the next screen's start-up check.
async function handleCallback(url: string): Promise<void> {
  if (screen === null || !isOAuthCallbackUrl(url) || !hasPkceAttempt()) return;
  const key = callbackKey(url);
  if (handledKeys.has(key)) return;
  handledKeys.add(key);
  screen.current.onStart();
  try {
    await completeOAuthCallback(url);
    screen?.current.onSuccess();
  } catch (failure) {
    console.error("Failed to complete OAuth callback", failure);
    screen?.current.onError(failure instanceof Error ? failure : new Error("Unable to complete OAuth callback."));
  }
}

function listenForCallbacks(): void {
  // A new host (tests install one per case) needs a listener of its own.
  const host = typeof window === "undefined" ? null : (window.__PENNOVA__ ?? null);
  if (listeningOn !== null && listeningOn === host) return;
  listeningOn = host;
  onDeepLink((urls) => {
    for (const url of urls) void handleCallback(url);
  }).catch((failure: unknown) => {
    if (listeningOn === host) listeningOn = null;
    console.error("Failed to initialize OAuth deep-link listener", failure);
  });
}

export function useOAuthDeepLinkListener(handlers: OAuthDeepLinkHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    let mounted = true;
    screen = latest;
    listenForCallbacks();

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
          if (mounted && isOAuthCallbackUrl(url) && callbackState(url) === state) await handleCallback(url);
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

    // The addresses this run was opened with: a callback that started the program.
    void getCurrentDeepLinks()
      .then(async (urls) => {
        for (const url of urls) if (mounted) await handleCallback(url);
      })
      .catch((failure: unknown) => console.error("Failed to read the addresses the program was opened with", failure));

    return () => {
      mounted = false;
      if (screen === latest) screen = null;
      if (recheckTimer !== null) clearTimeout(recheckTimer);
      window.removeEventListener("focus", onFocus);
    };
  }, []);
}
