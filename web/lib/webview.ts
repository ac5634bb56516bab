import { hostInvoke } from "./bridge";

export interface WebviewWindowOptions {
  url: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  resizable?: boolean;
  fullscreen?: boolean;
  titleBarStyle?: "overlay" | "visible" | "transparent";
  trafficLightPosition?: { x: number; y: number };
  transparent?: boolean;
  shadow?: boolean;
  dragDropEnabled?: boolean;
  visible?: boolean;
  x?: number;
  y?: number;
}

// Resolves once the host has created the window (window and web view);
// rejects with the host's text when it cannot.
export function createWebviewWindow(label: string, options: WebviewWindowOptions): Promise<void> {
  return hostInvoke<void>("plugin:webview|create_webview_window", { options: { ...options, label } });
}
