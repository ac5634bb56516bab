// A signed-in window's line about the key ring, when there is something to say:
// it is locked or not running (the session is kept, and used again once the
// key ring answers), or the sign-in lasts only until the program quits.
//
// The line sits in the note view's notice row; the asking again runs apart from
// it (`KeyRingRetry`, at the window's root), so it goes on while the note view
// is replaced or gone.
import { useEffect } from "react";
import { NoticeRow } from "@/ui/notice-row";
import { KEY_RING_LOCKED_TEXT, RUN_ONLY_SIGN_IN_TEXT, useKeyRingStatus } from "./key-ring-status";
import { loadRefreshToken } from "./refresh-token";
import { ensureFreshAuthSession } from "./session";

/** How often a key ring that could not be reached is asked again. */
export const KEY_RING_RETRY_MS = 3000;

/** Asks an unreachable key ring again every few seconds; once it answers, renews the kept session. */
export function KeyRingRetry() {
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

  return null;
}

export function KeyRingNotice() {
  const status = useKeyRingStatus();
  if (status === "available") return null;
  return (
    <NoticeRow slot="key-ring-notice">
      <p className="min-w-0 flex-1">{status === "runOnly" ? RUN_ONLY_SIGN_IN_TEXT : KEY_RING_LOCKED_TEXT}</p>
    </NoticeRow>
  );
}
