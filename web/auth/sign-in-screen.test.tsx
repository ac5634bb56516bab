import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { pageLocation } from "@/shell/window-lifecycle";
import { savePkceAttempt } from "./pkce";
import { ATTEMPT_EXPIRED_TEXT, BROWSER_START_FAILED_TEXT, SignInScreen } from "./sign-in-screen";
import { useAuthWorld, type AuthWorld } from "./testing/auth-world";
import { resetHandledOAuthCallbacks } from "./use-oauth-deep-link-listener";

let world: AuthWorld;
const realSetTimeout = globalThis.setTimeout;
let replace: ReturnType<typeof vi.spyOn>;

function setReducedMotion(reduce: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: reduce && query === "(prefers-reduced-motion: reduce)",
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
}

// Animations end at once: the phases that wait on an animation's end move on.
beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});

beforeEach(async () => {
  world = await useAuthWorld();
  resetHandledOAuthCallbacks();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"], now: Date.parse("2026-12-01T10:00:00Z") });
  replace = vi.spyOn(pageLocation, "replace").mockImplementation(() => {});
  vi.spyOn(pageLocation, "href").mockReturnValue("pennova-app://localhost/?orgId=__legacy__");
  setReducedMotion(false);
});
afterEach(() => {
  vi.useRealTimers();
  world.close();
});

const phase = () => document.querySelector('[data-slot="sign-in-screen"]')?.getAttribute("data-phase");
const line = () => screen.queryAllByRole("status").at(-1)?.textContent ?? null;
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
/** Lets promises (database, bridge, fetch, digests) settle without moving the screen's clock. */
const flush = async () => {
  for (let i = 0; i < 10; i += 1) {
    await advance(0);
    await act(() => new Promise<void>((resolve) => realSetTimeout(resolve, 2)));
  }
};

describe("SignInScreen", () => {
  it.each([
    [false, 1250, 1100],
    [true, 120, 220],
  ])("with reduced motion %s the intro lasts %i ms and the success message %i ms", async (reduce, intro, success) => {
    setReducedMotion(reduce);
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    render(<SignInScreen />);
    await flush();
    await advance(intro - 1);
    expect(phase()).toBe("intro");
    await advance(1);
    expect(phase()).toBe("idle");

    world.host.dispatch("deep-link://new-url", ["pennova://oauth/callback?code=good-code&state=state-1"]);
    await flush();
    expect(phase()).toBe("successMessage");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Success");
    expect(line()).toBe("You're signed in. Opening your workspace...");
    await advance(success - 1);
    expect(phase()).toBe("successMessage");
    await advance(1);
    expect(phase()).not.toBe("successMessage");
  });

  it("leaves for the home route when the mark is centred, as a new page", async () => {
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    render(<SignInScreen />);
    await flush();
    world.host.dispatch("deep-link://new-url", ["pennova://oauth/callback?code=good-code&state=state-1"]);
    await flush();
    await advance(1100);
    await flush();
    expect(phase()).toBe("redirecting");
    expect(replace).toHaveBeenCalledWith("pennova-app://localhost/");
    expect(world.sessionRows()).toHaveLength(1);
  });

  it("a callback during the intro skips idle and shows the finishing line", async () => {
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    let answer!: (r: Response) => void;
    vi.mocked(fetch).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    render(<SignInScreen />);
    await flush();
    world.host.dispatch("deep-link://new-url", ["pennova://oauth/callback?code=good-code&state=state-1"]);
    await flush();
    expect(phase()).toBe("validating");
    expect(line()).toBe("Finishing sign-in...");
    answer(new Response("{}", { status: 500 }));
  });

  it("sign in opens the browser and waits; after ten minutes the attempt is reported expired", async () => {
    render(<SignInScreen />);
    await flush();
    await advance(1250);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await flush();
    expect(world.host.calls.some((c) => c.command === "plugin:opener|open_url")).toBe(true);
    expect(phase()).toBe("waitingForCallback");
    expect(line()).toBe("Waiting for your browser to return to Pennova.");
    expect(screen.queryByRole("button")).toBeNull();
    await advance(10 * 60_000);
    expect(phase()).toBe("error");
    expect(line()).toBe(ATTEMPT_EXPIRED_TEXT);
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it("a browser that cannot be opened shows its text; Try again clears it at once", async () => {
    world.host.respond("plugin:opener|open_url", () => {
      throw "no handler for https";
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<SignInScreen />);
    await advance(1250);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await flush();
    expect(phase()).toBe("error");
    expect(line()).toBe(BROWSER_START_FAILED_TEXT);
    expect(error).toHaveBeenCalledWith("Failed to start OAuth sign-in", "no handler for https");

    let open!: () => void;
    world.host.respond("plugin:opener|open_url", () => new Promise<void>((resolve) => (open = resolve)));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await act(async () => {});
    expect(line()).toBeNull();
    await flush();
    open();
    await flush();
    expect(phase()).toBe("waitingForCallback");
  });

  it("a failed callback shows its message with Try again", async () => {
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<SignInScreen />);
    await advance(1250);
    world.host.dispatch("deep-link://new-url", ["pennova://oauth/callback?state=state-1"]);
    await flush();
    expect(phase()).toBe("error");
    expect(line()).toBe("Callback URL is missing a code.");
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });
});
