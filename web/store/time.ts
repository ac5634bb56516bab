// Organisation ids and time stamps shared by every store module.

/** Organisation of data made before any organisation was known. */
export const LEGACY_ORGANIZATION_ID = "__legacy__";
/** Organisation id of device-wide settings and sync state rows. */
export const DEVICE_ORGANIZATION_ID = "";

/** The current time as ISO-8601 UTC text with milliseconds (YYYY-MM-DDTHH:MM:SS.sssZ). */
export function nowIso(): string {
  return new Date().toISOString();
}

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
