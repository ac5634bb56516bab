// The sign-in screen's buttons, pressed with the pointer (xdotool) as a person would.
import assert from "node:assert/strict";

import { installBrowserStandIn } from "./browser-stand-in.mjs";
import { pageOffsetInWindow, waitFor, workspaceSettled } from "./host.mjs";
import { clickSelector } from "./workspace-page.mjs";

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

/**
 * Signs in from the sign-in screen of the shown window `windowId`: a real click on
 * "Sign in", then the browser stand-in signs in as `email` and hands the answer back.
 * Waits until the signed-in workspace is settled; a failure names the page, the
 * browser's visits and the host's last output.
 */
export async function signInThroughBrowser(host, windowId, { email, name }) {
  const browser = await installBrowserStandIn(host.folders, { email, name });
  await waitFor(
    () =>
      host.execute(
        `const button = [...document.querySelectorAll('[data-slot="sign-in-screen"] button')].find((e) => e.textContent === "Sign in");
         button?.setAttribute("data-e2e-sign-in", "true");
         return Boolean(button);`,
      ),
    { timeout: 20000, what: "the sign-in button" },
  );
  await clickSelector(host, windowId, '[data-e2e-sign-in="true"]');
  try {
    await waitFor(() => workspaceSettled(host), {
      timeout: 40000,
      what: "the workspace after sign-in",
    });
  } catch (error) {
    const page = await host.execute("return location.href + ' | ' + document.body.innerText.slice(0, 400)").catch(String);
    error.message += `\npage: ${page}\nbrowser: ${JSON.stringify(await browser.visits())}\n${host.output().slice(-2000)}`;
    throw error;
  }
}
