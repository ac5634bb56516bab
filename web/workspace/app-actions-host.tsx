// Runs the app actions of a window: the menu-state push and the menu events
// inside the desktop host, keyboard shortcuts outside it, and the dialogs
// the actions open.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { AppUpdateToasts, useAppUpdate } from "@/shell/updater";
import { useWindowBootstrap } from "@/shell/window-bootstrap-context";
import { useMenuBarBridge, useSettingsModal, useWebShortcuts } from "./window-actions";
import { useVaultLockControls } from "@/vault/use-vault-lock-controls";
import { LazyExportVaultPrompt, LazyVaultPasswordDialog } from "@/vault/lazy-vault-dialogs";
import {
  actionTargetNotes,
  appActionIds as ids,
  getActionState as computeActionState,
  type ActionStateInputs,
  type AppActionId,
  type AppActionState,
} from "./app-actions";
import { useEditorFormattingAction } from "@/editor";
import { ExportProgressPanel, useExportAllNotes } from "./export/use-export-all-notes";
import { useAlwaysOnTopSupported } from "./focused-windows";
import { useLayoutControls } from "./layout-controls";
import { useNotesWorkspace } from "./notes-workspace-provider";
export { SignedOutActionsHost, useMenuBarBridge, useSettingsModal, useWebShortcuts } from "./window-actions";

export function useAppActions() {
  const workspace = useNotesWorkspace();
  const bootstrap = useWindowBootstrap();
  const layout = useLayoutControls();
  const editor = useEditorFormattingAction();
  const vault = useVaultLockControls();
  const { checkForUpdates } = useAppUpdate();
  const { openSettings, settingsModal } = useSettingsModal();
  const [isVaultPromptOpen, setIsVaultPromptOpen] = useState(false);
  const [pendingUnlockNoteIds, setPendingUnlockNoteIds] = useState<string[]>([]);
  const pendingRef = useRef(pendingUnlockNoteIds);
  pendingRef.current = pendingUnlockNoteIds;
  // Notes to lock once the vault is set up (cleared when the dialog is cancelled), and
  // notes whose lock waits for the set-up to reach this window's workspace.
  const [pendingLockNoteIds, setPendingLockNoteIds] = useState<string[]>([]);
  const pendingLockRef = useRef(pendingLockNoteIds);
  pendingLockRef.current = pendingLockNoteIds;
  const [lockAfterSetup, setLockAfterSetup] = useState<string[]>([]);
  const exportAll = useExportAllNotes();
  const { isExporting } = exportAll;

  const targets = useMemo(
    () => actionTargetNotes(workspace.selectedNotes, workspace.activeNoteSummary),
    [workspace.activeNoteSummary, workspace.selectedNotes],
  );
  const { activeNoteId, showHiddenNotes, alwaysOnTop } = workspace;
  const alwaysOnTopSupported = useAlwaysOnTopSupported();
  const { isVaultBusy, vaultUnlocked, canUseDeviceUnlock } = vault;
  const getActionState = useMemo(() => {
    const inputs: ActionStateInputs = {
      windowKind: bootstrap.kind,
      targets,
      activeNoteId,
      isExporting,
      editor,
      layout,
      showHiddenNotes,
      isVaultBusy,
      vaultUnlocked,
      canUseDeviceUnlock,
      alwaysOnTop,
      alwaysOnTopSupported,
    };
    return (id: AppActionId) => computeActionState(id, inputs);
  }, [
    activeNoteId,
    alwaysOnTop,
    alwaysOnTopSupported,
    bootstrap.kind,
    canUseDeviceUnlock,
    editor,
    isExporting,
    isVaultBusy,
    layout,
    showHiddenNotes,
    targets,
    vaultUnlocked,
  ]);

  const latest = useRef({ workspace, targets, layout, editor, vault, getActionState, bootstrap, exportAll });
  latest.current = { workspace, targets, layout, editor, vault, getActionState, bootstrap, exportAll };

  const runAction = useCallback(
    async (id: AppActionId) => {
      const { workspace: ws, targets: t, layout: lc, editor: ed, vault: v, getActionState: get, bootstrap: bs } = latest.current;
      const current = get(id);
      if (!current.enabled) return;
      const targetIds = t.map((note) => note.id);
      switch (id) {
        case ids.app.showSettings:
          return openSettings();
        case ids.app.exportAllNotes:
          return latest.current.exportAll.runExportAllNotes();
        case ids.app.checkForUpdates:
          await checkForUpdates();
          return;
        case ids.note.create:
          await ws.createNoteInTabs();
          return;
        case ids.note.closeActive:
          if (ws.activeNoteId) ws.closeNote(ws.activeNoteId);
          return;
        case ids.note.find:
          return ed.runOpenFind();
        case ids.note.replace:
          return ed.runOpenReplace();
        case ids.note.autoFormat:
          return ed.runAutoFormatNote();
        case ids.note.openInCurrentWindowTabs:
          if (targetIds.length > 0) await ws.openNotesInTabs(targetIds);
          return;
        case ids.note.openInFocusedWindow:
          if (targetIds.length > 0) await ws.openNotesInFocusedWindow(targetIds);
          return;
        case ids.note.togglePinned:
          if (targetIds.length > 0) await ws.setPinnedNotes(targetIds, !current.checked);
          return;
        case ids.note.toggleHidden:
          if (targetIds.length > 0) await ws.setHiddenNotes(targetIds, !current.checked);
          return;
        case ids.note.toggleArchived:
          if (targetIds.length > 0) await ws.setArchivedNotes(targetIds, !current.checked);
          return;
        case ids.note.toggleLocked: {
          if (targetIds.length === 0) return;
          const next = !t.every((note) => note.locked);
          if (!next && !v.vaultUnlocked) {
            setPendingUnlockNoteIds(targetIds);
            setIsVaultPromptOpen(true);
            return;
          }
          await ws.setLockedNotes(targetIds, next);
          return;
        }
        case ids.view.toggleLeftSidebar:
          if (bs.kind === "main" && lc) lc.toggleLeftSidebar();
          return;
        case ids.view.toggleRightSidebar:
          if (bs.kind === "main" && lc) lc.toggleNoteDetails();
          return;
        case ids.view.toggleShowHiddenNotes:
          return ws.toggleShowHiddenNotes();
        case ids.security.toggleVaultLock:
          if ((await v.requestToggle()) === "needs_password") setIsVaultPromptOpen(true);
          return;
        case ids.security.unlockVaultWithDeviceAuth:
          if ((await v.requestDeviceUnlock()) === "requires_password_setup") setIsVaultPromptOpen(true);
          return;
        case ids.window.toggleAlwaysOnTop:
          if (bs.kind === "focused") ws.toggleAlwaysOnTop();
          return;
      }
    },
    [checkForUpdates, openSettings],
  );

  const completePendingUnlock = useCallback(async () => {
    const pending = pendingRef.current;
    if (pending.length === 0) return;
    await latest.current.workspace.setLockedNotes(pending, false);
    setPendingUnlockNoteIds([]);
  }, []);

  // The notes whose lock asked for the vault's set-up are locked once the workspace knows
  // the vault exists (the set-up reaches it with the next render).
  const { isVaultConfigured } = vault;
  const { setLockedNotes } = workspace;
  useEffect(() => {
    if (lockAfterSetup.length === 0 || !isVaultConfigured) return;
    setLockAfterSetup([]);
    void setLockedNotes(lockAfterSetup, true);
  }, [lockAfterSetup, isVaultConfigured, setLockedNotes]);

  const completePendingLock = useCallback(() => {
    const pending = pendingLockRef.current;
    if (pending.length === 0) return;
    setPendingLockNoteIds([]);
    setLockAfterSetup((earlier) => [...new Set([...earlier, ...pending])]);
  }, []);

  /** Opens the password dialog for a request; a vault another device set up meanwhile needs none to lock. */
  const requestPassword = useCallback(
    async (request: VaultSetupRequest) => {
      if (!request.lock) {
        setPendingUnlockNoteIds([...request.noteIds]);
        setIsVaultPromptOpen(true);
        return;
      }
      setPendingLockNoteIds([...request.noteIds]);
      if (request.noteIds.length > 0 && (await latest.current.vault.refreshConfigured())) {
        completePendingLock();
        return;
      }
      setIsVaultPromptOpen(true);
    },
    [completePendingLock],
  );

  const submitVaultPassword = useCallback(
    async (password: string) => {
      await latest.current.vault.submitPassword(password);
      completePendingLock();
      await completePendingUnlock();
    },
    [completePendingLock, completePendingUnlock],
  );
  const requestVaultDeviceUnlock = useCallback(async () => {
    const result = await latest.current.vault.requestDeviceUnlock();
    if (result === "unlocked") await completePendingUnlock();
    return result;
  }, [completePendingUnlock]);

  useMenuBarBridge({ getActionState, runAction });

  return {
    getActionState,
    runAction,
    canUseDeviceUnlock: vault.canUseDeviceUnlock,
    isVaultBusy: vault.isVaultBusy,
    isVaultConfigured: vault.isVaultConfigured,
    isVaultPromptOpen,
    setIsVaultPromptOpen,
    setPendingUnlockNoteIds,
    setPendingLockNoteIds,
    requestPassword,
    requestVaultDeviceUnlock,
    submitVaultPassword,
    vaultError: vault.error,
    settingsModal,
    exportAll,
  };
}

export const VAULT_SETUP_REQUESTED_EVENT = "pennova:vault-setup-requested";

/** What a request for the vault's password dialog is for: notes to lock or unlock once the vault is open. */
export interface VaultSetupRequest {
  noteIds: readonly string[];
  lock: boolean;
}

/**
 * Asks this window for the vault's password dialog (set-up, or unlock when the vault
 * exists) on behalf of `noteIds`: once the password has been accepted they are locked
 * (`lock`) or unlocked as the person asked.
 */
export function requestVaultPassword(noteIds: readonly string[] = [], lock = true): void {
  window.dispatchEvent(new CustomEvent<VaultSetupRequest>(VAULT_SETUP_REQUESTED_EVENT, { detail: { noteIds: [...noteIds], lock } }));
}
export const VAULT_TOGGLE_REQUESTED_EVENT = "pennova:vault-toggle-requested";

export interface AppActionRunner {
  getActionState: (id: AppActionId) => AppActionState;
  runAction: (id: AppActionId) => Promise<void>;
}

const AppActionRunnerContext = createContext<AppActionRunner | null>(null);

/** The window's app actions for views inside the host (the account menu); null outside it. */
export function useAppActionRunner(): AppActionRunner | null {
  return useContext(AppActionRunnerContext);
}

export function AppActionsHost({ children }: { children?: ReactNode }) {
  const actions = useAppActions();
  useWebShortcuts(actions);
  const { setIsVaultPromptOpen, setPendingUnlockNoteIds, setPendingLockNoteIds, requestPassword } = actions;
  const { runAction } = actions;
  useEffect(() => {
    const onSetup = (event: Event) => {
      const detail = (event as CustomEvent<Partial<VaultSetupRequest> | null>).detail;
      void requestPassword({ noteIds: Array.isArray(detail?.noteIds) ? detail.noteIds : [], lock: detail?.lock !== false });
    };
    const onToggle = () => void runAction("security.toggle-vault-lock");
    window.addEventListener(VAULT_SETUP_REQUESTED_EVENT, onSetup);
    window.addEventListener(VAULT_TOGGLE_REQUESTED_EVENT, onToggle);
    return () => {
      window.removeEventListener(VAULT_SETUP_REQUESTED_EVENT, onSetup);
      window.removeEventListener(VAULT_TOGGLE_REQUESTED_EVENT, onToggle);
    };
  }, [runAction, requestPassword]);
  const { getActionState } = actions;
  const runner = useMemo(() => ({ getActionState, runAction }), [getActionState, runAction]);
  return (
    <AppActionRunnerContext.Provider value={runner}>
      {children}
      <LazyVaultPasswordDialog
        open={actions.isVaultPromptOpen}
        mode={actions.isVaultConfigured ? "unlock" : "setup"}
        busy={actions.isVaultBusy}
        errorMessage={actions.vaultError}
        onOpenChange={(open) => {
          setIsVaultPromptOpen(open);
          if (!open) {
            setPendingUnlockNoteIds([]);
            setPendingLockNoteIds([]);
          }
        }}
        onSubmit={actions.submitVaultPassword}
        canUseDeviceUnlock={actions.canUseDeviceUnlock}
        onDeviceUnlock={actions.requestVaultDeviceUnlock}
      />
      <LazyExportVaultPrompt action={{ ...actions.exportAll, canUseDeviceUnlock: actions.canUseDeviceUnlock }} />
      <ExportProgressPanel isExporting={actions.exportAll.isExporting} progress={actions.exportAll.progress} />
      {actions.settingsModal}
      <AppUpdateToasts />
    </AppActionRunnerContext.Provider>
  );
}
