import { hostInvoke, hostWindowLabel, isDesktopShell } from "./bridge";
import { listenEvent, type UnlistenFn } from "./event";
import { logFailure } from "./errors";

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name?: string | null;
  scaleFactor: number;
  position: PhysicalPosition;
  size: { width: number; height: number };
  workArea: { position: PhysicalPosition; size: { width: number; height: number } };
}

// The label of the window holding this page: the host says it when it can;
// otherwise it follows from the page address, as the windows are opened at
// `/` (main), `/focused/<id>` (focused-<id>) and `/focused/<id>/bubble`
// (focused-bubble-<id>).
export function labelForAddress(pathname: string): string {
  const match = /^\/focused\/([^/]+)(\/bubble)?\/?$/.exec(pathname);
  if (!match) return "main";
  let sessionId = match[1];
  try {
    sessionId = decodeURIComponent(sessionId);
  } catch {
    // Keep the raw segment.
  }
  return match[2] ? `focused-bubble-${sessionId}` : `focused-${sessionId}`;
}

export function currentWindowLabel(): string {
  return hostWindowLabel() ?? (typeof window === "undefined" ? "main" : labelForAddress(window.location.pathname));
}

// Without a label the host acts on the caller's own window.
function windowCommand<T = void>(command: string, label: string | undefined, args: Record<string, unknown> = {}): Promise<T> {
  return hostInvoke<T>(`plugin:window|${command}`, label === undefined ? args : { label, ...args });
}

type Label = string | undefined;
export const showWindow = (label: Label = hostWindowLabel()) => windowCommand("show", label);
export const hideWindow = (label: Label = hostWindowLabel()) => windowCommand("hide", label);
export const closeWindow = (label: Label = hostWindowLabel()) => windowCommand("close", label);
export const destroyWindow = (label: Label = hostWindowLabel()) => windowCommand("destroy", label);
export const focusWindow = (label: Label = hostWindowLabel()) => windowCommand("set_focus", label);
export const startDragging = (label: Label = hostWindowLabel()) => windowCommand("start_dragging", label);
export const toggleMaximize = (label: Label = hostWindowLabel()) => windowCommand("internal_toggle_maximize", label);
export const setAlwaysOnTop = (value: boolean, label: Label = hostWindowLabel()) => windowCommand("set_always_on_top", label, { value });
export const setVisibleOnAllWorkspaces = (value: boolean, label: Label = hostWindowLabel()) =>
  windowCommand("set_visible_on_all_workspaces", label, { value });
// Whether the window is kept above the others; null where the desktop does not
// let an application ask for it (Wayland).
export const isAlwaysOnTop = (label: Label = hostWindowLabel()) => windowCommand<boolean | null>("is_always_on_top", label);
export const outerPosition = (label: Label = hostWindowLabel()) => windowCommand<PhysicalPosition>("outer_position", label);
export const currentMonitor = (label: Label = hostWindowLabel()) => windowCommand<Monitor | null>("current_monitor", label);
export const primaryMonitor = () => hostInvoke<Monitor | null>("plugin:window|primary_monitor");
export const availableMonitors = () => hostInvoke<Monitor[]>("plugin:window|available_monitors");
export const getAllWindowLabels = () => hostInvoke<string[]>("plugin:window|get_all_windows");

// The host raises this event when the user asks to close a window; the payload
// names the window. A window with a listener is not closed by the host: when no
// handler cancels the request, the page destroys the window itself.
export const CLOSE_REQUESTED_EVENT = "window://close-requested";

export interface CloseRequestedEvent {
  label: string;
  preventDefault(): void;
  isPreventDefault(): boolean;
}

export function onCloseRequested(
  handler: (event: CloseRequestedEvent) => void | Promise<void>,
  label = currentWindowLabel(),
): Promise<UnlistenFn> {
  if (!isDesktopShell()) return Promise.reject(new Error("Close requests need the desktop host."));
  return listenEvent<{ label?: string } | null>(CLOSE_REQUESTED_EVENT, async ({ payload }) => {
    if (payload?.label !== undefined && payload.label !== label) return;
    let prevented = false;
    const event: CloseRequestedEvent = {
      label,
      preventDefault: () => {
        prevented = true;
      },
      isPreventDefault: () => prevented,
    };
    await handler(event);
    if (!prevented) void destroyWindow(payload?.label).catch(logFailure("Closing the window"));
  });
}
