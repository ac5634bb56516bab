import { hostCall, listen, type UnlistenFn } from "./bridge";

// The menu bar's custom items carry the app action ids; choosing one (or its
// shortcut) sends this event to the window that was active.
export const MENU_BAR_ACTION_EVENT = "mac-os-menubar:action";

export interface MenuBarActionEvent {
  id: string;
}

export interface MenuActionState {
  id: string;
  enabled: boolean;
  checked: boolean;
}

// Pushes the focused window's marks into the shared menu bar; ids that are
// not menu items are ignored.
export function syncMenuBarState(actions: MenuActionState[]): Promise<void> {
  return hostCall<void>("sync_menu_state", { payload: { actions } });
}

export function onMenuBarAction(handler: (event: MenuBarActionEvent) => void): Promise<UnlistenFn> {
  return listen<MenuBarActionEvent>(MENU_BAR_ACTION_EVENT, (event) => handler(event.payload));
}
