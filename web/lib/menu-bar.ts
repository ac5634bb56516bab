import { hostCall, listen, type UnlistenFn } from "./bridge";

// The menu bar's custom items carry the app action ids; choosing one (or its
// shortcut) sends this event to the window that was active.
export const MENU_BAR_ACTION_EVENT = "menu-bar:action";

// The host command that takes the focused window's marks.
export const MENU_STATE_COMMAND = "sync_menu_state";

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
  return hostCall<void>(MENU_STATE_COMMAND, { payload: { actions } });
}

export function onMenuBarAction(handler: (event: MenuBarActionEvent) => void): Promise<UnlistenFn> {
  return listen<MenuBarActionEvent>(MENU_BAR_ACTION_EVENT, (event) => handler(event.payload));
}
