// What this window knows about the system key ring beyond its one item: whether
// the last read or write found it unreachable (locked, or no Secret Service),
// and whether the signed-in session was kept for this run only because no key
// ring could store it. The interface follows both through `useKeyRingStatus`.
import { useSyncExternalStore } from "react";
import { nowIso } from "@/lib/time";

/** The host's description of a key ring it cannot reach starts with this. */
export const KEY_RING_UNREACHABLE_PREFIX = "Couldn't access platform secure storage: ";

/** Local-storage mark of a sign-in kept in the host's memory for its run (no token, only the fact). */
export const RUN_ONLY_SIGN_IN_KEY = "pennova.auth.signedInForThisRun";

export const NO_KEY_RING_TEXT = "No system key ring is available. Install or unlock GNOME Keyring or KWallet to stay signed in.";
export const KEY_RING_LOCKED_TEXT =
  "The system key ring is locked or not running. Pennova keeps your sign-in and will use it once the key ring is available.";
export const RUN_ONLY_SIGN_IN_TEXT =
  "You are signed in until you quit Pennova. No system key ring is available to keep your sign-in, so you will sign in again next time.";
export const STAY_SIGNED_IN_FOR_RUN_TEXT = "Stay signed in until you quit";

/** Whether a key-ring command failed because the key ring could not be reached. */
export function isKeyRingUnreachableText(text: string): boolean {
  return text.startsWith(KEY_RING_UNREACHABLE_PREFIX);
}

let unreachable = false;
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of [...listeners]) listener();
}

export function setKeyRingUnreachable(value: boolean): void {
  if (unreachable === value) return;
  unreachable = value;
  notify();
}

export function isKeyRingUnreachable(): boolean {
  return unreachable;
}

export function isSignedInForThisRunOnly(): boolean {
  try {
    return window.localStorage.getItem(RUN_ONLY_SIGN_IN_KEY) !== null;
  } catch {
    return false;
  }
}

export function markSignedInForThisRunOnly(value: boolean): void {
  if (value) window.localStorage.setItem(RUN_ONLY_SIGN_IN_KEY, nowIso());
  else window.localStorage.removeItem(RUN_ONLY_SIGN_IN_KEY);
  notify();
}

export type KeyRingStatus = "available" | "unreachable" | "runOnly";

function currentStatus(): KeyRingStatus {
  if (isSignedInForThisRunOnly()) return "runOnly";
  return unreachable ? "unreachable" : "available";
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  // Another window's mark arrives as a storage event.
  window.addEventListener("storage", listener);
  return () => {
    listeners.delete(listener);
    window.removeEventListener("storage", listener);
  };
}

export function useKeyRingStatus(): KeyRingStatus {
  return useSyncExternalStore(subscribe, currentStatus, () => "available");
}
