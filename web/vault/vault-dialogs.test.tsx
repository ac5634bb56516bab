import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import type { NoteLockVault } from "@/workspace/vault";
import { NoteLockVaultClient, vaultMessages } from "./vault-client";
import { VaultHostContext } from "./vault-host";
import { LockedNotePlaceholder, VaultPasswordDialog, vaultDialogTexts, type VaultPasswordDialogProps } from "./vault-dialogs";
import { useWorkspaceNoteLockVault } from "./workspace-vault";
import { FakeVaultDevice, FakeVaultService } from "./testing/fake-vault-host";

// The placeholder reads the vault through the workspace; here the workspace is
// just this window's vault client over a fake service and host.
const workspace = vi.hoisted(() => ({ organizationId: "org-a" }));
vi.mock("@/workspace/notes-workspace-provider", () => ({
  useNotesWorkspace: (): NoteLockVault => useWorkspaceNoteLockVault(workspace.organizationId),
}));

const PASSWORD = "lanterns along the canal";

function Harness(props: Partial<VaultPasswordDialogProps> & { onSubmit: VaultPasswordDialogProps["onSubmit"] }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <VaultPasswordDialog
        mode="unlock"
        errorMessage={null}
        {...props}
        open={open}
        onOpenChange={(next) => (setOpen(next), props.onOpenChange?.(next))}
      />
    </>
  );
}

const passwordField = () => screen.getByLabelText(vaultDialogTexts.passwordPlaceholder);
const confirmField = () => screen.getByLabelText(vaultDialogTexts.confirmPlaceholder);

// Typing goes through user-event key by key, which a busy machine slows down.
describe("VaultPasswordDialog", { timeout: 30_000 }, () => {
  it("set-up asks for the password twice and refuses a mismatch without calling the vault", async () => {
    const onSubmit = vi.fn(async () => {});
    render(<Harness mode="setup" onSubmit={onSubmit} />);
    expect(await screen.findByRole("dialog", { name: vaultDialogTexts.setupTitle })).toHaveTextContent(vaultDialogTexts.setupDescription);
    await userEvent.type(passwordField(), PASSWORD);
    await userEvent.type(confirmField(), `${PASSWORD}x`);
    await userEvent.click(screen.getByRole("button", { name: vaultDialogTexts.set }));
    expect(screen.getByRole("alert")).toHaveTextContent(vaultDialogTexts.mismatch);
    expect(onSubmit).not.toHaveBeenCalled();

    await userEvent.clear(confirmField());
    await userEvent.type(confirmField(), `  ${PASSWORD} {Enter}`);
    expect(onSubmit).toHaveBeenCalledWith(PASSWORD);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("a blank password is refused without calling the vault; the main button waits for a character", async () => {
    const onSubmit = vi.fn(async () => {});
    render(<Harness onSubmit={onSubmit} />);
    await screen.findByRole("dialog", { name: vaultDialogTexts.unlockTitle });
    const unlock = screen.getByRole("button", { name: vaultDialogTexts.unlock });
    expect(unlock).toBeDisabled();
    await userEvent.type(passwordField(), "   {Enter}");
    expect(screen.getByRole("alert")).toHaveTextContent(vaultDialogTexts.passwordRequired);
    expect(unlock).toBeDisabled();
    expect(onSubmit).not.toHaveBeenCalled();
    await userEvent.type(passwordField(), "a");
    expect(unlock).toBeEnabled();
  });

  it("a failed submit keeps the dialog open with the password; closing and reopening starts empty and masked", async () => {
    function Failing() {
      const [error, setError] = useState<string | null>(null);
      return (
        <Harness
          errorMessage={error}
          onSubmit={async () => {
            setError(vaultMessages.incorrectPassword);
            throw new Error(vaultMessages.incorrectPassword);
          }}
        />
      );
    }
    render(<Failing />);
    await screen.findByRole("dialog");
    await userEvent.type(passwordField(), "guess");
    await userEvent.click(screen.getByRole("button", { name: vaultDialogTexts.showPassword }));
    expect(passwordField()).toHaveAttribute("type", "text");
    await userEvent.click(screen.getByRole("button", { name: vaultDialogTexts.unlock }));
    expect(await screen.findByRole("alert")).toHaveTextContent(vaultMessages.incorrectPassword);
    expect(passwordField()).toHaveValue("guess");

    await userEvent.click(screen.getByRole("button", { name: vaultDialogTexts.cancel }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await userEvent.click(screen.getByRole("button", { name: "reopen" }));
    await screen.findByRole("dialog");
    expect(passwordField()).toHaveValue("");
    expect(passwordField()).toHaveAttribute("type", "password");
  });

  it.each([
    ["set-up", "setup", [vaultDialogTexts.confirmPlaceholder, vaultDialogTexts.cancel, vaultDialogTexts.set]],
    ["unlock", "unlock", [vaultDialogTexts.cancel, vaultDialogTexts.unlock]],
  ] as const)(
    "%s: keys typed as soon as it opens go into the first field, Tab skips the show-password button, Enter submits",
    async (_, mode, tabStops) => {
      const onSubmit = vi.fn(async () => {});
      render(<Harness mode={mode} onSubmit={onSubmit} />);
      await screen.findByRole("dialog");
      // No click: the field has the focus from the moment the dialog is there.
      expect(passwordField()).toHaveFocus();
      await userEvent.keyboard("secret");
      expect(passwordField()).toHaveValue("secret");
      const reached: (string | null)[] = [];
      for (const _stop of tabStops) {
        await userEvent.tab();
        reached.push(document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? null);
      }
      expect(reached).toEqual(tabStops);
      if (mode === "setup") {
        await userEvent.click(confirmField());
        await userEvent.keyboard("secret");
      } else {
        await userEvent.click(passwordField());
      }
      await userEvent.keyboard("{Enter}");
      expect(onSubmit).toHaveBeenCalledWith("secret");
    },
  );

  it("the field keeps the focus while the vault works on a refused password, so the next try can be typed at once", async () => {
    function Refusing() {
      const [busy, setBusy] = useState(false);
      const [error, setError] = useState<string | null>(null);
      return (
        <Harness
          busy={busy}
          errorMessage={error}
          onSubmit={async () => {
            setBusy(true);
            await new Promise((resolve) => setTimeout(resolve, 10));
            setBusy(false);
            setError(vaultMessages.incorrectPassword);
            throw new Error(vaultMessages.incorrectPassword);
          }}
        />
      );
    }
    render(<Refusing />);
    await screen.findByRole("dialog");
    await userEvent.keyboard("guess{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(vaultMessages.incorrectPassword);
    expect(passwordField()).toHaveFocus();
    await userEvent.keyboard("{Control>}a{/Control}right");
    expect(passwordField()).toHaveValue("right");
  });

  it("outside macOS, the unlock text names the device's owner instead of Touch ID", async () => {
    render(<Harness onSubmit={async () => {}} />);
    const dialog = await screen.findByRole("dialog", { name: vaultDialogTexts.unlockTitle });
    expect(dialog).toHaveTextContent(vaultDialogTexts.unlockDescriptionDeviceOwner);
    expect(dialog).not.toHaveTextContent("Touch ID");
  });

  it.each([
    ["set-up, device capable", "setup", true, false],
    ["unlock, device capable", "unlock", true, true],
    ["unlock, no capability", "unlock", false, false],
  ] as const)("device button: %s", async (_, mode, canUseDeviceUnlock, shown) => {
    render(
      <Harness mode={mode} canUseDeviceUnlock={canUseDeviceUnlock} onDeviceUnlock={async () => "cancelled"} onSubmit={async () => {}} />,
    );
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).queryByRole("button", { name: vaultDialogTexts.deviceUnlock }) !== null).toBe(shown);
  });

  it.each([
    ["cancelled", true],
    ["unlocked", false],
  ])("device unlock answered %s: dialog open afterwards = %s", async (answer, stays) => {
    const onDeviceUnlock = vi.fn(async () => answer);
    render(<Harness canUseDeviceUnlock onDeviceUnlock={onDeviceUnlock} onSubmit={async () => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: vaultDialogTexts.deviceUnlock }));
    expect(onDeviceUnlock).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole("dialog") !== null).toBe(stays));
    if (stays) expect(screen.queryByRole("alert")).toBeNull();
  });
});

// Each of these derives real Argon2id keys, at the least cost the fake device asks for.
describe("LockedNotePlaceholder", { timeout: 30_000 }, () => {
  function renderPlaceholder(device: FakeVaultDevice, organizationId = "org-a") {
    workspace.organizationId = organizationId;
    const wrapper = ({ children }: { children: ReactNode }) => (
      <VaultHostContext.Provider value={device.deps}>{children}</VaultHostContext.Provider>
    );
    return render(<LockedNotePlaceholder />, { wrapper });
  }

  /** A vault set up on the service from another device, with its own settings. */
  async function vaultFromAnotherDevice(service: FakeVaultService, organizationId: string, password: string) {
    const other = new FakeVaultDevice(service);
    const client = new NoteLockVaultClient(organizationId, other.deps);
    await client.hydrate();
    await client.configureVault(password);
    return other;
  }

  it("says the note is locked and offers to set a lock password when no vault exists", async () => {
    renderPlaceholder(new FakeVaultDevice(new FakeVaultService()));
    expect(screen.getByText(vaultDialogTexts.locked)).toBeInTheDocument();
    expect(await screen.findByRole("button", { name: vaultDialogTexts.setLockPassword })).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("unlocks a cached vault; a wrong password shows the vault's own text", async () => {
    const service = new FakeVaultService();
    const other = await vaultFromAnotherDevice(service, "org-a", PASSWORD);
    const device = new FakeVaultDevice(service);
    device.noteLock = structuredClone(other.noteLock);
    renderPlaceholder(device);
    await userEvent.click(await screen.findByRole("button", { name: vaultDialogTexts.unlock }));
    const dialog = await screen.findByRole("dialog", { name: vaultDialogTexts.unlockTitle });
    await userEvent.type(within(dialog).getByLabelText(vaultDialogTexts.passwordPlaceholder), "wrong{Enter}");
    expect(await within(dialog).findByRole("alert", {}, { timeout: 5000 })).toHaveTextContent("Incorrect vault password.");
    expect(device.flags.get("org-a") ?? false).toBe(false);

    await userEvent.clear(passwordField());
    await userEvent.type(passwordField(), `${PASSWORD}{Enter}`);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull(), { timeout: 5000 });
    expect(device.flags.get("org-a")).toBe(true);
  });

  // A device that has never seen the organisation's vault (set up on another device)
  // reads the vault state again and offers to unlock it, never to set up another.
  it.each([
    ["its password: unlocks", PASSWORD, true],
    ["another password: shows the unlock's error", "a different password", false],
  ])("on a second device whose organisation has a vault, typed %s", async (_, typed, unlocks) => {
    const service = new FakeVaultService();
    await vaultFromAnotherDevice(service, "org-a", PASSWORD);
    const device = new FakeVaultDevice(service);
    renderPlaceholder(device);
    await userEvent.click(await screen.findByRole("button", { name: vaultDialogTexts.unlock }));
    expect(screen.queryByRole("button", { name: vaultDialogTexts.setLockPassword })).toBeNull();
    await screen.findByRole("dialog", { name: vaultDialogTexts.unlockTitle });
    await userEvent.type(passwordField(), `${typed}{Enter}`);
    if (unlocks) {
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull(), { timeout: 8000 });
    } else {
      await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(vaultMessages.incorrectPassword), { timeout: 8000 });
      expect(screen.getByRole("dialog")).toBeInTheDocument();
    }
    expect(device.flags.get("org-a") ?? false).toBe(unlocks);
    // The other device's vault was found: nothing was created over it.
    expect(service.requests.filter((request) => request.method === "POST")).toHaveLength(1);
  });

  it("offers device unlock only when the host has the capability and the vault is locked", async () => {
    const service = new FakeVaultService();
    const other = await vaultFromAnotherDevice(service, "org-a", PASSWORD);
    const device = new FakeVaultDevice(service);
    device.noteLock = structuredClone(other.noteLock);
    device.deviceCapable = true;
    device.deviceAnswer = { status: "unlocked" };
    renderPlaceholder(device);
    await userEvent.click(await screen.findByRole("button", { name: vaultDialogTexts.unlock }));
    await userEvent.click(await screen.findByRole("button", { name: vaultDialogTexts.deviceUnlock }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(device.flags.get("org-a")).toBe(true);
  });
});
