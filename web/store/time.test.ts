import { afterEach, describe, expect, it } from "vitest";
import { nextUpdatedAt, setUpdatedAtClockForTests } from "./time";

const NOW = Date.parse("2026-03-01T10:00:00.000Z");
const at = (ms: number) => new Date(ms).toISOString();

afterEach(() => setUpdatedAtClockForTests(null));

describe("nextUpdatedAt", () => {
  it.each([
    ["no stored version", [], at(NOW)],
    ["a stored version a day behind", [at(NOW - 86_400_000)], at(NOW)],
    ["a stored version a day ahead", [at(NOW + 86_400_000)], at(NOW + 86_400_000 + 1)],
    ["a stored version of this very millisecond", [at(NOW)], at(NOW + 1)],
    ["several stored versions, the latest counts", [at(NOW + 5), null, "not a date", at(NOW + 2)], at(NOW + 6)],
  ])("with %s", (_, previous, expected) => {
    setUpdatedAtClockForTests(() => NOW);
    expect(nextUpdatedAt(...previous)).toBe(expected);
  });

  it("never gives out the same stamp twice, even when the clock stands still or goes back", () => {
    let clock = NOW;
    setUpdatedAtClockForTests(() => clock);
    const first = nextUpdatedAt();
    const second = nextUpdatedAt();
    clock = NOW - 60_000;
    const third = nextUpdatedAt();
    expect([first, second, third]).toEqual([at(NOW), at(NOW + 1), at(NOW + 2)]);
  });
});
