// The vault's password dialog (set-up and unlock), the placeholder shown in
// place of a locked note, and the dialog bound to the export flow.
import { EyeIcon, EyeOffIcon, FingerprintIcon, LockIcon } from "lucide-react";
import { useEffect, useId, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/ui/dialog";
import { InputGroup, InputGroupAddon, InputGroupButton, InputGroupInput } from "@/ui/input-group";
import { useVaultLockControls } from "./use-vault-lock-controls";

export const vaultDialogTexts = {
  setupTitle: "Set vault password",
  unlockTitle: "Unlock workspace vault",
  setupDescription: "Set one vault password for this workspace. You will use the same password on all your devices.",
  /** The unlock description: the device's owner, confirmed by the system, can unlock without the password after set-up. */
  unlockDescriptionDeviceOwner: "Enter your workspace vault password. This device's owner can unlock faster on this device after setup.",
  passwordPlaceholder: "Password",
  confirmPlaceholder: "Confirm password",
  passwordRequired: "Password is required.",
  mismatch: "The passwords do not match.",
  cancel: "Cancel",
  set: "Set",
  unlock: "Unlock",
  deviceUnlock: "Unlock as this device's owner",
  showPassword: "Show password",
  hidePassword: "Hide password",
  locked: "This note is locked.",
  setLockPassword: "Set lock password",
} as const;

export interface VaultPasswordDialogProps {
  mode: "setup" | "unlock";
  open: boolean;
  busy?: boolean;
  errorMessage: string | null;
  onOpenChange(open: boolean): void;
  onSubmit(password: string): Promise<unknown>;
  canUseDeviceUnlock?: boolean;
  onDeviceUnlock?: () => Promise<string>;
}

/**
 * Asks for the vault password. Setting up asks for it twice: a typo there
 * would fix a password nobody knows for the organisation on every device.
 * The typed text lives only in this component and is cleared on every close.
 */
export function VaultPasswordDialog({
  mode,
  open,
  busy = false,
  errorMessage,
  onOpenChange,
  onSubmit,
  canUseDeviceUnlock = false,
  onDeviceUnlock,
}: VaultPasswordDialogProps) {
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [localError, setLocalError] = useState<string | null>(null);
  const [showPassword, setShowPassword] = useState(false);
  const errorId = useId();
  const passwordField = useRef<HTMLInputElement>(null);
  const setup = mode === "setup";
  const trimmed = password.trim();
  const shownError = localError ?? errorMessage ?? null;

  const close = () => {
    setPassword("");
    setConfirmation("");
    setLocalError(null);
    setShowPassword(false);
    onOpenChange(false);
  };

  const handleOpenChange = (next: boolean) => {
    if (next) onOpenChange(true);
    else close();
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    setLocalError(null);
    if (trimmed === "") {
      setLocalError(vaultDialogTexts.passwordRequired);
      return;
    }
    if (setup && confirmation.trim() !== trimmed) {
      setLocalError(vaultDialogTexts.mismatch);
      return;
    }
    try {
      await onSubmit(trimmed);
    } catch {
      // The vault client has put the failure into `errorMessage`; the typed password stays.
      return;
    }
    close();
  };

  // Enter in a field submits even while the main button is disabled (a blank
  // password then gets its message) and does nothing else.
  const submitOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void submit();
  };

  const deviceUnlock = async () => {
    if (!onDeviceUnlock) return;
    setLocalError(null);
    if ((await onDeviceUnlock()) === "unlocked") close();
  };

  const showDeviceButton = !setup && canUseDeviceUnlock && onDeviceUnlock !== undefined;
  const fieldType = showPassword ? "text" : "password";

  // The password field takes the keys from the moment the dialog is there: it is focused
  // as soon as it is on the page, not a frame later (keys typed in between would go
  // elsewhere), and the dialog's own first focus goes to it too, never moving the caret
  // or selecting what was already typed.
  useLayoutEffect(() => {
    if (open && passwordField.current && document.activeElement !== passwordField.current) passwordField.current.focus();
  }, [open, mode]);
  // A field stays focusable while the vault works (read-only, not disabled), so the keys
  // typed after a refused password still go into it.
  useEffect(() => {
    if (open && !busy && document.activeElement === document.body) passwordField.current?.focus();
  }, [open, busy]);

  return (
    <Dialog open={open} onOpenChange={handleOpenChange}>
      <DialogContent showCloseButton={false} initialFocus={passwordField} className="p-6 sm:max-w-[24rem]">
        <form className="flex flex-col gap-4" onSubmit={(event) => void submit(event)} noValidate>
          <DialogHeader className="items-center text-center">
            <DialogTitle>{setup ? vaultDialogTexts.setupTitle : vaultDialogTexts.unlockTitle}</DialogTitle>
            <DialogDescription>
              {setup ? vaultDialogTexts.setupDescription : vaultDialogTexts.unlockDescriptionDeviceOwner}
            </DialogDescription>
          </DialogHeader>
          {showDeviceButton && (
            <button
              type="button"
              aria-label={vaultDialogTexts.deviceUnlock}
              disabled={busy}
              onClick={() => void deviceUnlock()}
              className="mx-auto flex size-16 items-center justify-center rounded-full border bg-muted/40 text-muted-foreground outline-none hover:bg-muted focus-visible:ring-2 focus-visible:ring-ring/30 disabled:pointer-events-none disabled:opacity-50"
            >
              <FingerprintIcon className="size-8" aria-hidden />
            </button>
          )}
          <div className="mx-auto flex w-full max-w-[15rem] flex-col gap-2">
            <InputGroup>
              <InputGroupInput
                ref={passwordField}
                autoFocus
                type={fieldType}
                autoComplete={setup ? "new-password" : "current-password"}
                placeholder={vaultDialogTexts.passwordPlaceholder}
                aria-label={vaultDialogTexts.passwordPlaceholder}
                aria-describedby={shownError ? errorId : undefined}
                aria-invalid={shownError ? true : undefined}
                value={password}
                readOnly={busy}
                onChange={(event) => setPassword(event.target.value)}
                onKeyDown={submitOnEnter}
              />
              <InputGroupAddon align="inline-end">
                {/* Left out of the Tab order: Tab goes from field to field, then to the buttons. */}
                <InputGroupButton
                  size="icon-xs"
                  tabIndex={-1}
                  aria-label={showPassword ? vaultDialogTexts.hidePassword : vaultDialogTexts.showPassword}
                  aria-pressed={showPassword}
                  disabled={busy}
                  onClick={() => setShowPassword((shown) => !shown)}
                >
                  {showPassword ? <EyeIcon aria-hidden /> : <EyeOffIcon aria-hidden />}
                </InputGroupButton>
              </InputGroupAddon>
            </InputGroup>
            {setup && (
              <InputGroup>
                <InputGroupInput
                  type={fieldType}
                  autoComplete="new-password"
                  placeholder={vaultDialogTexts.confirmPlaceholder}
                  aria-label={vaultDialogTexts.confirmPlaceholder}
                  value={confirmation}
                  readOnly={busy}
                  onChange={(event) => setConfirmation(event.target.value)}
                  onKeyDown={submitOnEnter}
                />
              </InputGroup>
            )}
          </div>
          {shownError && (
            <p id={errorId} role="alert" className="text-center text-xs text-destructive">
              {shownError}
            </p>
          )}
          <DialogFooter className="gap-2">
            <Button type="button" variant="secondary" disabled={busy} onClick={close}>
              {vaultDialogTexts.cancel}
            </Button>
            <Button type="submit" disabled={busy || trimmed === ""}>
              {setup ? vaultDialogTexts.set : vaultDialogTexts.unlock}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

/** Shown in place of a locked note's content while the vault is locked. */
export function LockedNotePlaceholder() {
  const vault = useVaultLockControls();
  const [open, setOpen] = useState(false);
  const { isVaultConfigured, refreshConfigured } = vault;
  // Set-up is offered only when the organisation has no vault: what this device knows may
  // be older than another device's set-up, so it is read again first.
  useEffect(() => {
    if (!isVaultConfigured) void refreshConfigured();
  }, [isVaultConfigured, refreshConfigured]);
  const openDialog = async () => {
    if (!isVaultConfigured) await refreshConfigured();
    setOpen(true);
  };
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-6">
      <LockIcon className="size-8 text-muted-foreground" aria-hidden />
      <p className="text-sm text-muted-foreground select-none">{vaultDialogTexts.locked}</p>
      <Button size="lg" onClick={() => void openDialog()}>
        {vault.isVaultConfigured ? vaultDialogTexts.unlock : vaultDialogTexts.setLockPassword}
      </Button>
      <VaultPasswordDialog
        mode={vault.isVaultConfigured ? "unlock" : "setup"}
        open={open}
        onOpenChange={setOpen}
        busy={vault.isVaultBusy}
        errorMessage={vault.error}
        canUseDeviceUnlock={vault.canUseDeviceUnlock}
        onDeviceUnlock={vault.requestDeviceUnlock}
        onSubmit={vault.submitPassword}
      />
    </div>
  );
}

/** The export flow's state that its vault prompt is bound to. */
export interface ExportVaultAction {
  isVaultConfigured: boolean;
  vaultPromptOpen: boolean;
  setVaultPromptOpen(open: boolean): void;
  isVaultBusy: boolean;
  errorMessage: string | null;
  canUseDeviceUnlock: boolean;
  requestDeviceUnlock(): Promise<string>;
  submitPassword(password: string): Promise<unknown>;
}

export function ExportVaultPrompt({ action }: { action: ExportVaultAction }) {
  return (
    <VaultPasswordDialog
      mode={action.isVaultConfigured ? "unlock" : "setup"}
      open={action.vaultPromptOpen}
      onOpenChange={action.setVaultPromptOpen}
      busy={action.isVaultBusy}
      errorMessage={action.errorMessage}
      canUseDeviceUnlock={action.canUseDeviceUnlock}
      onDeviceUnlock={action.requestDeviceUnlock}
      onSubmit={action.submitPassword}
    />
  );
}
