// Shared set-up for the kit's jsdom tests: unmount after each test and fill
// in the browser pieces that jsdom lacks and the headless primitives use.
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { installMatchMedia } from "./window";

afterEach(() => {
  cleanup();
});

if (typeof window.PointerEvent !== "function") {
  class PointerEventShim extends MouseEvent {
    pointerId: number;
    pointerType: string;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 1;
      this.pointerType = init.pointerType ?? "mouse";
    }
  }
  window.PointerEvent = PointerEventShim as unknown as typeof PointerEvent;
}

if (typeof window.ResizeObserver !== "function") {
  window.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
}

if (!Element.prototype.scrollIntoView) {
  Element.prototype.scrollIntoView = () => {};
}

if (typeof window.matchMedia !== "function") {
  installMatchMedia();
}
