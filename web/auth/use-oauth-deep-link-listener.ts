// The sign-in screen's listener for the callback deep link.
import { useEffect, useRef } from "react";
import { getCurrentDeepLinks, onDeepLink } from "@/lib/deep-link";
import { completeOAuthCallback, isOAuthCallbackUrl } from "./oauth-callback";
import { hasPkceAttempt } from "./pkce";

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
      unlisten?.();
    };
  }, []);
}
