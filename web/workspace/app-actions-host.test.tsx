import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "@/lib/testing/fake-host";
import { getSignedOutActionState, type AppActionId } from "./app-actions";
import { MENU_BAR_ACTION_EVENT, MENU_STATE_COMMAND } from "@/lib/menu-bar";
import { useMenuBarBridge, useWebShortcuts } from "./app-actions-host";

afterEach(() => removeFakeHost());

function focus(hasFocus: boolean) {
  vi.spyOn(document, "hasFocus").mockReturnValue(hasFocus);
}

describe("menu bridge in the desktop host", () => {
  it("pushes all twenty states on mount while the window has the focus", async () => {
    const host = installFakeHost({ label: "main" });
    focus(true);
    renderHook(() => useMenuBarBridge({ getActionState: getSignedOutActionState, runAction: async () => {} }));
    await act(async () => {});
    const push = host.calls.find((call) => call.command === MENU_STATE_COMMAND);
    const actions = (push!.args as { payload: { actions: Array<{ id: string; enabled: boolean }> } }).payload.actions;
    expect(actions).toHaveLength(20);
    expect(actions.filter((a) => a.enabled).map((a) => a.id)).toEqual(["app.show-settings", "app.check-for-updates"]);
  });

  it.each([
    { name: "a known id in the focused window runs", focused: true, id: "note.create", runs: true },
    { name: "a window without the focus ignores it", focused: false, id: "note.create", runs: false },
    { name: "an unknown id is ignored", focused: true, id: "note.explode", runs: false },
  ])("$name", async ({ focused, id, runs }) => {
    const host = installFakeHost({ label: "main" });
    focus(focused);
    const runAction = vi.fn(async (_id: AppActionId) => {});
    renderHook(() => useMenuBarBridge({ getActionState: getSignedOutActionState, runAction }));
    await act(async () => {});
    host.dispatch(MENU_BAR_ACTION_EVENT, { id });
    expect(runAction).toHaveBeenCalledTimes(runs ? 1 : 0);
    if (!focused) expect(host.calls.some((call) => call.command === MENU_STATE_COMMAND)).toBe(false);
  });

  it("logs a failed push and goes on", async () => {
    const host = installFakeHost({ label: "main" });
    host.respond(MENU_STATE_COMMAND, () => {
      throw new Error("no menu");
    });
    focus(true);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    renderHook(() => useMenuBarBridge({ getActionState: getSignedOutActionState, runAction: async () => {} }));
    await act(async () => {});
    expect(error).toHaveBeenCalledWith("Failed to sync the menu bar state.", expect.any(Error));
  });
});

describe("web shortcuts outside the desktop host", () => {
  const press = (init: KeyboardEventInit) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    window.dispatchEvent(event);
    return event;
  };

  it.each([
    { keys: { key: "n", code: "KeyN", ctrlKey: true }, id: "note.create" },
    { keys: { key: "F", code: "KeyF", ctrlKey: true, shiftKey: true }, id: "note.replace" },
    { keys: { key: ",", code: "Comma", ctrlKey: true }, id: "app.show-settings" },
    { keys: { key: "F", code: "KeyF", altKey: true, shiftKey: true }, id: "note.auto-format" },
    { keys: { key: "Enter", code: "Enter", ctrlKey: true, shiftKey: true }, id: "note.open-in-focused-window" },
  ])("Mod is Control here: $keys.code runs $id", ({ keys, id }) => {
    const runAction = vi.fn(async (_id: AppActionId) => {});
    renderHook(() => useWebShortcuts({ getActionState: () => ({ enabled: true, checked: false }), runAction }));
    const event = press(keys);
    expect(runAction).toHaveBeenCalledWith(id);
    expect(event.defaultPrevented).toBe(true);
  });

  it("a disabled action lets the key through, and Meta is not Mod on this platform", () => {
    const runAction = vi.fn(async (_id: AppActionId) => {});
    const { rerender } = renderHook(({ enabled }) => useWebShortcuts({ getActionState: () => ({ enabled, checked: false }), runAction }), {
      initialProps: { enabled: false },
    });
    expect(press({ key: "n", code: "KeyN", ctrlKey: true }).defaultPrevented).toBe(false);
    rerender({ enabled: true });
    press({ key: "n", code: "KeyN", metaKey: true });
    expect(runAction).not.toHaveBeenCalled();
  });

  it("does nothing inside the desktop host, where the menu bar carries the keys", () => {
    installFakeHost({ label: "main" });
    const runAction = vi.fn(async (_id: AppActionId) => {});
    renderHook(() => useWebShortcuts({ getActionState: () => ({ enabled: true, checked: false }), runAction }));
    press({ key: "n", code: "KeyN", ctrlKey: true });
    expect(runAction).not.toHaveBeenCalled();
  });
});
