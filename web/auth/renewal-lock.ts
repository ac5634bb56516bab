// Every window renews with the one refresh token of the key ring, and the service
// spends a token on use. Renewals therefore run one at a time across all windows
// of the application, under a lock of the page's origin that WebKit shares between
// its web views.
export const RENEWAL_LOCK_NAME = "pennova.oauth.renewal";

interface LockManagerLike {
  request<T>(name: string, options: { mode: "exclusive" }, callback: () => Promise<T>): Promise<T>;
}

function lockManager(): LockManagerLike | null {
  if (typeof navigator === "undefined") return null;
  const locks = (navigator as Navigator & { locks?: LockManagerLike }).locks;
  return locks && typeof locks.request === "function" ? locks : null;
}

/**
 * Runs `task` holding the renewal lock. Where the page has no lock manager the
 * task runs at once; the renewal's second attempt with a changed key-ring token
 * then covers the race.
 */
export function withRenewalLock<T>(task: () => Promise<T>): Promise<T> {
  const locks = lockManager();
  return locks ? locks.request(RENEWAL_LOCK_NAME, { mode: "exclusive" }, task) : task();
}
