// The sign-in screen's buttons, pressed with the pointer (xdotool) as a person would.
import assert from "node:assert/strict";

import { pageOffsetInWindow, waitFor } from "./host.mjs";

export async function pressSignInButton(host, name) {
  const rect = await waitFor(
    () =>
      host.execute(
        `const button = [...document.querySelectorAll('[data-slot="sign-in-screen"] button')].find((b) => b.textContent === arguments[0]);
         if (!button || document.visibilityState !== "visible") return null;
         const r = button.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
        name,
      ),
    { timeout: 20000, what: `the button ${name}` },
  );
  const id = await host.mainWindowId();
  await host.run("xdotool", ["windowactivate", "--sync", id]);
  const offset = await pageOffsetInWindow(host);
  const click = await host.run("xdotool", [
    "mousemove",
    "--window",
    id,
    String(rect.x + offset.x),
    String(rect.y + offset.y),
    "click",
    "1",
  ]);
  assert.equal(click.code, 0, click.stderr);
}
