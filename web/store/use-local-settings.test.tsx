import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "@/lib/testing/deferred";
import { resetStores } from "./get-store";
import { queryKeys } from "./query-keys";
import { resetBrowserLocalState } from "./memory-store";
import { settingsService } from "./services";
import { useLocalSettings } from "./use-local-settings";

function wrapper(client = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } })) {
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
});
afterEach(() => {
  vi.useRealTimers();
});

async function renderLoaded(client?: QueryClient) {
  const view = renderHook(() => useLocalSettings(), { wrapper: wrapper(client) });
  await waitFor(() => expect(view.result.current.localSettings).not.toBeNull());
  return view;
}

describe("useLocalSettings", () => {
  it("loads the local settings", async () => {
    const { result } = await renderLoaded();
    expect(result.current).toMatchObject({ isHydrating: false, isSaving: false, errorMessage: null });
    expect(result.current.localSettings).toMatchObject({ theme: "system", autoUpdateEnabled: true });
  });

  it("saves once, the last of several edits within 350 ms", async () => {
    const save = vi.spyOn(settingsService, "patchLocal");
    const { result } = await renderLoaded();
    vi.useFakeTimers();
    const loaded = result.current.localSettings!;
    for (const theme of ["dark", "light", "dark"] as const) {
      act(() => result.current.setLocalSettings({ ...loaded, theme }));
      await act(async () => {
        vi.advanceTimersByTime(200);
      });
    }
    expect(save).not.toHaveBeenCalled();
    await act(async () => {
      vi.advanceTimersByTime(200);
    });
    vi.useRealTimers();
    await waitFor(() => expect(save).toHaveBeenCalledTimes(1));
    expect(save.mock.calls[0][0]).toEqual({ theme: "dark" });
    expect((await settingsService.getLocal()).theme).toBe("dark");
  });

  it("an edit back to the loaded value saves nothing", async () => {
    const save = vi.spyOn(settingsService, "patchLocal");
    const { result } = await renderLoaded();
    vi.useFakeTimers();
    const loaded = result.current.localSettings!;
    act(() => result.current.setLocalSettings({ ...loaded, autoUpdateEnabled: false }));
    act(() => result.current.setLocalSettings({ ...loaded, noteLock: { ...loaded.noteLock } }));
    await act(async () => {
      vi.advanceTimersByTime(1000);
    });
    expect(save).not.toHaveBeenCalled();
  });

  it("saves only the edited keys, keeping what another writer stored meanwhile", async () => {
    const { result } = await renderLoaded();
    const loaded = result.current.localSettings!;
    const vaultNoteLock = { configured: true, passphraseHash: "hash", passphraseSalt: "salt", version: 2 };
    await settingsService.patchLocal({ theme: "dark", noteLock: vaultNoteLock });
    const save = vi.spyOn(settingsService, "patchLocal");

    act(() => result.current.setLocalSettings({ ...loaded, autoUpdateEnabled: false }));
    await waitFor(() => expect(save).toHaveBeenCalledTimes(1));
    expect(save.mock.calls[0][0]).toEqual({ autoUpdateEnabled: false });

    const stored = await settingsService.getLocal();
    expect(stored).toMatchObject({ theme: "dark", autoUpdateEnabled: false, noteLock: vaultNoteLock });
    await waitFor(() => expect(result.current.localSettings).toEqual(stored));
    expect(result.current.isSaving).toBe(false);
  });

  it("an edit not saved yet survives a newer record arriving from another writer", async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
    const { result } = await renderLoaded(client);
    const save = vi.spyOn(settingsService, "patchLocal");

    act(() => result.current.setLocalSettings({ ...result.current.localSettings!, autoUpdateEnabled: false }));
    await settingsService.patchLocal({ theme: "dark" });
    await act(() => client.invalidateQueries({ queryKey: queryKeys.Settings.Local }));
    await waitFor(() => expect(result.current.localSettings).toMatchObject({ theme: "dark", autoUpdateEnabled: false }));

    await waitFor(() => expect(save).toHaveBeenCalledTimes(2));
    expect(save.mock.calls[1][0]).toEqual({ autoUpdateEnabled: false });
    expect(await settingsService.getLocal()).toMatchObject({ theme: "dark", autoUpdateEnabled: false });
    await waitFor(() => expect(result.current.isSaving).toBe(false));
    expect(result.current.localSettings).toMatchObject({ theme: "dark", autoUpdateEnabled: false });
  });

  it("an edit made while a save is under way is saved after it", async () => {
    const { result } = await renderLoaded();
    const loaded = result.current.localSettings!;
    const patchLocal = settingsService.patchLocal.bind(settingsService);
    const firstSaveHeld = deferred<void>();
    const save = vi.spyOn(settingsService, "patchLocal").mockImplementationOnce(async (patch) => {
      await firstSaveHeld.promise;
      return patchLocal(patch);
    });

    act(() => result.current.setLocalSettings({ ...loaded, theme: "dark" }));
    await waitFor(() => expect(result.current.isSaving).toBe(true));
    act(() => result.current.setLocalSettings({ ...result.current.localSettings!, autoUpdateEnabled: false }));
    firstSaveHeld.resolve();

    await waitFor(() => expect(save).toHaveBeenCalledTimes(2));
    expect(save.mock.calls.map(([patch]) => patch)).toEqual([{ theme: "dark" }, { autoUpdateEnabled: false }]);
    await waitFor(() => expect(result.current.isSaving).toBe(false));
    expect(result.current.localSettings).toMatchObject({ theme: "dark", autoUpdateEnabled: false });
    expect(await settingsService.getLocal()).toMatchObject({ theme: "dark", autoUpdateEnabled: false });
  });

  it("a note-lock edit saves only the fields it changed", async () => {
    const { result } = await renderLoaded();
    const loaded = result.current.localSettings!;
    await settingsService.patchLocal({ noteLock: { passphraseHash: "from the vault" } });
    const save = vi.spyOn(settingsService, "patchLocal");

    act(() => result.current.setLocalSettings({ ...loaded, noteLock: { ...loaded.noteLock, disclaimerAcknowledged: true } }));
    await waitFor(() => expect(save).toHaveBeenCalledTimes(1));
    expect(save.mock.calls[0][0]).toEqual({ noteLock: { disclaimerAcknowledged: true } });
    expect((await settingsService.getLocal()).noteLock).toMatchObject({
      passphraseHash: "from the vault",
      disclaimerAcknowledged: true,
    });
  });

  it.each([
    ["load", "getLocal", new Error(""), "Failed to load local settings."],
    ["load", "getLocal", new Error("disk gone"), "disk gone"],
  ] as const)("a failed %s shows %s", async (_what, method, error, message) => {
    vi.spyOn(settingsService, method).mockRejectedValue(error);
    const { result } = renderHook(() => useLocalSettings(), { wrapper: wrapper() });
    await waitFor(() => expect(result.current.errorMessage).toBe(message));
  });

  it("a failed save shows its fallback message", async () => {
    vi.spyOn(settingsService, "patchLocal").mockRejectedValue("plain text");
    const { result } = await renderLoaded();
    act(() => result.current.setLocalSettings({ ...result.current.localSettings!, theme: "light" }));
    await waitFor(() => expect(result.current.errorMessage).toBe("Failed to save local settings."), { timeout: 2000 });
  });
});
