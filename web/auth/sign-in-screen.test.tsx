import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { pageLocation } from "@/shell/window-lifecycle";
import { PKCE_STORAGE_KEY, savePkceAttempt } from "./pkce";
import { ATTEMPT_EXPIRED_TEXT, BROWSER_START_FAILED_TEXT, SignInScreen } from "./sign-in-screen";
import { useAuthWorld, type AuthWorld } from "./testing/auth-world";
import { CALLBACK_RECHECK_MS, resetHandledOAuthCallbacks } from "./use-oauth-deep-link-listener";
import { NO_KEY_RING_TEXT, STAY_SIGNED_IN_FOR_RUN_TEXT, isSignedInForThisRunOnly } from "./key-ring-status";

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
/**
 * Lets promises (database, bridge, fetch, digests) settle without moving the
 * screen's clock, until `done` holds (at most two seconds of real time).
 */
const until = async (done: () => boolean, what: string) => {
  for (let i = 0; i < 400 && !done(); i += 1) {
    await advance(0);
    await act(() => new Promise<void>((resolve) => realSetTimeout(resolve, 5)));
  }
  if (!done()) throw new Error(`never reached: ${what}`);
};
const listening = () => until(() => world.host.listenerCount("deep-link://new-url") > 0, "the deep-link listener");
const inPhase = (name: string) => until(() => phase() === name, `phase ${name}`);

describe("SignInScreen", () => {
  it.each([
    [false, 1250, 1100],
    [true, 120, 220],
  ])("with reduced motion %s the intro lasts %i ms and the success message %i ms", async (reduce, intro, success) => {
    setReducedMotion(reduce);
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    render(<SignInScreen />);
    await listening();
    await advance(intro - 1);
    expect(phase()).toBe("intro");
    await advance(1);
    expect(phase()).toBe("idle");

    world.host.dispatch("deep-link://new-url", ["pennova://oauth/callback?code=good-code&state=state-1"]);
    await inPhase("successMessage");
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
    await listening();
    world.host.dispatch("deep-link://new-url", ["pennova://oauth/callback?code=good-code&state=state-1"]);
    await inPhase("successMessage");
    await advance(1100);
    await inPhase("redirecting");
    expect(replace).toHaveBeenCalledWith("pennova-app://localhost/");
    expect(world.sessionRows()).toHaveLength(1);
  });

  it("a callback during the intro skips idle and shows the finishing line", async () => {
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    let answer!: (r: Response) => void;
    vi.mocked(fetch).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    render(<SignInScreen />);
    await listening();
    world.host.dispatch("deep-link://new-url", ["pennova://oauth/callback?code=good-code&state=state-1"]);
    await inPhase("validating");
    expect(line()).toBe("Finishing sign-in...");
    answer(new Response("{}", { status: 500 }));
  });

  it("sign in opens the browser and waits; after ten minutes the attempt is reported expired", async () => {
    render(<SignInScreen />);
    await listening();
    await advance(1250);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await inPhase("waitingForCallback");
    expect(world.host.calls.some((c) => c.command === "plugin:opener|open_url")).toBe(true);
    expect(phase()).toBe("waitingForCallback");
    expect(line()).toBe("Waiting for your browser to return to Pennova.");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Cancel", "Open the browser again"]);
    await advance(10 * 60_000);
    expect(phase()).toBe("error");
    expect(line()).toBe(ATTEMPT_EXPIRED_TEXT);
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it("while waiting, the browser opens again on the same attempt, and Cancel gives the attempt up", async () => {
    const opened = () => world.host.calls.filter((c) => c.command === "plugin:opener|open_url").map((c) => (c.args as { url: string }).url);
    render(<SignInScreen />);
    await listening();
    await advance(1250);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await inPhase("waitingForCallback");
    const attempt = localStorage.getItem(PKCE_STORAGE_KEY);
    fireEvent.click(screen.getByRole("button", { name: "Open the browser again" }));
    await until(() => opened().length === 2, "the browser opened again");
    expect(opened()[1]).toBe(opened()[0]);
    expect(localStorage.getItem(PKCE_STORAGE_KEY)).toBe(attempt);
    expect(phase()).toBe("waitingForCallback");

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await inPhase("idle");
    expect(localStorage.getItem(PKCE_STORAGE_KEY)).toBeNull();
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy();
    // Opening the browser now starts a new attempt with a state of its own.
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await inPhase("waitingForCallback");
    await until(() => opened().length === 3, "a new attempt");
    expect(new URL(opened()[2]!).searchParams.get("state")).not.toBe(new URL(opened()[0]!).searchParams.get("state"));
  });

  it("a browser that cannot be opened shows its text; Try again clears it at once", async () => {
    world.host.respond("plugin:opener|open_url", () => {
      throw "no handler for https";
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<SignInScreen />);
    await advance(1250);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await inPhase("error");
    expect(line()).toBe(BROWSER_START_FAILED_TEXT);
    expect(error).toHaveBeenCalledWith("Failed to start OAuth sign-in", expect.anything());
    expect(String(error.mock.calls[0][1])).toContain("no handler for https");

    let open!: () => void;
    world.host.respond("plugin:opener|open_url", () => new Promise<void>((resolve) => (open = resolve)));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await act(async () => {});
    expect(line()).toBeNull();
    await until(() => open !== undefined, "the browser to be asked");
    open();
    await inPhase("waitingForCallback");
  });

  it("a second press while the browser opens starts no second attempt; a callback's error during the start stays shown", async () => {
    let open!: () => void;
    let opened = 0;
    world.host.respond("plugin:opener|open_url", () => {
      opened += 1;
      return new Promise<void>((resolve) => (open = resolve));
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<SignInScreen />);
    await listening();
    await advance(1250);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await until(() => opened === 1, "the browser to be asked");
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await advance(0);
    expect(opened).toBe(1);
    const state = (JSON.parse(localStorage.getItem(PKCE_STORAGE_KEY) ?? "{}") as { state?: string }).state;
    world.host.dispatch("deep-link://new-url", [`pennova://oauth/callback?state=${state}`]);
    await inPhase("error");
    open();
    await advance(0);
    await act(() => new Promise<void>((resolve) => realSetTimeout(resolve, 20)));
    expect(phase()).toBe("error");
    expect(line()).toBe("Callback URL is missing a code.");
  });

  it("a callback the host holds but never announced is taken on the next recheck; an older attempt's is left alone", async () => {
    let current = ["pennova://oauth/callback?code=old-code&state=an-older-attempt"];
    world.host.respond("plugin:deep-link|get_current", () => current);
    render(<SignInScreen />);
    await listening();
    await advance(1250);
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await inPhase("waitingForCallback");
    await advance(CALLBACK_RECHECK_MS * 3);
    expect(phase()).toBe("waitingForCallback");

    const state = (JSON.parse(localStorage.getItem(PKCE_STORAGE_KEY) ?? "{}") as { state?: string }).state;
    current = [`pennova://oauth/callback?code=good-code&state=${state}`];
    await advance(CALLBACK_RECHECK_MS);
    await inPhase("successMessage");
    expect(world.sessionRows()).toHaveLength(1);
  });

  it("a failed callback shows its message with Try again", async () => {
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<SignInScreen />);
    await listening();
    await advance(1250);
    world.host.dispatch("deep-link://new-url", ["pennova://oauth/callback?state=state-1"]);
    await inPhase("error");
    expect(line()).toBe("Callback URL is missing a code.");
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  // A browser sign-in whose token the key ring refuses to keep, up to the
  // screen's error.
  async function signInWithKeyRingFailing(reason: string) {
    savePkceAttempt({ verifier: "verifier-1", state: "state-1" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    world.ring.failNext("set_refresh_token", `Couldn't access platform secure storage: ${reason}`);
    render(<SignInScreen />);
    await listening();
    await advance(1250);
    world.host.dispatch("deep-link://new-url", ["pennova://oauth/callback?code=good-code&state=state-1"]);
    await inPhase("error");
  }

  it("without a key ring it says what is missing and offers to stay signed in until the program quits", async () => {
    await signInWithKeyRingFailing("Cannot create an item in a locked collection");
    expect(line()).toBe(NO_KEY_RING_TEXT);
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: STAY_SIGNED_IN_FOR_RUN_TEXT }));
    await inPhase("successMessage");
    expect(world.sessionRows()).toHaveLength(1);
    expect([world.ring.token, world.ring.runToken !== null, isSignedInForThisRunOnly()]).toEqual([null, true, true]);
  });

  it("Try again after a sign-in no key ring could keep withdraws the offer", async () => {
    await signInWithKeyRingFailing("the system key ring is not available");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await inPhase("waitingForCallback");
    expect(screen.queryByRole("button", { name: STAY_SIGNED_IN_FOR_RUN_TEXT })).toBeNull();
    expect(world.sessionRows()).toEqual([]);
  });
});
