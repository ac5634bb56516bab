// What a window does before the program ends or restarts, or its user signs out: every
// pending text of the page is written first, and the host hears when that is done.
import { useEffect } from "react";
import { addBeforeSignOut } from "@/auth/session";
import { listenEvent } from "@/lib/event";
import { answerQuitNotice, APP_WILL_QUIT_EVENT, APP_WILL_RESTART_EVENT } from "@/lib/process";
import { flushAllNotesDataSaves } from "./notes-data";

/**
 * Writes every pending text of this page, then tells the host that the window may go. An
 * answer goes out even when a save failed: the failure is in the log, and the host would
 * otherwise only wait longer for nothing.
 */
export async function flushThenAnswerQuit(
  flush: () => Promise<void> = flushAllNotesDataSaves,
  answer: () => Promise<void> = answerQuitNotice,
): Promise<void> {
  try {
    await flush();
  } catch (error) {
    console.error("Failed to write the pending notes before the program ends.", error);
  }
  await answer().catch((error: unknown) => console.error("Failed to answer the host's quit notice.", error));
}

/** Before the program ends or restarts, or the user signs out, every pending text of this page is written. */
export function useFlushBeforeQuit() {
  useEffect(() => {
    const unlisteners: (() => void)[] = [];
    let stopped = false;
    for (const event of [APP_WILL_QUIT_EVENT, APP_WILL_RESTART_EVENT]) {
      void listenEvent(event, () => void flushThenAnswerQuit())
        .then((stop) => {
          if (stopped) stop();
          else unlisteners.push(stop);
        })
        .catch(() => {});
    }
    const onHide = () => void flushAllNotesDataSaves();
    window.addEventListener("pagehide", onHide);
    // Signing out reloads the window into the sign-in page: what was typed last is written first.
    const removeBeforeSignOut = addBeforeSignOut(flushAllNotesDataSaves);
    return () => {
      stopped = true;
      removeBeforeSignOut();
      for (const stop of unlisteners) stop();
      window.removeEventListener("pagehide", onHide);
    };
  }, []);
}
