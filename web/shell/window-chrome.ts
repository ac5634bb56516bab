import { startDragging, toggleMaximize } from "@/lib/window";
import { hasDesktopWindowChrome, type Platform } from "./environment";
import { logFailure } from "@/lib/errors";

// The class the rich-text editor puts on its editable root; drops inside it
// belong to the editor.
export const EDITOR_EDITABLE_SELECTOR = ".ProseMirror";

function carriesFiles(event: DragEvent): boolean {
  const data = event.dataTransfer;
  if (!data) return false;
  return (data.files?.length ?? 0) > 0 || Array.from(data.types ?? []).includes("Files");
}

// A file dropped anywhere outside the editor must not make the web view open
// or navigate to it.
export function preventFileDropNavigation(event: DragEvent): void {
  if (!carriesFiles(event)) return;
  const target = event.target;
  if (target instanceof Element && target.closest(EDITOR_EDITABLE_SELECTOR)) return;
  event.preventDefault();
}

export function installFileDropGuard(target: Window = window): void {
  target.addEventListener("dragover", preventFileDropNavigation, { capture: true });
  target.addEventListener("drop", preventFileDropNavigation, { capture: true });
}

export const TOP_STRIP_HEIGHT = 24;
const TOP_STRIP_START = 80;
const RIGHT_EDGE = 20;
const LEFT_EDGE = 16;
const BOTTOM_EDGE = 16;

export function inWindowDragZone(x: number, y: number, width: number, height: number): boolean {
  return (y <= TOP_STRIP_HEIGHT && x >= TOP_STRIP_START) || x >= width - RIGHT_EDGE || x <= LEFT_EDGE || y >= height - BOTTOM_EDGE;
}

const DRAG_EXEMPT_SELECTOR = [
  "button",
  "a[href]",
  "input",
  "textarea",
  "select",
  "label",
  "summary",
  "details",
  ...["button", "link", "menuitem", "option", "switch", "checkbox", "radio", "tab", "combobox"].map((role) => `[role="${role}"]`),
  '[contenteditable="true"]',
  "[data-no-window-drag]",
  '[data-window-drag-region="false"]',
].join(",");

export function handleWindowDragPress(event: MouseEvent): void {
  if (event.button !== 0) return;
  const target = event.target;
  if (!(target instanceof Element)) return;
  if (!inWindowDragZone(event.clientX, event.clientY, window.innerWidth, window.innerHeight)) return;
  if (target.closest(DRAG_EXEMPT_SELECTOR)) return;
  event.preventDefault();
  const request = event.detail === 2 && event.clientY <= TOP_STRIP_HEIGHT ? toggleMaximize() : startDragging();
  request.catch(logFailure("Moving or maximising the window"));
}

// The desktop windows have no title bar of their own: presses on the page's
// edges and top strip move the window, a double click on the strip maximises.
export function installWindowDragging(platform: Platform): void {
  if (!hasDesktopWindowChrome(platform)) return;
  document.addEventListener("mousedown", handleWindowDragPress, { capture: true });
}
