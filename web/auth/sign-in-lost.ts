// Whether the service has refused this session's renewal: the notes stay on the
// device and keep being queued, but nothing reaches the service until someone
// signs in again. The session row stays (the workspace keeps working); every
// window hears of the loss and of the sign-in that ends it.
import { emitEvent, listenEvent, type UnlistenFn } from "@/lib/event";
import { loadAuthSessionRow } from "@/store/auth-session-row";
import { isNativeAuthError, NativeAuthErrorCode } from "./native-auth-error";

/** Dispatched on the window whenever this window's view of the loss changes; detail `{ lost }`. */
export const SIGN_IN_LOST_CHANGED_EVENT = "pennova:native-auth-sign-in-lost-changed";
/** Announced to every window when a renewal was refused. */
export const SIGN_IN_LOST_EVENT = "native-auth-sign-in-lost";
/** Announced to every window when a sign-in succeeded. */
export const SIGNED_IN_EVENT = "native-auth-signed-in";

let lost = false;

export function isSignInLost(): boolean {
  return lost;
}

/**
 * Whether a renewal failure cannot pass by itself: the service refused the refresh
 * token (`invalid_grant`) or there is none. A network failure, a time-out or a
 * server error is transient: the next run tries again.
 */
export function isRefusedRenewal(failure: unknown): boolean {
  return isNativeAuthError(failure, NativeAuthErrorCode.RefreshTokenInvalid, NativeAuthErrorCode.RefreshTokenMissing);
}

/**
 * Whether a renewal failure means this device's sign-in was lost: the service
 * refused the grant, or the key ring lost a token a sign-in had stored (the
 * session row is written only after its token, and a sign-out removes both). A
 * device that never signed in has no token to lose and is not signed out of sync.
 */
export async function isLostSignIn(failure: unknown): Promise<boolean> {
  if (isNativeAuthError(failure, NativeAuthErrorCode.RefreshTokenInvalid)) return true;
  if (!isNativeAuthError(failure, NativeAuthErrorCode.RefreshTokenMissing)) return false;
  return (await loadAuthSessionRow().catch(() => null)) !== null;
}

/** Marks the sign-in lost when the renewal failure says so; answers whether it did. */
export async function markSignInLostBy(failure: unknown): Promise<boolean> {
  if (!(await isLostSignIn(failure))) return false;
  await markSignInLost();
  return true;
}

function setLost(next: boolean): void {
  if (lost === next) return;
  lost = next;
  if (typeof window !== "undefined") window.dispatchEvent(new CustomEvent(SIGN_IN_LOST_CHANGED_EVENT, { detail: { lost } }));
}

async function announce(event: string): Promise<void> {
  try {
    await emitEvent(event);
  } catch (failure) {
    console.warn("Failed to tell the other windows about the sign-in", failure);
  }
}

/** The service refused the renewal: this window and every other one show it. */
export async function markSignInLost(): Promise<void> {
  setLost(true);
  await announce(SIGN_IN_LOST_EVENT);
}

/** A sign-in succeeded: this window and every other one go back to syncing. */
export async function markSignedIn(): Promise<void> {
  setLost(false);
  await announce(SIGNED_IN_EVENT);
}

/** Takes over what the other windows announce; answers the removal of both listeners. */
export async function listenForSignInElsewhere(): Promise<UnlistenFn> {
  const stops = await Promise.all([
    listenEvent(SIGN_IN_LOST_EVENT, () => setLost(true)),
    listenEvent(SIGNED_IN_EVENT, () => setLost(false)),
  ]);
  return () => stops.forEach((stop) => stop());
}

/** Listens for changes of this window's view of the loss; answers the removal. */
export function onSignInLostChanged(listener: (lost: boolean) => void): () => void {
  const handler = (event: Event) => listener((event as CustomEvent<{ lost: boolean }>).detail.lost);
  window.addEventListener(SIGN_IN_LOST_CHANGED_EVENT, handler);
  return () => window.removeEventListener(SIGN_IN_LOST_CHANGED_EVENT, handler);
}

/** Tests: back to signed in without telling anyone. */
export function resetSignInLost(): void {
  lost = false;
}
