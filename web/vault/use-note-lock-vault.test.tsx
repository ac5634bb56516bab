import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { NoteLockVaultClient, vaultMessages } from "./vault-client";
import { createWindowVaultDeps, VaultHostContext } from "./vault-host";
import { useNoteLockVault } from "./use-note-lock-vault";
import { FakeVaultDevice, FakeVaultService } from "./testing/fake-vault-host";

const PASSWORD = "tall ships and quiet harbours";

function renderVault(device: FakeVaultDevice, organizationId = "org-a") {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <VaultHostContext.Provider value={device.deps}>{children}</VaultHostContext.Provider>
  );
  return renderHook(({ org }) => useNoteLockVault({ organizationId: org }), { wrapper, initialProps: { org: organizationId } });
}

// Setting up and unlocking derive real Argon2id keys, at the least cost the fake device asks for.
describe("useNoteLockVault", { timeout: 30_000 }, () => {
  it("loads the device record and the host's flag of its organisation on mount", async () => {
    const device = new FakeVaultDevice(new FakeVaultService());
    device.flags.set("org-a", true);
    device.flags.set("org-b", false);
    const { result } = renderVault(device, "  org-a ");
    expect(result.current.isHydratingNoteLocking).toBe(true);
    await waitFor(() => expect(result.current.isHydratingNoteLocking).toBe(false));
    expect(result.current).toMatchObject({ vaultUnlocked: true, isVaultConfigured: false, isVaultBusy: false, noteLockError: null });
  });

  it("a record that cannot be read is reported and nothing is taken", async () => {
    const device = new FakeVaultDevice(new FakeVaultService());
    device.flags.set("org-a", true);
    device.deps.getLocalSettings = () => Promise.reject(new Error("database is locked"));
    const { result } = renderVault(device);
    await waitFor(() => expect(result.current.isHydratingNoteLocking).toBe(false));
    expect(result.current).toMatchObject({ vaultUnlocked: false, noteLockError: "database is locked" });
  });

  it("follows flag changes of its own organisation only, and stops listening when unmounted", async () => {
    const device = new FakeVaultDevice(new FakeVaultService());
    const { result, unmount } = renderVault(device);
    await waitFor(() => expect(result.current.isHydratingNoteLocking).toBe(false));
    act(() => device.emit({ orgId: "org-b", unlocked: true }));
    expect(result.current.vaultUnlocked).toBe(false);
    act(() => device.emit({ orgId: "org-a", unlocked: true }));
    expect(result.current.vaultUnlocked).toBe(true);
    expect(device.listeners.size).toBe(1);
    unmount();
    expect(device.listeners.size).toBe(0);
  });

  it("sets up, locks and unlocks; a wrong password says so and keeps the vault locked", async () => {
    const service = new FakeVaultService();
    const device = new FakeVaultDevice(service);
    const { result } = renderVault(device);
    await waitFor(() => expect(result.current.isHydratingNoteLocking).toBe(false));

    await act(() => result.current.configureVault(PASSWORD));
    expect(result.current).toMatchObject({ isVaultConfigured: true, vaultUnlocked: true, noteLockError: null });
    expect(service.configs.has("org-a")).toBe(true);

    await act(() => result.current.lockVault());
    expect(result.current.vaultUnlocked).toBe(false);

    await act(() => expect(result.current.unlockVault("not the password")).rejects.toThrow(vaultMessages.incorrectPassword));
    expect(result.current).toMatchObject({ vaultUnlocked: false, noteLockError: vaultMessages.incorrectPassword });
    expect(device.flags.get("org-a")).toBe(false);

    await act(() => result.current.unlockVault(PASSWORD));
    expect(result.current).toMatchObject({ vaultUnlocked: true, noteLockError: null, isVaultBusy: false });
  });

  it("never puts the password into logs, requests or local storage", async () => {
    const console = (["info", "warn", "error", "log", "debug"] as const).map((level) =>
      vi.spyOn(globalThis.console, level).mockImplementation(() => {}),
    );
    const service = new FakeVaultService();
    const device = new FakeVaultDevice(service);
    device.deps.log = undefined; // the client's own console lines
    const { result } = renderVault(device);
    await waitFor(() => expect(result.current.isHydratingNoteLocking).toBe(false));
    await act(() => result.current.configureVault(PASSWORD));
    await act(() => expect(result.current.unlockVault(`${PASSWORD}!`)).rejects.toThrow());

    const logged = JSON.stringify(console.flatMap((spy) => spy.mock.calls));
    expect(logged).toContain("configure_success");
    const written = [logged, JSON.stringify(service.requests), JSON.stringify(device.noteLock), JSON.stringify({ ...localStorage })];
    for (const text of written) expect(text).not.toContain(PASSWORD);
  });
});

describe("the window's deps outside the desktop host", () => {
  it("keep one flag per organisation in memory, answer device unlock as unsupported and deliver no event", async () => {
    const deps = createWindowVaultDeps();
    const heard = vi.fn();
    const stop = deps.onStatusChanged(heard);
    const org = `org-${crypto.randomUUID()}`;
    const other = `org-${crypto.randomUUID()}`;
    expect(await deps.native.getStatus(org)).toEqual({ unlocked: false });
    expect(await deps.native.markUnlocked(org)).toEqual({ unlocked: true });
    expect(await deps.native.getStatus(org)).toEqual({ unlocked: true });
    expect(await deps.native.getStatus(other)).toEqual({ unlocked: false });
    expect(await deps.native.lock(org)).toEqual({ unlocked: false });
    expect(await deps.native.getStatus(org)).toEqual({ unlocked: false });
    expect(await deps.native.unlockWithDeviceAuth(org)).toEqual({ status: "unsupported" });
    expect(await deps.deviceUnlockAvailable()).toBe(false);
    stop();
    expect(heard).not.toHaveBeenCalled();
  });

  it("a client on them reports device unlock as not available in this runtime", async () => {
    const deps = createWindowVaultDeps();
    const org = `org-${crypto.randomUUID()}`;
    const client = new NoteLockVaultClient(org, {
      ...deps,
      getLocalSettings: async () => ({
        noteLock: {
          configured: true,
          passphraseHash: "",
          passphraseSalt: "",
          disclaimerAcknowledged: true,
          version: 1,
          perOrganizationVaultConfigCache: {
            [org]: {
              kdfAlgorithm: "argon2id",
              kdfParams: { memoryKiB: 1024, iterations: 1, parallelism: 1 },
              salt: "AA==",
              wrappedDek: "AA==",
              wrappedDekIv: "AA==",
              dekVersion: 1,
              vaultVersion: 1,
            },
          },
        },
      }),
    });
    await client.hydrate();
    expect(await client.unlockVaultWithDeviceAuth()).toEqual({ status: "unsupported" });
    expect(client.current.noteLockError).toBe(vaultMessages.deviceUnsupported);
  });
});
