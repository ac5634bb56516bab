// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { currencyTable } from "@/lib/currency-table";
import type { SyncStatus } from "@/sync/sync-runner";
import { countryOptions, currencyOptions, languageOptions } from "./settings-options";
import {
  aboutLinks,
  isOpenableLink,
  keyboardShortcutGroups,
  repairDescription,
  signedInLabel,
  syncDescription,
  syncPhaseLabel,
  versionLabel,
} from "./settings-texts";
import { signOutFromSettings } from "./sign-out";

describe("option lists", () => {
  it("countries: 247, fourteen featured, then by name in code-point order with Åland Islands last", () => {
    expect(countryOptions).toHaveLength(247);
    expect(countryOptions.slice(0, 3).map((o) => o.value)).toEqual(["USA", "CAN", "FRA"]);
    expect(countryOptions[12]).toEqual({ value: "KOR", label: "Republic of Korea" });
    const rest = countryOptions.slice(14).map((o) => o.label);
    expect(rest).toEqual([...rest].sort());
    expect(countryOptions.at(-1)).toEqual({ value: "ALA", label: "Åland Islands" });
    expect(new Set(countryOptions.map((o) => o.value)).size).toBe(247);
  });

  it("languages: 184, English first; currencies follow the currency table", () => {
    expect(languageOptions).toHaveLength(184);
    expect(languageOptions.slice(0, 4).map((o) => o.label)).toEqual(["English", "Spanish", "French", "Portuguese"]);
    expect(currencyOptions).toHaveLength(currencyTable.length);
    expect(currencyOptions[0]).toEqual({ value: "USD", label: "US Dollars" });
  });
});

describe("About page", () => {
  it.each([
    ["https://pennova.app/", true],
    ["HTTP://x", true],
    ["https://", false],
    ["https:// x", false],
    ["mailto:help@pennova.app", true],
    ["MAILTO:a", true],
    ["mailto:", false],
    ["mailto:#x", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["", false],
  ])("%j openable: %s", (href, openable) => {
    expect(isOpenableLink(href)).toBe(openable);
  });

  it("links in order, each openable", () => {
    expect(aboutLinks.map((l) => l.label)).toEqual(["Terms and Conditions", "Privacy Policy", "Website", "Contact Us"]);
    expect(aboutLinks.every((l) => isOpenableLink(l.href))).toBe(true);
    expect(aboutLinks[0].href.endsWith("/policies/terms-of-service")).toBe(true);
  });

  it.each([
    [null, "Loading version..."],
    [{ version: "0.1.21", buildNumber: null }, "0.1.21 (260611214742)"],
    [{ version: "0.1.21", buildNumber: "42" }, "0.1.21 (42)"],
    [{ version: "0.1.21", buildNumber: "" }, "0.1.21"],
  ])("version %j reads %j", (metadata, label) => {
    expect(versionLabel(metadata)).toBe(label);
  });
});

describe("account and sync texts", () => {
  it.each([
    [{ name: "Ada L", firstName: "Ada", lastName: "Lovelace", email: "ada@x.test" }, "Ada L | ada@x.test"],
    [{ name: null, firstName: "Ada", lastName: null, email: "ada@x.test" }, "Ada | ada@x.test"],
    [{ name: "", firstName: null, lastName: null, email: "ada@x.test" }, "ada@x.test | ada@x.test"],
    [{ name: "Ada", firstName: null, lastName: null, email: "" }, "Ada"],
  ])("user %j is shown as %j", (user, label) => {
    expect(signedInLabel(user)).toBe(label);
  });

  const base: SyncStatus = {
    organizationId: "org",
    enabled: true,
    phase: "synced",
    pendingCount: 0,
    lastSyncedAt: null,
    reason: null,
    error: null,
    reconcile: { running: false, lastRunAt: null, lastSuccessAt: null, lastError: null },
  };
  it.each<[Partial<SyncStatus>, string, string]>([
    [{ enabled: false, phase: "disabled" }, "Sync is off for this workspace.", "Enable cloud sync to run repair checks."],
    [{ phase: "syncing" }, "Sync in progress.", "No repair run yet."],
    [{ phase: "error", error: "Boom" }, "Boom", "No repair run yet."],
    [{ phase: "error" }, "Sync failed.", "No repair run yet."],
    [{ pendingCount: 3, phase: "pending_changes" }, "3 change(s) waiting to sync.", "No repair run yet."],
    [
      { reconcile: { running: true, lastRunAt: null, lastSuccessAt: null, lastError: "x" } },
      "Ready to sync.",
      "Reconciling local and cloud ids.",
    ],
    [
      { reconcile: { running: false, lastRunAt: null, lastSuccessAt: null, lastError: "denied" } },
      "Ready to sync.",
      "Last repair failed: denied",
    ],
  ])("status %j: %j / %j", (patch, sync, repair) => {
    const status = { ...base, ...patch };
    expect(syncDescription(status)).toBe(sync);
    expect(repairDescription(status)).toBe(repair);
  });

  it("times are written with prettyDate", () => {
    const status = {
      ...base,
      lastSyncedAt: "2026-01-01T10:00:00.000Z",
      reconcile: { ...base.reconcile, lastRunAt: "2026-01-01T10:00:00.000Z" },
    };
    expect(syncDescription(status)).toMatch(/^Last synced .+\.$/);
    expect(repairDescription(status)).toMatch(/^Last checked .+\.$/);
  });

  it.each([
    ["disabled", "Disabled"],
    ["syncing", "Syncing"],
    ["synced", "Synced"],
    ["pending_changes", "Pending changes"],
    ["error", "Sync error"],
    ["offline", "Unknown"],
  ])("phase %s is %j", (phase, label) => {
    expect(syncPhaseLabel(phase)).toBe(label);
  });
});

describe("keyboard page", () => {
  it("three groups; the Command key is shown as Ctrl", () => {
    expect(keyboardShortcutGroups.map((g) => [g.title, g.rows.length])).toEqual([
      ["App Commands", 7],
      ["Sidebar Navigation", 8],
      ["Tab Navigation", 8],
    ]);
    const keys = keyboardShortcutGroups.flatMap((g) => g.rows.flatMap((r) => r.keys));
    expect(keys).not.toContain("⌘");
    expect(keyboardShortcutGroups[0].rows[2]).toEqual({ action: "Open Settings", keys: ["Ctrl", ","] });
  });
});

describe("signOutFromSettings", () => {
  function deps(token: string | null, revokeFails = false) {
    const order: string[] = [];
    return {
      order,
      deps: {
        organizationId: " org-1 ",
        loadToken: vi.fn(async () => token),
        revoke: vi.fn(async () => {
          order.push("revoke");
          if (revokeFails) throw new Error("offline");
        }),
        lock: vi.fn(async (org: string) => void order.push(`lock ${org}`)),
        signOut: vi.fn(async () => void order.push("signOut")),
        navigate: vi.fn((path: string) => void order.push(`navigate ${path}`)),
      },
    };
  }

  it.each([
    ["no token: no revoke request", null, false, ["lock org-1", "signOut", "navigate /auth"]],
    ["a token is revoked first", "rt-1", false, ["revoke", "lock org-1", "signOut", "navigate /auth"]],
    ["a failed revoke is logged and the sign-out goes on", "rt-1", true, ["revoke", "lock org-1", "signOut", "navigate /auth"]],
  ])("%s", async (_, token, fails, expected) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { order, deps: d } = deps(token, fails);
    await signOutFromSettings(d);
    expect(order).toEqual(expected);
    if (fails) expect(error).toHaveBeenCalledWith("Failed to revoke native OAuth session", expect.any(Error));
    if (token) expect(d.revoke).toHaveBeenCalledWith(token);
  });
});
