// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { flushThenAnswerQuit } from "./flush-before-quit";

describe("flushThenAnswerQuit", () => {
  it.each([
    { name: "answers once the pending saves are written", fails: false },
    { name: "answers even when a save failed, so the host does not wait for nothing", fails: true },
  ])("$name", async ({ fails }) => {
    const order: string[] = [];
    let finishFlush: () => void = () => {};
    const flush = () =>
      new Promise<void>((resolve, reject) => {
        finishFlush = () => {
          order.push("written");
          if (fails) reject(new Error("disk full"));
          else resolve();
        };
      });
    const answer = vi.fn(async () => void order.push("answered"));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const done = flushThenAnswerQuit(flush, answer);
    await Promise.resolve();
    expect(answer).not.toHaveBeenCalled();
    finishFlush();
    await done;
    expect(order).toEqual(["written", "answered"]);
    expect(error).toHaveBeenCalledTimes(fails ? 1 : 0);
    error.mockRestore();
  });
});
