import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KEY_RING_RETRY_MS, KeyRingNotice } from "./key-ring-notice";
import { KEY_RING_LOCKED_TEXT, RUN_ONLY_SIGN_IN_TEXT, markSignedInForThisRunOnly, setKeyRingUnreachable } from "./key-ring-status";
import { signIn, useAuthWorld, type AuthWorld } from "./testing/auth-world";

let world: AuthWorld;
const realSetTimeout = globalThis.setTimeout;

beforeEach(async () => {
  world = await useAuthWorld();
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(() => {
  vi.useRealTimers();
  setKeyRingUnreachable(false);
  world.close();
});

const notice = () => screen.queryByRole("status")?.textContent ?? null;
/** Lets the bridge, the database and fetch settle (real time, at most two seconds). */
const settle = async (done: () => boolean, what: string) => {
  for (let i = 0; i < 400 && !done(); i += 1) await act(() => new Promise<void>((resolve) => realSetTimeout(resolve, 5)));
  if (!done()) throw new Error(`never reached: ${what}; the notice said ${notice()}`);
};
const tick = () => act(() => vi.advanceTimersByTimeAsync(KEY_RING_RETRY_MS));
const LOCKED = "Couldn't access platform secure storage: the system key ring is locked";

describe("KeyRingNotice", () => {
  it("says nothing while the key ring answers", () => {
    render(<KeyRingNotice />);
    expect(notice()).toBeNull();
  });

  it("says the key ring is locked, asks again, and once it answers renews the kept session and goes", async () => {
    await signIn(world, null);
    const stored = world.ring.token;
    render(<KeyRingNotice />);
    act(() => setKeyRingUnreachable(true));
    expect(notice()).toBe(KEY_RING_LOCKED_TEXT);

    world.ring.failNext("get_refresh_token", LOCKED);
    await tick();
    await settle(() => world.host.calls.filter((c) => c.command === "get_refresh_token").length === 1, "the first retry");
    expect(notice()).toBe(KEY_RING_LOCKED_TEXT);
    expect(world.service.tokenRequests()).toHaveLength(0);

    await tick();
    await settle(() => world.ring.token !== stored, "the renewal with the key ring's token");
    expect(notice()).toBeNull();
    expect(world.sessionRows()).toHaveLength(1);
    expect(world.service.tokenRequests().at(-1)?.body).toMatchObject({ grant_type: "refresh_token", refresh_token: stored });
  });

  it("says plainly that a sign-in kept for this run ends when the program quits", () => {
    render(<KeyRingNotice />);
    act(() => markSignedInForThisRunOnly(true));
    expect(notice()).toBe(RUN_ONLY_SIGN_IN_TEXT);
  });
});
