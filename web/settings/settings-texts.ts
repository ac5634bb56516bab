// Texts and small rules of the settings pages, kept apart from the views so
// they can be checked as tables.
import { prettyDate } from "@/lib/format/dates";
import type { AuthUser } from "@/auth/use-native-auth-session";
import type { SyncStatus } from "@/sync/sync-runner";

export const FALLBACK_BUILD_NUMBER = "260611214742";

export const SETTINGS_WEBSITE_ORIGIN = "https://pennova.app";
export const SETTINGS_CONTACT_URL = "https://pennova.app/contact";

export interface AboutLink {
  label: string;
  description: string;
  href: string;
}

export const aboutLinks: readonly AboutLink[] = [
  {
    label: "Terms and Conditions",
    description: "Review the terms that govern use of Pennova.",
    href: `${SETTINGS_WEBSITE_ORIGIN}/policies/terms-of-service`,
  },
  {
    label: "Privacy Policy",
    description: "Read how your information is handled and protected.",
    href: `${SETTINGS_WEBSITE_ORIGIN}/policies/privacy-policy`,
  },
  { label: "Website", description: "Visit the Pennova website in your default browser.", href: `${SETTINGS_WEBSITE_ORIGIN}/` },
  { label: "Contact Us", description: "Support, Feedback, and more.", href: SETTINGS_CONTACT_URL },
];

/** An address the default browser may be asked to open: http(s) with a host part, or mailto with a recipient. */
export function isOpenableLink(href: string): boolean {
  return /^https?:\/\/\S/i.test(href) || /^mailto:[^\s#]/i.test(href);
}

/** The version row of the About page. */
export function versionLabel(metadata: { version: string; buildNumber: string | null } | null): string {
  if (!metadata) return "Loading version...";
  if (metadata.buildNumber === "") return metadata.version;
  return `${metadata.version} (${metadata.buildNumber ?? FALLBACK_BUILD_NUMBER})`;
}

export function accountDisplayName(user: Pick<AuthUser, "name" | "firstName" | "lastName" | "email">): string {
  const name = (user.name ?? "").trim();
  if (name) return name;
  const joined = [user.firstName, user.lastName]
    .map((part) => (part ?? "").trim())
    .filter(Boolean)
    .join(" ");
  return joined || (user.email ?? "");
}

export function signedInLabel(user: Pick<AuthUser, "name" | "firstName" | "lastName" | "email">): string {
  const name = accountDisplayName(user);
  return user.email ? `${name} | ${user.email}` : name;
}

const phaseLabels: Record<string, string> = {
  disabled: "Disabled",
  syncing: "Syncing",
  synced: "Synced",
  pending_changes: "Pending changes",
  error: "Sync error",
};

export function syncPhaseLabel(phase: string): string {
  return phaseLabels[phase] ?? "Unknown";
}

export function syncDescription(status: SyncStatus): string {
  if (!status.enabled) return "Sync is off for this workspace.";
  if (status.phase === "syncing") return "Sync in progress.";
  if (status.phase === "error") return status.error || "Sync failed.";
  if (status.pendingCount > 0) return `${status.pendingCount} change(s) waiting to sync.`;
  if (status.lastSyncedAt) return `Last synced ${prettyDate(status.lastSyncedAt, true)}.`;
  return "Ready to sync.";
}

export function repairDescription(status: SyncStatus): string {
  const reconcile = status.reconcile;
  if (!status.enabled) return "Enable cloud sync to run repair checks.";
  if (reconcile.running) return "Reconciling local and cloud ids.";
  if (reconcile.lastError) return `Last repair failed: ${reconcile.lastError}`;
  if (reconcile.lastSuccessAt) return `Last repaired ${prettyDate(reconcile.lastSuccessAt, true)}.`;
  if (reconcile.lastRunAt) return `Last checked ${prettyDate(reconcile.lastRunAt, true)}.`;
  return "No repair run yet.";
}

export interface ShortcutRow {
  action: string;
  keys: readonly string[];
}

export interface ShortcutGroup {
  title: string;
  rows: readonly ShortcutRow[];
}

// The Command key of the menus is Ctrl here, and the Option key is Alt.
const MOD = "Ctrl";
const ALT = "Alt";

export const keyboardShortcutGroups: readonly ShortcutGroup[] = [
  {
    title: "App Commands",
    rows: [
      { action: "New note", keys: [MOD, "N"] },
      { action: "Close active note/tab", keys: [MOD, "W"] },
      { action: "Open Settings", keys: [MOD, ","] },
      { action: "Open selected or active note in current window tabs", keys: [MOD, "Enter"] },
      { action: "Open selected or active note in focused window", keys: [MOD, "⇧", "Enter"] },
      { action: "Toggle vault lock/unlock", keys: [MOD, "⇧", "L"] },
      { action: "Auto-format active note", keys: [ALT, "⇧", "F"] },
    ],
  },
  {
    title: "Sidebar Navigation",
    rows: [
      { action: "Select and activate previous visible sidebar note", keys: ["↑"] },
      { action: "Select and activate next visible sidebar note", keys: ["↓"] },
      { action: "Extend or shrink selection range upward", keys: ["⇧", "↑"] },
      { action: "Extend or shrink selection range downward", keys: ["⇧", "↓"] },
      { action: "Jump to first visible sidebar note", keys: [MOD, "↑"] },
      { action: "Jump to last visible sidebar note", keys: [MOD, "↓"] },
      { action: "Extend selection to first visible sidebar note", keys: [MOD, "⇧", "↑"] },
      { action: "Extend selection to last visible sidebar note", keys: [MOD, "⇧", "↓"] },
    ],
  },
  {
    title: "Tab Navigation",
    rows: [
      { action: "Select and activate previous visible tab", keys: ["←"] },
      { action: "Select and activate next visible tab", keys: ["→"] },
      { action: "Extend or shrink selected tab range left", keys: ["⇧", "←"] },
      { action: "Extend or shrink selected tab range right", keys: ["⇧", "→"] },
      { action: "Jump to first visible tab", keys: [MOD, "←"] },
      { action: "Jump to last visible tab", keys: [MOD, "→"] },
      { action: "Extend selection to first visible tab", keys: [MOD, "⇧", "←"] },
      { action: "Extend selection to last visible tab", keys: [MOD, "⇧", "→"] },
    ],
  },
];
