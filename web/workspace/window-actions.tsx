// The actions every window runs, signed in or not: the menu-state push and the menu
// events inside the desktop host, keyboard shortcuts outside it, the settings dialog,
// and the host a signed-out window runs them in. Nothing here needs the workspace.
import { useCallback, useEffect, useRef, useState } from "react";
import { tinykeys } from "tinykeys";
import { invoke, isDesktopShell } from "@/lib/bridge";
import { listenEvent } from "@/lib/event";
import { MENU_BAR_ACTION_EVENT, MENU_STATE_COMMAND } from "@/lib/menu-bar";
import { AppUpdateToasts, useAppUpdate } from "@/shell/updater";
import { LazyDialog, lazyPart } from "@/ui/lazy-part";
import {
  appActionIds as ids,
  buildMenuStatePayload,
  getSignedOutActionState,
  isAppActionId,
  webShortcutBindings,
  type AppActionId,
  type AppActionState,
} from "./app-actions";

export type GetState = (id: AppActionId) => AppActionState;
export type RunAction = (id: AppActionId) => Promise<void>;

/** Pushes the window's action states to the menu bar while it has the focus, and runs the menu's events. */
export function useMenuBarBridge({ getActionState, runAction }: { getActionState: GetState; runAction: RunAction }) {
  const payloadKey = JSON.stringify(buildMenuStatePayload(getActionState));
  const payloadRef = useRef(payloadKey);
  payloadRef.current = payloadKey;

  const push = useCallback(() => {
    if (!isDesktopShell() || !document.hasFocus()) return;
    invoke(MENU_STATE_COMMAND, { payload: JSON.parse(payloadRef.current) }).catch((error: unknown) =>
      console.error("Failed to sync the menu bar state.", error),
    );
  }, []);

  useEffect(() => push(), [payloadKey, push]);
  useEffect(() => {
    window.addEventListener("focus", push);
    return () => window.removeEventListener("focus", push);
  }, [push]);

  useEffect(() => {
    if (!isDesktopShell()) return;
    let disposed = false;
    let unlisten: (() => void) | null = null;
    listenEvent<{ id?: unknown }>(MENU_BAR_ACTION_EVENT, (event) => {
      const id = event.payload?.id;
      if (disposed || !document.hasFocus() || !isAppActionId(id)) return;
      void runAction(id);
    })
      .then((stop) => {
        if (disposed) stop();
        else unlisten = stop;
      })
      .catch((error: unknown) => console.error("Failed to subscribe to the menu bar actions.", error));
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, [runAction]);
}

/** Outside the desktop host, keys stand in for the menu's accelerators. */
export function useWebShortcuts({ getActionState, runAction }: { getActionState: GetState; runAction: RunAction }) {
  const latest = useRef({ getActionState, runAction });
  latest.current = { getActionState, runAction };
  useEffect(() => {
    if (isDesktopShell()) return;
    const bindings: Record<string, (event: KeyboardEvent) => void> = {};
    for (const [keys, id] of webShortcutBindings) {
      bindings[keys] = (event) => {
        if (!latest.current.getActionState(id).enabled) return;
        event.preventDefault();
        event.stopPropagation();
        void latest.current.runAction(id);
      };
    }
    return tinykeys(window, bindings);
  }, []);
}

// The settings dialog (its pages and their tables) loads when it first opens.
const settingsDialog = lazyPart<{ open: boolean; onOpenChange(open: boolean): void }>(() =>
  import("@/settings/settings-modal").then((module) => ({ default: module.SettingsModal })),
);

export function useSettingsModal() {
  const [open, setOpen] = useState(false);
  const openSettings = useCallback(() => setOpen(true), []);
  const settingsModal = (
    <LazyDialog open={open} name="the settings">
      <settingsDialog.Component open={open} onOpenChange={setOpen} />
    </LazyDialog>
  );
  return { openSettings, settingsModal };
}

export function SignedOutActionsHost() {
  const { checkForUpdates } = useAppUpdate();
  const { openSettings, settingsModal } = useSettingsModal();
  const runAction = useCallback(
    async (id: AppActionId) => {
      if (id === ids.app.showSettings) openSettings();
      else if (id === ids.app.checkForUpdates) await checkForUpdates();
    },
    [checkForUpdates, openSettings],
  );
  useMenuBarBridge({ getActionState: getSignedOutActionState, runAction });
  return (
    <div data-slot="signed-out-actions-host" hidden>
      {settingsModal}
      <AppUpdateToasts />
    </div>
  );
}
