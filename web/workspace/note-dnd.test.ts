// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  activeDragPayload,
  checkCrossWindowDrop,
  createDragToken,
  dragImageOffset,
  dragPointOnScreen,
  dropPointAtEnd,
  HandledDragRecord,
  isUnhandledDragEnd,
  noteDragData,
  NOTE_DRAG_MIME_TYPE,
  parseActiveNoteDrag,
  parseDropHandledStorageValue,
  parseNoteTabDragPayload,
  readNoteDragPayload,
  readNoteDragPayloadFromDataTransfer,
  wholeDragPoint,
  wholeScreenPoint,
  type ActiveNoteDrag,
  type NoteTabDragPayload,
} from "./note-dnd";

const valid: NoteTabDragPayload = {
  type: "note-tab-drag",
  noteIds: ["n1", "n2"],
  sourceSessionId: "main-org-1",
  sourceKind: "tab",
  dragToken: "tok-1",
};

function transfer(data: Record<string, string>) {
  return { types: Object.keys(data), getData: (type: string) => data[type] ?? "" };
}

describe("note drag payload", () => {
  it.each<[string, unknown, NoteTabDragPayload | null]>([
    ["a full payload", valid, valid],
    ["a payload without token", { ...valid, dragToken: undefined }, { ...valid, dragToken: undefined }],
    ["a sidebar payload", { ...valid, sourceKind: "sidebar" }, { ...valid, sourceKind: "sidebar" }],
    ["null", null, null],
    ["an array", [valid], null],
    ["a text", JSON.stringify(valid), null],
    ["another type", { ...valid, type: "file-drag" }, null],
    ["no note ids", { ...valid, noteIds: [] }, null],
    ["note ids that are not texts", { ...valid, noteIds: ["n1", 2] }, null],
    ["note ids that are not a list", { ...valid, noteIds: "n1" }, null],
    ["no source session", { ...valid, sourceSessionId: undefined }, null],
    ["a numeric source session", { ...valid, sourceSessionId: 7 }, null],
    ["an unknown source kind", { ...valid, sourceKind: "folder" }, null],
    ["a token that is no text", { ...valid, dragToken: 12 }, null],
  ])("%s", (_name, value, expected) => {
    const parsed = parseNoteTabDragPayload(value);
    if (expected === null) expect(parsed).toBeNull();
    else expect(parsed).toEqual(Object.fromEntries(Object.entries(expected).filter(([, v]) => v !== undefined)));
  });

  it("copies the note ids, so a later change of the source's list changes nothing", () => {
    const noteIds = ["a"];
    const parsed = parseNoteTabDragPayload({ ...valid, noteIds });
    noteIds.push("b");
    expect(parsed?.noteIds).toEqual(["a"]);
  });

  it("reads the in-window drag data of a note drag and nothing else", () => {
    expect(readNoteDragPayload({ data: noteDragData(valid) })).toEqual(valid);
    expect(readNoteDragPayload({ data: { type: "note-tab-drag", noteTabDragPayload: { ...valid, noteIds: [] } } })).toBeNull();
    expect(readNoteDragPayload({ data: { type: "other", noteTabDragPayload: valid } })).toBeNull();
    expect(readNoteDragPayload(null)).toBeNull();
  });

  it.each<[string, ReturnType<typeof transfer> | null, NoteTabDragPayload | null]>([
    ["the payload as JSON under the note type", transfer({ [NOTE_DRAG_MIME_TYPE]: JSON.stringify(valid) }), valid],
    ["text that is not JSON", transfer({ [NOTE_DRAG_MIME_TYPE]: "{not json" }), null],
    ["JSON that is no payload", transfer({ [NOTE_DRAG_MIME_TYPE]: JSON.stringify({ type: "note-tab-drag" }) }), null],
    ["an empty value", transfer({ [NOTE_DRAG_MIME_TYPE]: "" }), null],
    ["only plain text", transfer({ "text/plain": JSON.stringify(valid) }), null],
    ["no data transfer", null, null],
  ])("from another window: %s", (_name, dataTransfer, expected) => {
    expect(readNoteDragPayloadFromDataTransfer(dataTransfer)).toEqual(expected);
  });

  it("treats a data transfer whose reading throws as carrying no payload", () => {
    const throwing = {
      types: [NOTE_DRAG_MIME_TYPE],
      getData: () => {
        throw new Error("protected");
      },
    };
    expect(readNoteDragPayloadFromDataTransfer(throwing)).toBeNull();
  });
});

describe("drag token", () => {
  it("is a random UUID where one is offered, and two drags get different ones", () => {
    const first = createDragToken();
    expect(first).toMatch(/^[0-9a-f-]{36}$/);
    expect(createDragToken()).not.toBe(first);
  });

  it("falls back to the time and the hexadecimal digits of a random fraction", () => {
    expect(
      createDragToken(
        {},
        () => 1700000000000,
        () => 0.5,
      ),
    ).toBe("1700000000000-8");
    expect(
      createDragToken(
        { randomUUID: undefined },
        () => 5,
        () => 0.75,
      ),
    ).toBe("5-c");
  });
});

describe("handled-drag record", () => {
  it("counts a token as handled up to exactly 3000 ms after it was handled, and drops it after", () => {
    let now = 10_000;
    const record = new HandledDragRecord(() => now);
    record.record("t", 10_000);
    now = 13_000;
    expect(record.has("t")).toBe(true);
    now = 13_001;
    expect(record.has("t")).toBe(false);
    expect(record.size).toBe(0);
  });

  it("forgets a token once it was looked up for a drag's end", () => {
    const record = new HandledDragRecord(() => 0);
    record.record("t");
    expect(record.take("t")).toBe(true);
    expect(record.take("t")).toBe(false);
    expect(record.take(undefined)).toBe(false);
  });

  it.each<[string, string | null, { dragToken: string; handledAt?: number } | null]>([
    ["a valid announcement", JSON.stringify({ dragToken: "t", handledAt: 5 }), { dragToken: "t", handledAt: 5 }],
    ["one without a time", JSON.stringify({ dragToken: "t" }), { dragToken: "t" }],
    ["a value that is not JSON", "not json", null],
    ["a token that is no text", JSON.stringify({ dragToken: 5 }), null],
    ["a removed value", null, null],
  ])("storage announcement: %s", (_name, value, expected) => {
    expect(parseDropHandledStorageValue(value)).toEqual(expected);
  });
});

describe("drops from other windows", () => {
  const active: ActiveNoteDrag = {
    dragToken: "tok-1",
    organizationId: "org-1",
    sourceSessionId: "main-org-1",
    sourceKind: "tab",
    noteIds: ["n1", "n2"],
  };

  it.each<[string, NoteTabDragPayload | null, ActiveNoteDrag | null, string, string | null]>([
    ["this program's drag of this organisation", valid, active, "org-1", null],
    ["no payload", null, active, "org-1", "no-payload"],
    ["a payload without token", { ...valid, dragToken: undefined }, active, "org-1", "no-token"],
    ["another program's payload while no drag of ours runs", valid, null, "org-1", "not-started-here"],
    ["another program's payload with a guessed token", { ...valid, dragToken: "guess" }, active, "org-1", "not-started-here"],
    ["a drag of another organisation's window", valid, { ...active, organizationId: "org-2" }, "org-1", "other-organization"],
    ["a payload naming another session", { ...valid, sourceSessionId: "focused-x" }, active, "org-1", "mismatch"],
    ["a payload naming other notes", { ...valid, noteIds: ["n1", "n3"] }, active, "org-1", "mismatch"],
    ["a sidebar drag passed off as a tab drag", valid, { ...active, sourceKind: "sidebar" }, "org-1", "mismatch"],
  ])("%s", (_name, payload, current, organizationId, refusal) => {
    const checked = checkCrossWindowDrop(payload, current, organizationId);
    if (refusal === null) expect(checked).toEqual({ ok: true, payload });
    else expect(checked).toEqual({ ok: false, reason: refusal });
  });

  it("reads the shared record of the drag under way, ignoring malformed values", () => {
    expect(parseActiveNoteDrag(JSON.stringify(active))).toEqual(active);
    expect(parseActiveNoteDrag("{")).toBeNull();
    expect(parseActiveNoteDrag(JSON.stringify({ ...active, sourceKind: "x" }))).toBeNull();
    expect(parseActiveNoteDrag(JSON.stringify({ ...active, noteIds: [1] }))).toBeNull();
    expect(parseActiveNoteDrag(null)).toBeNull();
  });

  it("shows another window's drag only to windows of its organisation", () => {
    expect(activeDragPayload(active, "org-1")).toEqual(valid);
    expect(activeDragPayload(active, "org-2")).toBeNull();
    expect(activeDragPayload(null, "org-1")).toBeNull();
  });
});

describe("the end of a drag in its source window", () => {
  it.each<[string, NoteTabDragPayload | null, string | null, boolean, boolean]>([
    ["dropped where nothing took it", valid, "none", false, true],
    ["no drop effect known (the end was detected otherwise)", valid, null, false, true],
    ["taken by a window that announced it", valid, "none", true, false],
    ["taken with a move (another window took it)", valid, "move", false, false],
    ["taken with a copy", valid, "copy", false, false],
    ["a drag without note payload", null, "none", false, false],
  ])("%s", (_name, payload, dropEffect, handled, tearsOut) => {
    expect(isUnhandledDragEnd({ payload, dropEffect, handled })).toBe(tearsOut);
  });

  it.each<[string, ReturnType<typeof wholeScreenPoint>, ReturnType<typeof wholeScreenPoint>, ReturnType<typeof wholeScreenPoint>]>([
    ["the end's own position", { screenX: 900, screenY: 400 }, { screenX: 10, screenY: 10 }, { screenX: 900, screenY: 400 }],
    ["the last position seen when the end has none", null, { screenX: 10, screenY: 20 }, { screenX: 10, screenY: 20 }],
    [
      "the last position seen when the end reports the origin",
      { screenX: 0, screenY: 0 },
      { screenX: 10, screenY: 20 },
      { screenX: 10, screenY: 20 },
    ],
    ["none at all", null, null, null],
  ])("drop point: %s", (_name, end, remembered, expected) => {
    expect(dropPointAtEnd(end, remembered)).toEqual(expected);
  });

  it("keeps positions in whole pixels and ignores positions that are not finite", () => {
    expect(wholeScreenPoint(10.6, 20.2)).toEqual({ screenX: 11, screenY: 20 });
    expect(wholeScreenPoint(Number.NaN, 3)).toBeNull();
    expect(wholeScreenPoint(3, Number.POSITIVE_INFINITY)).toBeNull();
    expect(wholeDragPoint({ clientX: 4.4, clientY: 5.5, screenX: 104, screenY: 205 })).toEqual({
      clientX: 4,
      clientY: 6,
      screenX: 104,
      screenY: 205,
    });
    expect(wholeDragPoint({ clientX: 4, clientY: undefined, screenX: 104, screenY: 205 })).toBeNull();
  });

  // The desktop host's engine reports drag events' screen positions relative to the page.
  it.each<[string, { x: number; y: number } | null, { screenX: number; screenY: number }]>([
    ["the page position moved by where the page lies on the screen", { x: 40, y: 54 }, { screenX: 750, screenY: 291 }],
    ["fractional window places rounded", { x: 40.5, y: 54.4 }, { screenX: 751, screenY: 291 }],
    ["the engine's screen position when the page's place is unknown", null, { screenX: 710, screenY: 237 }],
    ["the engine's screen position when the page's place is not a number", { x: Number.NaN, y: 3 }, { screenX: 710, screenY: 237 }],
  ])("drop point on the screen: %s", (_name, origin, expected) => {
    expect(dragPointOnScreen({ clientX: 710, clientY: 237, screenX: 710, screenY: 237 }, origin)).toEqual(expected);
  });

  it.each([
    [200, 28, { x: 24, y: 14 }],
    [30, 60, { x: 15, y: 18 }],
  ])("holds a %i x %i drag image at its offset", (width, height, expected) => {
    expect(dragImageOffset(width, height)).toEqual(expected);
  });
});
