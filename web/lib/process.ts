// Client of the host's process service.
import { hostCall } from "./bridge";

/**
 * Sent by the host to every window when the program is about to end (the menu's Quit and
 * its shortcut, a signal, the session ending) or to restart. The host waits until each
 * window that listens has answered with `answerQuitNotice`, for a few seconds at most.
 */
export const APP_WILL_QUIT_EVENT = "pennova:app-will-quit";
export const APP_WILL_RESTART_EVENT = "pennova:app-will-restart";

export async function relaunch(): Promise<void> {
  await hostCall("plugin:process|restart");
}

/** Tells the host that this window has written everything it held and the program may end. */
export async function answerQuitNotice(): Promise<void> {
  await hostCall("plugin:process|ready_to_quit");
}
