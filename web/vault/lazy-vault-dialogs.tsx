// The vault's dialogs and locked-note placeholder as the workspace shows them: their
// code loads the first time one is needed.
import { LazyDialog, LazyPartBoundary, lazyPart } from "@/ui/lazy-part";
import type { ExportVaultAction, VaultPasswordDialogProps } from "./vault-dialogs";

const loadDialogs = () => import("./vault-dialogs");
const passwordDialog = lazyPart<VaultPasswordDialogProps>(() => loadDialogs().then((m) => ({ default: m.VaultPasswordDialog })));
const exportPrompt = lazyPart<{ action: ExportVaultAction }>(() => loadDialogs().then((m) => ({ default: m.ExportVaultPrompt })));
const placeholder = lazyPart<object>(() => loadDialogs().then((m) => ({ default: m.LockedNotePlaceholder })));

const DIALOG_NAME = "the vault's password dialog";

export function LazyVaultPasswordDialog(props: VaultPasswordDialogProps) {
  return (
    <LazyDialog open={props.open} name={DIALOG_NAME}>
      <passwordDialog.Component {...props} />
    </LazyDialog>
  );
}

export function LazyExportVaultPrompt({ action }: { action: ExportVaultAction }) {
  return (
    <LazyDialog open={action.vaultPromptOpen} name={DIALOG_NAME}>
      <exportPrompt.Component action={action} />
    </LazyDialog>
  );
}

/** The locked note's placeholder; the same empty frame stands in its place while it loads. */
export function LazyLockedNotePlaceholder() {
  const frame = <div className="flex h-full flex-col items-center justify-center gap-3 p-6" aria-busy="true" />;
  return (
    <LazyPartBoundary name="the locked note" fallback={frame}>
      <placeholder.Component />
    </LazyPartBoundary>
  );
}
