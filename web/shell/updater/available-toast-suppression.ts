// Shared by every window through local storage: after one window announces an
// update found at start-up, the others stay quiet about that version for 120 s.
export const suppressionStorageKey = "pennova-app-update:available-toast-version";
export const suppressionWindowMs = 120_000;

export interface AvailableToastSuppression {
  version: string;
  expiresAt: number;
}

export function readSuppression(): AvailableToastSuppression | null {
  try {
    const raw = window.localStorage.getItem(suppressionStorageKey);
    if (raw === null) return null;
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed !== "object" || parsed === null) return null;
    const { version, expiresAt } = parsed as Record<string, unknown>;
    if (typeof version !== "string" || typeof expiresAt !== "number" || Number.isNaN(expiresAt)) return null;
    return { version, expiresAt };
  } catch {
    return null;
  }
}

export function isVersionSuppressed(version: string, now = Date.now()): boolean {
  const record = readSuppression();
  return record !== null && now <= record.expiresAt && record.version === version;
}

export function writeSuppression(version: string, now = Date.now()): void {
  try {
    const record: AvailableToastSuppression = { version, expiresAt: now + suppressionWindowMs };
    window.localStorage.setItem(suppressionStorageKey, JSON.stringify(record));
  } catch {
    // Storage unavailable: the other windows may announce the update too.
  }
}

export function removeSuppression(): void {
  try {
    window.localStorage.removeItem(suppressionStorageKey);
  } catch {
    // Nothing to remove.
  }
}
