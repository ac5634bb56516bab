import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { queryKeys, settingsService, useLocalSettings } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import { useSqliteHost } from "@/store/testing/sqlite-host";
import { useAccountSettings, useDefaultNoteSettings } from "./use-settings-record";

function wrapper(client = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } })) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
});
afterEach(() => vi.useRealTimers());

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
}

describe("useAccountSettings", () => {
  it("a stored empty language reads as en, empty currency as USD", async () => {
    await settingsService.saveAccount({ settings: { country: "FRA", language: "", currency: "" } });
    const { result } = renderHook(() => useAccountSettings(), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.accountSettings).toEqual({ country: "FRA", language: "en", currency: "USD" }));
  });

  it("three quick changes of the country save once, with the last value", async () => {
    const save = vi.spyOn(settingsService, "saveAccount");
    const { result } = renderHook(() => useAccountSettings(), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.accountSettings).not.toBeNull());
    vi.useFakeTimers();
    const loaded = result.current.accountSettings!;
    for (const country of ["CAN", "FRA", "JPN"]) {
      act(() => result.current.setAccountSettings({ ...loaded, country }));
      await advance(100);
    }
    expect(save).not.toHaveBeenCalled();
    await advance(300);
    vi.useRealTimers();
    await waitFor(() => expect(save).toHaveBeenCalledTimes(1));
    expect(save.mock.calls[0][0]).toEqual({ settings: { country: "JPN", language: "en", currency: "USD" } });
  });

  it("a change back to the loaded value before the wait ends saves nothing", async () => {
    const save = vi.spyOn(settingsService, "saveAccount");
    const { result } = renderHook(() => useAccountSettings(), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.accountSettings).not.toBeNull());
    vi.useFakeTimers();
    const loaded = result.current.accountSettings!;
    act(() => result.current.setAccountSettings({ ...loaded, country: "CAN" }));
    await advance(200);
    act(() => result.current.setAccountSettings({ ...loaded }));
    await advance(1000);
    expect(save).not.toHaveBeenCalled();
  });

  it("only the changed field is written over a record another window saved meanwhile", async () => {
    const { result } = renderHook(() => useAccountSettings(), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.accountSettings).not.toBeNull());
    await settingsService.saveAccount({ settings: { country: "", language: "fr", currency: "EUR" } });
    act(() => result.current.setAccountSettings({ ...result.current.accountSettings!, country: "BEL" }));
    await waitFor(async () => expect(await settingsService.getAccount()).toEqual({ country: "BEL", language: "fr", currency: "EUR" }));
  });

  it("closing before the wait ends writes the pending change at once", async () => {
    const { result, unmount } = renderHook(() => useAccountSettings(), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.accountSettings).not.toBeNull());
    const save = vi.spyOn(settingsService, "saveAccount");
    act(() => result.current.setAccountSettings({ ...result.current.accountSettings!, currency: "JPY" }));
    unmount();
    await waitFor(() => expect(save).toHaveBeenCalled(), { timeout: 200 });
    await waitFor(async () => expect((await settingsService.getAccount()).currency).toBe("JPY"));
  });

  it("a load failure shows its message", async () => {
    vi.spyOn(settingsService, "getAccount").mockRejectedValueOnce(new Error(""));
    const { result } = renderHook(() => useAccountSettings(), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.errorMessage).toBe("Failed to load account settings."));
  });
});

describe("useDefaultNoteSettings", () => {
  it("choosing Full stores it for the window's organisation only (SQL store)", async () => {
    const host = await useSqliteHost();
    try {
      const { result } = renderHook(() => useDefaultNoteSettings({ organizationId: " org-1 " }), { wrapper: wrapper() });
      await waitFor(() => expect(result.current.defaultNoteSettings).not.toBeNull());
      act(() => result.current.setDefaultNoteSettings({ ...result.current.defaultNoteSettings!, pageWidth: "full" }));
      await waitFor(async () => expect((await settingsService.getDefaultNote({ organizationId: "org-1" })).pageWidth).toBe("full"));
      expect((await settingsService.getDefaultNote({ organizationId: "org-2" })).pageWidth).toBe("wide");
      // The change is queued for sync like any other settings write.
      expect(host.rows("SELECT entity_type FROM sync_operations WHERE organization_id = 'org-1'").length).toBeGreaterThan(0);
    } finally {
      host.close();
    }
  });

  it("choosing Full updates the organisation's query", async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const { result } = renderHook(() => useDefaultNoteSettings({ organizationId: " org-1 " }), { wrapper: wrapper(client) });
    await waitFor(() =>
      expect(result.current.defaultNoteSettings).toEqual({ pageWidth: "wide", showOutline: false, showLastEdited: false, showToc: false }),
    );
    act(() => result.current.setDefaultNoteSettings({ ...result.current.defaultNoteSettings!, pageWidth: "full" }));
    await waitFor(async () => expect((await settingsService.getDefaultNote({ organizationId: "org-1" })).pageWidth).toBe("full"));
    await waitFor(() => expect(client.getQueryData(queryKeys.Settings.DefaultNote("org-1"))).toMatchObject({ pageWidth: "full" }));
  });

  it("a save failure shows the fallback text", async () => {
    vi.spyOn(settingsService, "saveDefaultNote").mockRejectedValueOnce("nope");
    const { result } = renderHook(() => useDefaultNoteSettings({ organizationId: "" }), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.defaultNoteSettings).not.toBeNull());
    act(() => result.current.setDefaultNoteSettings({ ...result.current.defaultNoteSettings!, showToc: true }));
    await waitFor(() => expect(result.current.errorMessage).toBe("Failed to save default note settings."));
  });
});

describe("useLocalSettings inside the dialog", () => {
  it("closing writes a pending change at once, and never the note lock read when it opened", async () => {
    const { result, unmount } = renderHook(() => useLocalSettings(), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.localSettings).not.toBeNull());
    // The vault stores its configuration while the dialog is open.
    const newer = { configured: true, passphraseHash: "hash-2", passphraseSalt: "salt-2", disclaimerAcknowledged: true, version: 1 };
    await settingsService.patchLocal({ noteLock: newer });
    const save = vi.spyOn(settingsService, "patchLocal");
    act(() => result.current.setLocalSettings({ ...result.current.localSettings!, autoUpdateEnabled: false }));
    unmount();
    await waitFor(() => expect(save).toHaveBeenCalledWith({ autoUpdateEnabled: false }), { timeout: 200 });
    await waitFor(async () => expect((await settingsService.getLocal()).autoUpdateEnabled).toBe(false));
    expect((await settingsService.getLocal()).noteLock).toMatchObject(newer);
  });
});
