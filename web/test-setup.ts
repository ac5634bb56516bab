import { afterEach } from "vitest";

// The DOM helpers only where there is a DOM: files that run in the node
// environment skip loading them.
if (typeof document !== "undefined") {
  await import("@testing-library/jest-dom/vitest");
  const { cleanup } = await import("@testing-library/react");
  // Unmount what each test rendered (automatic only with test globals on).
  afterEach(() => cleanup());
}
