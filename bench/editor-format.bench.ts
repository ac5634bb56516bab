// Note format and editor benchmark in the test DOM (jsdom): see bench/README.md.
// Prints medians in milliseconds; never fails on a slow run.
import { it } from "vitest";
import { measureFormat, measureKeystroke } from "./editor-measure";

it("reads and writes notes; one keystroke in a 10,000-paragraph note", () => {
  console.log(JSON.stringify({ format: measureFormat(), keystroke: measureKeystroke() }, null, 2));
});
