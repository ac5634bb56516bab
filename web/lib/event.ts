import { emit, isDesktopShell, listen, type BridgeEvent, type UnlistenFn } from "./bridge";

export type { BridgeEvent, UnlistenFn };

// Outside the desktop host the event bus is played by the page itself: the
// emitting page's listeners get the event at once, and a local-storage mirror
// carries it to the other pages of the same origin through their `storage`
// event (which never fires in the page that wrote the entry).
const MIRROR_PREFIX = "pennova:event:";
const PAGE_EVENT_PREFIX = "pennova-bus:";
let mirrorSequence = 0;

function emitInPage(event: string, payload: unknown): void {
  window.dispatchEvent(new CustomEvent(PAGE_EVENT_PREFIX + event, { detail: { event, payload } }));
  try {
    mirrorSequence += 1;
    window.localStorage.setItem(
      MIRROR_PREFIX + event,
      JSON.stringify({ payload: payload ?? null, stamp: `${Date.now()}-${mirrorSequence}-${Math.random()}` }),
    );
  } catch {
    // Storage full or unavailable: the other pages miss this event.
  }
}

function listenInPage<T>(event: string, handler: (event: BridgeEvent<T>) => void): UnlistenFn {
  const onPage = (e: Event) => handler((e as CustomEvent<BridgeEvent<T>>).detail);
  const onStorage = (e: StorageEvent) => {
    if (e.key !== MIRROR_PREFIX + event || e.newValue === null) return;
    try {
      const { payload } = JSON.parse(e.newValue) as { payload: T };
      handler({ event, payload });
    } catch {
      // Not a mirror entry written by this module.
    }
  };
  window.addEventListener(PAGE_EVENT_PREFIX + event, onPage);
  window.addEventListener("storage", onStorage);
  return () => {
    window.removeEventListener(PAGE_EVENT_PREFIX + event, onPage);
    window.removeEventListener("storage", onStorage);
  };
}

// Delivers the payload to the listeners of every window, the sender's included.
export function emitEvent(event: string, payload?: unknown): Promise<void> {
  if (isDesktopShell()) {
    try {
      return emit(event, payload);
    } catch (error) {
      return Promise.reject(error);
    }
  }
  if (typeof window !== "undefined") emitInPage(event, payload);
  return Promise.resolve();
}

export function listenEvent<T = unknown>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> {
  if (isDesktopShell()) {
    try {
      return listen<T>(event, handler);
    } catch (error) {
      return Promise.reject(error);
    }
  }
  if (typeof window === "undefined") return Promise.resolve(() => {});
  return Promise.resolve(listenInPage(event, handler));
}
