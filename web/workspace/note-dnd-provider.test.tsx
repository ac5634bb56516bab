import { act, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  NOTE_DND_ACTIVE_DRAG_STORAGE_KEY,
  NOTE_DND_DROP_HANDLED_STORAGE_KEY,
  NOTE_DRAG_MIME_TYPE,
  UNHANDLED_DROP_GRACE_MS,
  parseActiveNoteDrag,
} from "./note-dnd";
import { NoteDndProvider, useNoteDndState, useNoteDragSource, useNoteDropTarget, type UnhandledNoteDrop } from "./note-dnd-provider";

// jsdom has no drag events: a mouse event with a data transfer stands in for one.
function dataTransfer(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    dropEffect: "none",
    effectAllowed: "all",
    get types() {
      return [...data.keys()];
    },
    items: [],
    files: [],
    setData: (type: string, value: string) => void data.set(type, value),
    getData: (type: string) => data.get(type) ?? "",
    setDragImage: () => {},
    clearData: () => data.clear(),
  };
}
type FakeTransfer = ReturnType<typeof dataTransfer>;

function dragEvent(type: string, transfer: FakeTransfer, init: MouseEventInit = {}) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
  Object.defineProperty(event, "dataTransfer", { value: transfer });
  return event;
}

function Source() {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  useNoteDragSource({
    element,
    getPayload: () => ({ type: "note-tab-drag", noteIds: ["n1"], sourceSessionId: "main-org-1", sourceKind: "tab" }),
  });
  return <div ref={setElement} data-testid="source" />;
}

function Target({ onDrop }: { onDrop: (noteIds: string[]) => void }) {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  useNoteDropTarget({ element, onDrop: (payload) => onDrop(payload.noteIds) });
  return <div ref={setElement} data-testid="target" />;
}

function Active() {
  const { activePayload } = useNoteDndState();
  return <output data-testid="active">{activePayload ? activePayload.noteIds.join(",") : ""}</output>;
}

function setup(organizationId = "org-1", pageOriginOnScreen?: () => Promise<{ x: number; y: number } | null>) {
  const unhandled = vi.fn<(drop: UnhandledNoteDrop) => void>();
  const dropped = vi.fn<(noteIds: string[]) => void>();
  render(
    <NoteDndProvider
      organizationId={organizationId}
      sessionId="main-org-1"
      onUnhandledNoteDrop={unhandled}
      pageOriginOnScreen={pageOriginOnScreen}
    >
      <Source />
      <Target onDrop={dropped} />
      <Active />
    </NoteDndProvider>,
  );
  return { unhandled, dropped };
}

/** Starts a drag on the source and waits until the window sees it. */
async function startDrag(): Promise<{ transfer: FakeTransfer; token: string }> {
  const transfer = dataTransfer();
  act(() => void screen.getByTestId("source").dispatchEvent(dragEvent("dragstart", transfer, { clientX: 5, clientY: 5 })));
  await waitFor(() => expect(screen.getByTestId("active").textContent).toBe("n1"));
  const token = parseActiveNoteDrag(window.localStorage.getItem(NOTE_DND_ACTIVE_DRAG_STORAGE_KEY))?.dragToken;
  if (!token) throw new Error("the drag was not announced");
  return { transfer, token };
}

function endDrag(transfer: FakeTransfer, dropEffect: string) {
  transfer.dropEffect = dropEffect;
  act(() => void screen.getByTestId("source").dispatchEvent(dragEvent("dragend", transfer, { screenX: 900.4, screenY: 400.6 })));
}

function announceFromAnotherWindow(value: string) {
  act(() => void window.dispatchEvent(new StorageEvent("storage", { key: NOTE_DND_DROP_HANDLED_STORAGE_KEY, newValue: value })));
}

// The provider's timers run on a fake clock that also follows the real one
// (so waiting for the page still works); a test that checks nothing tears out
// runs the clock past the grace time at once instead of sleeping through it.
const passTime = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const passGraceTime = () => passTime(UNHANDLED_DROP_GRACE_MS + 1);

describe("NoteDndProvider", () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ["setTimeout", "clearTimeout"] });
    window.localStorage.clear();
  });
  // A drag a test left running is ended the way the drag machinery detects a lost one.
  afterEach(() => {
    window.dispatchEvent(new Event("pointerdown"));
    vi.useRealTimers();
  });

  it("gives the drag's token to both transports and announces the drag to the other windows", async () => {
    setup();
    const { transfer, token } = await startDrag();
    expect(JSON.parse(transfer.getData(NOTE_DRAG_MIME_TYPE))).toEqual({
      type: "note-tab-drag",
      noteIds: ["n1"],
      sourceSessionId: "main-org-1",
      sourceKind: "tab",
      dragToken: token,
    });
    expect(parseActiveNoteDrag(window.localStorage.getItem(NOTE_DND_ACTIVE_DRAG_STORAGE_KEY))?.organizationId).toBe("org-1");
    endDrag(transfer, "move");
    expect(window.localStorage.getItem(NOTE_DND_ACTIVE_DRAG_STORAGE_KEY)).toBeNull();
  });

  it("gives two drags in a row different tokens", async () => {
    setup();
    const first = await startDrag();
    endDrag(first.transfer, "move");
    const second = await startDrag();
    expect(second.token).not.toBe(first.token);
  });

  it.each<[string, string, ((token: string) => void) | null, boolean]>([
    ["ends where nothing took it", "none", null, true],
    ["ends with a drop effect other than none (another window took it)", "move", null, false],
    [
      "was announced as handled by another window",
      "none",
      (token) => announceFromAnotherWindow(JSON.stringify({ dragToken: token })),
      false,
    ],
    ["only saw a storage value that is not JSON", "none", () => announceFromAnotherWindow("{oops"), true],
    ["only saw an announcement of another drag", "none", () => announceFromAnotherWindow(JSON.stringify({ dragToken: "other" })), true],
  ])("a drag that %s (drop effect %s)", async (_name, dropEffect, during, tearsOut) => {
    const { unhandled } = setup();
    const { transfer, token } = await startDrag();
    during?.(token);
    endDrag(transfer, dropEffect);
    expect(screen.getByTestId("active").textContent).toBe("");
    if (tearsOut) {
      await waitFor(() => expect(unhandled).toHaveBeenCalledTimes(1));
      expect(unhandled.mock.calls[0][0]).toEqual({
        payload: { type: "note-tab-drag", noteIds: ["n1"], sourceSessionId: "main-org-1", sourceKind: "tab", dragToken: token },
        dropPoint: { screenX: 900, screenY: 401 },
      });
    } else {
      await passGraceTime();
      expect(unhandled).not.toHaveBeenCalled();
    }
  });

  it("ends a drag that nothing took when the pointer moves again with no button held (no dragend comes then)", async () => {
    const { unhandled } = setup();
    const { transfer } = await startDrag();
    // The engine reports one buttonless move just after the start, before any drag event: not an end.
    act(() => void window.dispatchEvent(new MouseEvent("pointermove", { buttons: 0, screenX: 1, screenY: 1 })));
    act(() => void document.body.dispatchEvent(dragEvent("dragover", transfer, { screenX: 640, screenY: 300 })));
    act(() => void window.dispatchEvent(new MouseEvent("pointermove", { buttons: 1, screenX: 650, screenY: 310 })));
    expect(screen.getByTestId("active").textContent).toBe("n1");
    act(() => void window.dispatchEvent(new MouseEvent("pointermove", { buttons: 0, screenX: 700, screenY: 320 })));
    expect(screen.getByTestId("active").textContent).toBe("");
    await waitFor(() => expect(unhandled).toHaveBeenCalledTimes(1));
    expect(unhandled.mock.calls[0][0].dropPoint).toEqual({ screenX: 700, screenY: 320 });
  });

  it.each<[string, (() => Promise<{ x: number; y: number } | null>) | undefined, { screenX: number; screenY: number }]>([
    ["the page position on the screen where the host says the page lies", async () => ({ x: 40, y: 54 }), { screenX: 340, screenY: 255 }],
    ["the engine's screen position where the host cannot say", async () => null, { screenX: 900, screenY: 401 }],
    [
      "the engine's screen position where asking the host fails",
      () => Promise.reject(new Error("no window")),
      { screenX: 900, screenY: 401 },
    ],
  ])("tears out at %s", async (_name, pageOrigin, expected) => {
    const { unhandled } = setup("org-1", pageOrigin);
    const { transfer } = await startDrag();
    transfer.dropEffect = "none";
    act(
      () =>
        void screen
          .getByTestId("source")
          .dispatchEvent(dragEvent("dragend", transfer, { clientX: 300.4, clientY: 200.6, screenX: 900.4, screenY: 400.6 })),
    );
    await waitFor(() => expect(unhandled).toHaveBeenCalledTimes(1));
    expect(unhandled.mock.calls[0][0].dropPoint).toEqual(expected);
  });

  it("ends its drag at once when another window announces the drop, so a late end tears nothing out", async () => {
    const { unhandled } = setup();
    const { transfer, token } = await startDrag();
    act(() => void document.body.dispatchEvent(dragEvent("dragover", transfer, { screenX: 640, screenY: 300 })));
    announceFromAnotherWindow(JSON.stringify({ dragToken: token, handledAt: Date.now() - 10_000 }));
    expect(screen.getByTestId("active").textContent).toBe("");
    expect(window.localStorage.getItem(NOTE_DND_ACTIVE_DRAG_STORAGE_KEY)).toBeNull();
    // The pointer back over this window with no button held: the end seen here long after.
    act(() => void window.dispatchEvent(new MouseEvent("pointermove", { buttons: 0, screenX: 700, screenY: 320 })));
    await passGraceTime();
    expect(unhandled).not.toHaveBeenCalled();
  });

  it("waits the grace time for another window's announcement before tearing out", async () => {
    const { unhandled } = setup();
    const { transfer, token } = await startDrag();
    endDrag(transfer, "none");
    await passTime(20);
    announceFromAnotherWindow(JSON.stringify({ dragToken: token, handledAt: Date.now() }));
    await passGraceTime();
    expect(unhandled).not.toHaveBeenCalled();
  });

  it("records its own drop as handled and announces it before the drag ends", async () => {
    const { unhandled, dropped } = setup();
    const { transfer, token } = await startDrag();
    const target = screen.getByTestId("target");
    act(() => void target.dispatchEvent(dragEvent("dragenter", transfer)));
    act(() => void target.dispatchEvent(dragEvent("dragover", transfer)));
    act(() => void target.dispatchEvent(dragEvent("drop", transfer)));
    expect(dropped).toHaveBeenCalledWith(["n1"]);
    expect(JSON.parse(window.localStorage.getItem(NOTE_DND_DROP_HANDLED_STORAGE_KEY) ?? "{}").dragToken).toBe(token);
    await passGraceTime();
    expect(unhandled).not.toHaveBeenCalled();
  });

  describe("a drag from another window", () => {
    const active = { dragToken: "tok-9", organizationId: "org-1", sourceSessionId: "focused-s1", sourceKind: "tab", noteIds: ["n7"] };
    const payload = { type: "note-tab-drag", noteIds: ["n7"], sourceSessionId: "focused-s1", sourceKind: "tab", dragToken: "tok-9" };

    function enterWindow(transfer: FakeTransfer) {
      act(() => void screen.getByTestId("target").dispatchEvent(dragEvent("dragenter", transfer, { relatedTarget: null })));
    }

    it("is shown while over this window and never tears out from here when it leaves", async () => {
      window.localStorage.setItem(NOTE_DND_ACTIVE_DRAG_STORAGE_KEY, JSON.stringify(active));
      const { unhandled } = setup();
      const transfer = dataTransfer({ [NOTE_DRAG_MIME_TYPE]: JSON.stringify(payload) });
      enterWindow(transfer);
      await waitFor(() => expect(screen.getByTestId("active").textContent).toBe("n7"));
      act(() => void document.body.dispatchEvent(dragEvent("dragleave", transfer, { relatedTarget: null })));
      await waitFor(() => expect(screen.getByTestId("active").textContent).toBe(""));
      await passGraceTime();
      expect(unhandled).not.toHaveBeenCalled();
    });

    it.each<[string, Record<string, unknown> | null, Record<string, unknown>, boolean]>([
      ["this organisation's drag of this program", active, payload, true],
      ["a crafted payload while no drag of this program runs", null, payload, false],
      ["a crafted payload naming another session", active, { ...payload, sourceSessionId: "main-org-1" }, false],
      ["a drag of another organisation's window", { ...active, organizationId: "org-2" }, payload, false],
    ])("%s", async (_name, started, carried, taken) => {
      if (started) window.localStorage.setItem(NOTE_DND_ACTIVE_DRAG_STORAGE_KEY, JSON.stringify(started));
      const { dropped } = setup();
      const transfer = dataTransfer({ [NOTE_DRAG_MIME_TYPE]: JSON.stringify(carried) });
      enterWindow(transfer);
      const target = screen.getByTestId("target");
      act(() => void target.dispatchEvent(dragEvent("dragover", transfer)));
      const drop = dragEvent("drop", transfer);
      act(() => void target.dispatchEvent(drop));
      if (taken) {
        expect(dropped).toHaveBeenCalledWith(["n7"]);
        expect(JSON.parse(window.localStorage.getItem(NOTE_DND_DROP_HANDLED_STORAGE_KEY) ?? "{}").dragToken).toBe("tok-9");
      } else {
        expect(dropped).not.toHaveBeenCalled();
        expect(window.localStorage.getItem(NOTE_DND_DROP_HANDLED_STORAGE_KEY)).toBeNull();
      }
    });
  });
});
