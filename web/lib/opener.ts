import { hostInvoke, isDesktopShell } from "./bridge";

// Opens the address with the system's default handler; outside the desktop
// host the browser opens it as a plain link in a new tab.
export function openUrl(url: string): Promise<void> {
  if (!isDesktopShell()) {
    if (typeof window !== "undefined") window.open(url, "_blank", "noopener,noreferrer");
    return Promise.resolve();
  }
  return hostInvoke<void>("plugin:opener|open_url", { url });
}

export function openPath(path: string): Promise<void> {
  return hostInvoke<void>("plugin:opener|open_path", { path });
}
