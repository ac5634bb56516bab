// The workspace's notice after the service refused the session's renewal: it
// stays until a sign-in succeeds, and its button runs the browser sign-in in
// place. The notes stay usable; their changes wait in the queue meanwhile.
import { useState } from "react";
import { startBrowserSignIn } from "@/auth/oauth-callback";
import { useOAuthDeepLinkListener } from "@/auth/use-oauth-deep-link-listener";
import { useSignInLost } from "@/auth/use-sign-in-lost";
import { Button } from "@/ui/button";

export const SIGNED_OUT_OF_SYNC_TEXT = "You've been signed out of sync. Sign in again to keep your notes in sync.";
export const WAITING_FOR_BROWSER_TEXT = "Waiting for your browser to return to Pennova.";

type Phase = { kind: "idle" } | { kind: "waiting" } | { kind: "error"; message: string };

/** Takes the browser's callback while this window's attempt waits (only one window listens). */
function CallbackListener({ onError }: { onError: (message: string) => void }) {
  useOAuthDeepLinkListener({ onStart: () => {}, onSuccess: () => {}, onError: (error) => onError(error.message) });
  return null;
}

/** Shown while the service refuses this device's sign-in; each loss starts afresh. */
export function SyncSignInNotice() {
  return useSignInLost() ? <SignedOutOfSyncNotice /> : null;
}

function SignedOutOfSyncNotice() {
  const [phase, setPhase] = useState<Phase>({ kind: "idle" });

  const signIn = async () => {
    setPhase({ kind: "waiting" });
    try {
      await startBrowserSignIn();
    } catch (failure) {
      setPhase({ kind: "error", message: failure instanceof Error ? failure.message : "We couldn't open the browser." });
    }
  };

  const line = phase.kind === "waiting" ? WAITING_FOR_BROWSER_TEXT : phase.kind === "error" ? phase.message : null;
  // In the window's flow below the toolbar, as the workspace's other notices are:
  // it takes its own row and never lies over the sidebar, the note or a drop target.
  return (
    <div className="mx-auto w-full max-w-[48rem] shrink-0 px-4 pt-2" data-slot="sync-sign-in-notice">
      <div role="status" className="flex items-center gap-3 rounded-md border border-border bg-muted px-3 py-2 text-xs text-foreground">
        {phase.kind === "waiting" ? <CallbackListener onError={(message) => setPhase({ kind: "error", message })} /> : null}
        <div className="min-w-0 flex-1">
          <p>{SIGNED_OUT_OF_SYNC_TEXT}</p>
          {line === null ? null : <p className="mt-1 text-muted-foreground">{line}</p>}
        </div>
        <Button size="sm" onClick={() => void signIn()}>
          Sign in
        </Button>
      </div>
    </div>
  );
}
