// A signed-in window's line about the key ring, when there is something to say:
// it is locked or not running (the session is kept, and used again once the
// key ring answers), or the sign-in lasts only until the program quits.
import { useEffect } from "react";
import { KEY_RING_LOCKED_TEXT, RUN_ONLY_SIGN_IN_TEXT, useKeyRingStatus } from "./key-ring-status";
import { loadRefreshToken } from "./refresh-token";
import { ensureFreshAuthSession } from "./session";

/** How often a key ring that could not be reached is asked again. */
export const KEY_RING_RETRY_MS = 3000;

export function KeyRingNotice() {
  const status = useKeyRingStatus();

  useEffect(() => {
    if (status !== "unreachable") return;
    let asking = false;
    const timer = setInterval(() => {
      if (asking) return;
      asking = true;
      void (async () => {
        try {
          await loadRefreshToken();
        } catch {
          return; // still unreachable: the notice stays and the next tick asks again
        }
        // It answers again: renew with the stored token (a token that is gone is a lost sign-in).
        try {
          await ensureFreshAuthSession();
        } catch (failure) {
          console.warn("Failed to renew the session once the key ring was available", failure);
        }
      })().finally(() => {
        asking = false;
      });
    }, KEY_RING_RETRY_MS);
    return () => clearInterval(timer);
  }, [status]);

  if (status === "available") return null;
  return (
    <div data-slot="key-ring-notice" className="pointer-events-none fixed inset-x-0 bottom-4 z-50 flex justify-center px-4">
      <p
        role="status"
        className="pointer-events-auto max-w-md rounded-md border bg-popover px-4 py-3 text-sm text-popover-foreground shadow-md"
      >
        {status === "runOnly" ? RUN_ONLY_SIGN_IN_TEXT : KEY_RING_LOCKED_TEXT}
      </p>
    </div>
  );
}
