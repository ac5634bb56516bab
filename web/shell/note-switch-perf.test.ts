import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createNoteSwitchPerf, type NoteSwitchPerfApi } from "./note-switch-perf";

let clock = 0;
let published: NoteSwitchPerfApi | undefined;
function probe() {
  return createNoteSwitchPerf((api) => {
    published = api;
  });
}

beforeEach(() => {
  clock = 1000;
  vi.spyOn(performance, "now").mockImplementation(() => clock);
  localStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

describe("note-switch probe", () => {
  it("times a switch through its stages and completes on the first paint", () => {
    const p = probe();
    const id = p.startNoteSwitchAttempt({ sourceNoteId: "a", targetNoteId: "b" })!;
    expect(id).toMatch(/^note-switch-\d+-1$/);
    const marks: Array<[string, number, string?]> = [
      ["activeNoteIdSet", 1001.5],
      ["contentLoadStarted", 1002],
      ["contentLoadEnded", 1010.123, "# t\n```js\nx\n```\n  ```\n````"],
      ["editorNoteReceived", 1011],
      ["setContentStarted", 1012],
      ["setContentEnded", 1020],
      ["firstPaint", 1036.456],
    ];
    for (const [stage, at, markdown] of marks) {
      clock = at;
      p.markNoteSwitchStage("b", stage, markdown === undefined ? undefined : { markdown });
    }
    const snapshot = published!.getSnapshot();
    expect(snapshot.currentAttemptId).toBe(id);
    expect(snapshot.attempts[0]).toMatchObject({ status: "completed", completedAt: 1036.456, contentLength: 26, codeBlockCount: 3 });
    expect(published!.getLatestSummary()).toEqual({
      id,
      sourceNoteId: "a",
      targetNoteId: "b",
      status: "completed",
      contentLength: 26,
      codeBlockCount: 3,
      selectionToActiveNoteIdMs: 1.5,
      contentLoadDurationMs: 8.12,
      selectionToContentLoadEndMs: 10.12,
      selectionToEditorNoteReceivedMs: 11,
      setContentDurationMs: 8,
      setContentToFirstPaintMs: 16.46,
      selectionToFirstPaintMs: 36.46,
    });
  });

  it("reuses the attempt for the same target and aborts it for another", () => {
    const p = probe();
    const b = p.startNoteSwitchAttempt({ sourceNoteId: null, targetNoteId: "b" });
    clock = 1005;
    p.markNoteSwitchStage("b", "activeNoteIdSet");
    clock = 1010;
    expect(p.startNoteSwitchAttempt({ sourceNoteId: "x", targetNoteId: " b " })).toBe(b);
    expect(published!.getSnapshot().attempts[0]).toMatchObject({ selectedAt: 1000, activeNoteIdSetAt: 1005 });
    clock = 1020;
    const c = p.startNoteSwitchAttempt({ sourceNoteId: "b", targetNoteId: "c" });
    expect(c).not.toBe(b);
    const [newest, previous] = published!.getSnapshot().attempts;
    expect(previous).toMatchObject({ id: b, status: "aborted", abortedAt: 1020 });
    expect(newest.selectedAt).toBe(1020);
    p.markNoteSwitchStage("b", "firstPaint");
    expect(published!.getSnapshot().attempts[1].firstPaintAt).toBeNull();
  });

  it("keeps the 20 newest attempts and never changes an earlier snapshot", () => {
    const p = probe();
    const early = published!.getSnapshot();
    let last: string | null = null;
    for (let i = 1; i <= 21; i++) last = p.startNoteSwitchAttempt({ sourceNoteId: null, targetNoteId: `n${i}` });
    const snapshot = published!.getSnapshot();
    expect(snapshot.attempts).toHaveLength(20);
    expect(snapshot.attempts[0].targetNoteId).toBe("n21");
    expect(snapshot.attempts.at(-1)!.targetNoteId).toBe("n2");
    expect(snapshot.currentAttemptId).toBe(last);
    expect(early.attempts).toHaveLength(0);
  });

  it("applies the first-or-latest rule of each stage", () => {
    const p = probe();
    p.startNoteSwitchAttempt({ sourceNoteId: null, targetNoteId: "b" });
    for (const at of [1001, 1002]) {
      clock = at;
      p.markNoteSwitchStage("b", "setContentStarted");
      p.markNoteSwitchStage("b", "contentLoadStarted");
      p.markNoteSwitchStage("b", "unknownStage");
    }
    expect(published!.getSnapshot().attempts[0]).toMatchObject({ setContentStartedAt: 1002, contentLoadStartedAt: 1001 });
  });

  it.each([
    ["```js\nx\n```", 2, 11],
    ["", null, 0],
    ["plain text", 0, 10],
  ])("markdown %j gives %s code fence lines", (markdown, count, length) => {
    const p = probe();
    p.startNoteSwitchAttempt({ sourceNoteId: null, targetNoteId: "b" });
    p.markNoteSwitchStage("b", "contentLoadEnded", { markdown });
    expect(published!.getSnapshot().attempts[0]).toMatchObject({ codeBlockCount: count, contentLength: length });
  });

  it("ignores blank targets and marks for other or untrimmed ids", () => {
    const p = probe();
    expect(p.startNoteSwitchAttempt({ sourceNoteId: null, targetNoteId: "   " })).toBeNull();
    expect(published!.getSnapshot().attempts).toHaveLength(0);
    p.startNoteSwitchAttempt({ sourceNoteId: null, targetNoteId: " b " });
    p.markNoteSwitchStage(" b ", "activeNoteIdSet");
    p.markNoteSwitchStage("c", "activeNoteIdSet");
    expect(published!.getSnapshot().attempts[0].activeNoteIdSetAt).toBeNull();
    p.markNoteSwitchStage("b", "firstPaint");
    expect(published!.getLatestSummary()).toMatchObject({
      status: "completed",
      selectionToFirstPaintMs: 0,
      selectionToActiveNoteIdMs: null,
      setContentToFirstPaintMs: null,
    });
  });

  it.each([
    ["true", 1],
    ["TRUE", 0],
    ["1", 0],
    [null, 0],
  ])("with the log flag %j writes %i console lines", (flag, lines) => {
    if (flag !== null) localStorage.setItem("pennova:note-switch-perf:log", flag);
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const p = probe();
    p.startNoteSwitchAttempt({ sourceNoteId: null, targetNoteId: "b" });
    p.markNoteSwitchStage("b", "firstPaint");
    expect(info).toHaveBeenCalledTimes(lines);
    if (lines) expect(info).toHaveBeenCalledWith("[note-switch-perf]", published!.getLatestSummary());
  });

  it("stores the logging switch", () => {
    probe();
    published!.setConsoleLoggingEnabled(false);
    expect(localStorage.getItem("pennova:note-switch-perf:log")).toBe("false");
    published!.setConsoleLoggingEnabled(true);
    expect(localStorage.getItem("pennova:note-switch-perf:log")).toBe("true");
  });

  it("is published on the window for the editor and the console", async () => {
    const module = await import("./note-switch-perf");
    module.startNoteSwitchAttempt({ sourceNoteId: null, targetNoteId: "w" });
    window.__pennovaNoteSwitchPerf!.markStage("w", "activeNoteIdSet");
    expect(window.__pennovaNoteSwitchPerf!.getSnapshot().attempts[0].activeNoteIdSetAt).not.toBeNull();
  });
});
