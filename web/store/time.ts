// Organisation ids and time stamps shared by every store module.

/** Organisation of data made before any organisation was known. */
export const LEGACY_ORGANIZATION_ID = "__legacy__";
/** Organisation id of device-wide settings and sync state rows. */
export const DEVICE_ORGANIZATION_ID = "";

export { nowIso } from "@/lib/time";

/** The organisation of an operation: an empty or missing id means the legacy organisation. */
export function resolveOrganizationId(organizationId?: string | null): string {
  const trimmed = typeof organizationId === "string" ? organizationId.trim() : "";
  return trimmed === "" ? LEGACY_ORGANIZATION_ID : trimmed;
}

/**
 * Brings a time stamp that came from outside (the web service) into the stored form,
 * UTC with milliseconds and a trailing Z, so that comparing the texts compares the times.
 * A text that is no date is returned unchanged.
 */
export function toStoredTimestamp(value: string): string {
  const time = Date.parse(value);
  return Number.isNaN(time) ? value : new Date(time).toISOString();
}

// The last stamp this page gave out, as milliseconds since the epoch.
let lastIssuedMs = 0;
let clock: () => number = () => Date.now();

/**
 * The `updated_at` of a new version of a record: the current time, but never at or
 * before the version it replaces (`previous`, the stored stamp) nor before a stamp
 * this page gave out already. A hybrid logical clock: a device whose clock once ran
 * ahead, or runs behind the other devices', still stamps its edits later than the
 * versions it has seen, so last-writer-wins never throws a new edit away as old.
 * Every write of a synced record's `updated_at` takes its stamp from here.
 */
export function nextUpdatedAt(...previous: (string | null | undefined)[]): string {
  let floor = lastIssuedMs;
  for (const stamp of previous) {
    const time = typeof stamp === "string" ? Date.parse(stamp) : Number.NaN;
    if (!Number.isNaN(time) && time >= floor) floor = time;
  }
  const now = clock();
  const next = now > floor ? now : floor + 1;
  lastIssuedMs = next;
  return new Date(next).toISOString();
}

/** Tests only: the wall clock `nextUpdatedAt` reads, and the stamps it remembers forgotten. */
export function setUpdatedAtClockForTests(read: (() => number) | null): void {
  clock = read ?? (() => Date.now());
  lastIssuedMs = 0;
}
