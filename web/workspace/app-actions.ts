// The application's twenty named actions: which are enabled and checked in
// a window, and what each one does there.
import type { NoteSummary } from "@/store";
import menuActions from "../../config/menu-actions.json";

export const appActionIds = {
  app: {
    showSettings: "app.show-settings",
    exportAllNotes: "app.export-all-notes",
    checkForUpdates: "app.check-for-updates",
  },
  note: {
    create: "note.create",
    closeActive: "note.close-active",
    find: "note.find",
    replace: "note.replace",
    openInCurrentWindowTabs: "note.open-in-current-window-tabs",
    openInFocusedWindow: "note.open-in-focused-window",
    autoFormat: "note.auto-format",
    togglePinned: "note.toggle-pinned",
    toggleHidden: "note.toggle-hidden",
    toggleLocked: "note.toggle-locked",
    toggleArchived: "note.toggle-archived",
  },
  view: {
    toggleLeftSidebar: "view.toggle-left-sidebar",
    toggleRightSidebar: "view.toggle-right-sidebar",
    toggleShowHiddenNotes: "view.toggle-show-hidden-notes",
  },
  security: {
    toggleVaultLock: "security.toggle-vault-lock",
    unlockVaultWithDeviceAuth: "security.unlock-vault-with-device-auth",
  },
  window: {
    toggleAlwaysOnTop: "window.toggle-always-on-top",
  },
} as const;

type Values<T> = T[keyof T];
export type AppActionId = Values<{ [S in keyof typeof appActionIds]: Values<(typeof appActionIds)[S]> }>;
export type AppActionSection = keyof typeof appActionIds;
export type AppActionScope = "all" | "main" | "focused";
export type AppActionKind = "command" | "toggle";

export interface AppActionDefinition {
  id: AppActionId;
  section: AppActionSection;
  scope: AppActionScope;
  kind: AppActionKind;
}

export interface AppActionState {
  enabled: boolean;
  checked: boolean;
}

const ids = appActionIds;
const define = (id: AppActionId, scope: AppActionScope, kind: AppActionKind): AppActionDefinition => ({
  id,
  section: id.slice(0, id.indexOf(".")) as AppActionSection,
  scope,
  kind,
});

// The menu bar's table (shared with the host) gives each action's scope and
// kind, in the menu's order; the ids above must name exactly its actions
// (checked by the tests).
export const appActionDefinitions: readonly AppActionDefinition[] = menuActions.actions.map((action) =>
  define(action.id as AppActionId, action.scope as AppActionScope, action.kind === "check" ? "toggle" : "command"),
);

const knownIds = new Set<string>(appActionDefinitions.map((definition) => definition.id));

export function isAppActionId(value: unknown): value is AppActionId {
  return typeof value === "string" && knownIds.has(value);
}

export interface LayoutControls {
  leftSidebarOpen: boolean;
  noteDetailsOpen: boolean;
  toggleLeftSidebar: () => void;
  toggleNoteDetails: () => void;
  openNoteDetails: () => void;
}

export interface EditorActionCapabilities {
  canOpenFind: boolean;
  canOpenReplace: boolean;
  canAutoFormatNote: boolean;
}

/** Everything of a window that an action's state depends on. */
export interface ActionStateInputs {
  windowKind: "main" | "focused";
  targets: readonly Pick<NoteSummary, "id" | "pinned" | "hidden" | "locked" | "archived">[];
  activeNoteId: string | null;
  isExporting: boolean;
  editor: EditorActionCapabilities;
  layout: Pick<LayoutControls, "leftSidebarOpen" | "noteDetailsOpen"> | null;
  showHiddenNotes: boolean;
  isVaultBusy: boolean;
  vaultUnlocked: boolean;
  canUseDeviceUnlock: boolean;
  alwaysOnTop: boolean;
  /** False where the desktop cannot keep a window above others (Wayland). */
  alwaysOnTopSupported?: boolean;
}

/** The notes an action works on: the selection, else the active note, else none. */
export function actionTargetNotes<T extends { id: string }>(selected: readonly T[], active: T | null): T[] {
  if (selected.length > 0) return [...selected];
  return active ? [active] : [];
}

const state = (enabled: boolean, checked = false): AppActionState => ({ enabled, checked: enabled && checked });

function everyTarget(inputs: ActionStateInputs, flag: "pinned" | "hidden" | "locked" | "archived"): boolean {
  return inputs.targets.length > 0 && inputs.targets.every((note) => note[flag]);
}

export function getActionState(id: AppActionId, inputs: ActionStateInputs): AppActionState {
  const hasTargets = inputs.targets.length > 0;
  const isMain = inputs.windowKind === "main";
  switch (id) {
    case ids.app.showSettings:
    case ids.app.checkForUpdates:
    case ids.note.create:
      return state(true);
    case ids.app.exportAllNotes:
      return state(isMain && !inputs.isExporting);
    case ids.note.closeActive:
      return state(inputs.activeNoteId !== null);
    case ids.note.find:
      return state(inputs.editor.canOpenFind);
    case ids.note.replace:
      return state(inputs.editor.canOpenReplace);
    case ids.note.autoFormat:
      return state(inputs.editor.canAutoFormatNote);
    case ids.note.openInCurrentWindowTabs:
    case ids.note.openInFocusedWindow:
      return state(hasTargets);
    case ids.note.togglePinned:
      return state(hasTargets, everyTarget(inputs, "pinned"));
    case ids.note.toggleHidden:
      return state(hasTargets, everyTarget(inputs, "hidden"));
    case ids.note.toggleLocked:
      return state(hasTargets, everyTarget(inputs, "locked"));
    case ids.note.toggleArchived:
      return state(hasTargets, everyTarget(inputs, "archived"));
    case ids.view.toggleLeftSidebar:
      return state(isMain && inputs.layout !== null, inputs.layout?.leftSidebarOpen ?? false);
    case ids.view.toggleRightSidebar:
      return state(isMain && inputs.layout !== null, inputs.layout?.noteDetailsOpen ?? false);
    case ids.view.toggleShowHiddenNotes:
      return state(true, inputs.showHiddenNotes);
    case ids.security.toggleVaultLock:
      return state(!inputs.isVaultBusy, inputs.vaultUnlocked);
    case ids.security.unlockVaultWithDeviceAuth:
      return state(!inputs.isVaultBusy && inputs.canUseDeviceUnlock);
    case ids.window.toggleAlwaysOnTop:
      return state(inputs.windowKind === "focused" && inputs.alwaysOnTopSupported !== false, inputs.alwaysOnTop);
  }
}

/** The states of a window without a workspace: only settings and the update check. */
export function getSignedOutActionState(id: AppActionId): AppActionState {
  return state(id === ids.app.showSettings || id === ids.app.checkForUpdates);
}

export interface MenuActionStatePayload {
  id: AppActionId;
  enabled: boolean;
  checked: boolean;
}

export interface MenuStateSyncPayload {
  actions: MenuActionStatePayload[];
}

export function buildMenuStatePayload(getState: (id: AppActionId) => AppActionState): MenuStateSyncPayload {
  return { actions: appActionDefinitions.map(({ id }) => ({ id, ...getState(id) })) };
}

/** The keys that stand in for the menu outside the desktop host ("$mod" is Control on Linux). */
export const webShortcutBindings: ReadonlyArray<readonly [string, AppActionId]> = [
  ["$mod+Comma", ids.app.showSettings],
  ["$mod+KeyN", ids.note.create],
  ["$mod+KeyW", ids.note.closeActive],
  ["$mod+KeyF", ids.note.find],
  ["$mod+Shift+KeyF", ids.note.replace],
  ["$mod+Enter", ids.note.openInCurrentWindowTabs],
  ["$mod+Shift+Enter", ids.note.openInFocusedWindow],
  ["$mod+Shift+KeyL", ids.security.toggleVaultLock],
  ["Alt+Shift+KeyF", ids.note.autoFormat],
];
