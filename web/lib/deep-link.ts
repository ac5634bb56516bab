import { hostInvoke, isDesktopShell } from "./bridge";
import { listenEvent, type UnlistenFn } from "./event";

export const DEEP_LINK_EVENT = "deep-link://new-url";

// The addresses this run was opened with; none outside the desktop host.
export async function getCurrentDeepLinks(): Promise<string[]> {
  if (!isDesktopShell()) return [];
  return (await hostInvoke<string[] | null>("plugin:deep-link|get_current")) ?? [];
}

export function onDeepLink(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listenEvent<string[] | string>(DEEP_LINK_EVENT, ({ payload }) => {
    handler(Array.isArray(payload) ? payload : [payload]);
  });
}
