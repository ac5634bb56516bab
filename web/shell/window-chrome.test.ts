import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, type FakeHost } from "@/lib/testing/fake-host";
import { handleWindowDragPress, inWindowDragZone, installWindowDragging, preventFileDropNavigation } from "./window-chrome";

function dragEvent(type: "dragover" | "drop", target: Element, data: { files?: number; types?: readonly string[] } | null) {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  Object.defineProperty(event, "dataTransfer", {
    value: data && { files: { length: data.files ?? 0 }, types: data.types ?? [] },
  });
  Object.defineProperty(event, "target", { value: target });
  return event;
}

describe("preventFileDropNavigation", () => {
  document.body.innerHTML = '<aside id="sidebar"></aside><div class="ProseMirror" contenteditable="true"><p id="para"></p></div>';
  const sidebar = () => document.getElementById("sidebar")!;
  const editor = () => document.getElementById("para")!;

  it.each([
    ["dragover", "sidebar", { types: ["Files"] }, true],
    ["drop", "sidebar", { files: 1, types: [] }, true],
    ["drop", "sidebar", { files: 1, types: ["Files"] }, true],
    ["dragover", "editor", { types: ["Files"] }, false],
    ["drop", "editor", { files: 2 }, false],
    ["dragover", "sidebar", { types: ["text/plain"] }, false],
    ["drop", "sidebar", { types: ["application/x.zorvel-notes.note-tab-drag+json"] }, false],
    ["drop", "sidebar", null, false],
  ] as const)("%s on the %s carrying %j: cancelled %s", (type, where, data, cancelled) => {
    const event = dragEvent(type, where === "editor" ? editor() : sidebar(), data);
    preventFileDropNavigation(event);
    expect(event.defaultPrevented).toBe(cancelled);
  });
});

describe("window drag zones", () => {
  beforeEach(() => {
    vi.stubGlobal("innerWidth", 800);
    vi.stubGlobal("innerHeight", 600);
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [100, 10, true],
    [80, 24, true],
    [79, 10, false],
    [60, 10, false],
    [100, 25, false],
    [10, 300, true],
    [16, 300, true],
    [17, 300, false],
    [780, 300, true],
    [779, 300, false],
    [400, 584, true],
    [400, 583, false],
    [400, 30, false],
  ])("(%i, %i) in a zone: %s", (x, y, inside) => {
    expect(inWindowDragZone(x, y, 800, 600)).toBe(inside);
  });

  describe("presses", () => {
    let host: FakeHost;
    beforeEach(() => {
      host = installFakeHost({ label: "main" });
      document.body.innerHTML = `
        <div id="plain"></div>
        <button id="button"><span id="inner"></span></button>
        <div role="tab" id="tab"></div>
        <a href="/x" id="link"></a>
        <a id="anchor"></a>
        <div data-no-window-drag="" ><div id="opted-out"></div></div>
        <div data-window-drag-region="false" id="region-off"></div>
        <div contenteditable="true" id="editable"></div>
        <div contenteditable="plaintext-only" id="plaintext"></div>
        <label id="label"></label>`;
    });
    afterEach(removeFakeHost);

    function press(id: string, x: number, y: number, { button = 0, detail = 1 } = {}) {
      const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, clientX: x, clientY: y, button, detail });
      Object.defineProperty(event, "target", { value: document.getElementById(id) });
      handleWindowDragPress(event);
      return event.defaultPrevented;
    }
    const commands = () => host.calls.map((c) => c.command.replace("plugin:window|", ""));

    it.each([
      ["plain", 100, 10, {}, ["start_dragging"]],
      ["plain", 60, 10, {}, []],
      ["plain", 10, 300, {}, ["start_dragging"]],
      ["plain", 200, 10, { detail: 2 }, ["internal_toggle_maximize"]],
      ["plain", 5, 20, { detail: 2 }, ["internal_toggle_maximize"]],
      ["plain", 5, 300, { detail: 2 }, ["start_dragging"]],
      ["plain", 400, 30, { detail: 2 }, []],
      ["plain", 200, 10, { detail: 3 }, ["start_dragging"]],
      ["plain", 200, 10, { button: 2 }, []],
      ["anchor", 100, 10, {}, ["start_dragging"]],
      ["plaintext", 100, 10, {}, ["start_dragging"]],
      ["button", 100, 10, {}, []],
      ["inner", 100, 10, {}, []],
      ["tab", 100, 10, {}, []],
      ["link", 100, 10, {}, []],
      ["opted-out", 100, 10, {}, []],
      ["region-off", 100, 10, {}, []],
      ["editable", 100, 10, {}, []],
      ["label", 100, 10, {}, []],
    ])("on #%s at (%i, %i) %j asks %j", (id, x, y, options, expected) => {
      const cancelled = press(id, x, y, options);
      expect(commands()).toEqual(expected);
      expect(cancelled).toBe(expected.length > 0);
      if (expected.length) expect(host.calls[0].args).toEqual({ label: "main" });
    });

    it("ignores a refused request", async () => {
      host.respond("plugin:window|start_dragging", () => {
        throw "Command plugin:window|start_dragging not allowed by ACL";
      });
      expect(() => press("plain", 100, 10)).not.toThrow();
      await Promise.resolve();
      press("plain", 100, 10);
      expect(commands()).toEqual(["start_dragging", "start_dragging"]);
    });
  });

  it.each([
    ["linux-desktop", true],
    ["web", false],
  ] as const)("installs the press listener on %s: %s", (platform, installs) => {
    const add = vi.spyOn(document, "addEventListener");
    installWindowDragging(platform);
    expect(add.mock.calls.some(([type]) => type === "mousedown")).toBe(installs);
  });
});
