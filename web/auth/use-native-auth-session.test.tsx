import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as legacy from "@/store/legacy-migration";
import { BackendUnavailableError } from "./backend";
import * as session from "./session";
import { useAuthWorld, signIn, type AuthWorld } from "./testing/auth-world";
import { PROFILE_REFRESH_INTERVAL_MS, useNativeAuthSession } from "./use-native-auth-session";

let world: AuthWorld;
beforeEach(async () => {
  world = await useAuthWorld();
});
afterEach(() => {
  vi.useRealTimers();
  world.close();
});

/** Lets the zero-delay read, the database and the profile request finish. */
const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
const profileRequests = () => world.service.requests.filter((r) => r.path === "/api/oauth/me").length;

describe("useNativeAuthSession", () => {
  it("hydrates once with no session when nobody is signed in", async () => {
    const { result } = renderHook(() => useNativeAuthSession());
    expect(result.current).toMatchObject({ isHydrating: true, session: null, isSignedIn: false });
    await settle();
    expect(result.current).toMatchObject({ isHydrating: false, session: null, isSignedIn: false });
    expect(profileRequests()).toBe(0);
  });

  it("moves the legacy data to the session's organisation before handing the session out", async () => {
    await signIn(world);
    const order: string[] = [];
    const move = vi.spyOn(legacy, "migrateLegacyOrganizationData").mockImplementation(async (org) => {
      order.push(`move ${org}`);
      return { notes: 0, folders: 0, noteAttachments: 0, windowSessions: 0, defaultNoteSettings: 0 };
    });
    const { result } = renderHook(() => {
      const state = useNativeAuthSession();
      if (state.session) order.push("session");
      return state;
    });
    await settle();
    expect(move).toHaveBeenCalledWith("org-1");
    expect(order[0]).toBe("move org-1");
    expect(result.current).toMatchObject({ isSignedIn: true, session: { activeOrganizationId: "org-1" } });
  });

  it("a failed read logs and yields no session", async () => {
    await signIn(world);
    world.db.sqlite.exec("UPDATE auth_sessions SET user_email = 'not-an-address'");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useNativeAuthSession());
    await settle();
    expect(result.current).toMatchObject({ isHydrating: false, session: null });
    expect(error).toHaveBeenCalledWith("Failed to restore native OAuth session", expect.anything());
  });

  it("refreshes the profile once after hydrating, then on focus at most every 5 minutes", async () => {
    const now = Date.parse("2026-12-01T10:00:00.000Z");
    vi.useFakeTimers({ toFake: ["Date"], now });
    await signIn(world);
    renderHook(() => useNativeAuthSession());
    await settle();
    expect(profileRequests()).toBe(1);
    vi.setSystemTime(now + PROFILE_REFRESH_INTERVAL_MS - 1);
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(profileRequests()).toBe(1);
    vi.setSystemTime(now + PROFILE_REFRESH_INTERVAL_MS);
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(profileRequests()).toBe(2);
  });

  it("a failed refresh does not count as the last one; the breaker's refusal is not logged", async () => {
    await signIn(world);
    const refresh = vi.spyOn(session, "refreshAuthProfile");
    refresh.mockRejectedValueOnce(new BackendUnavailableError(5000));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    renderHook(() => useNativeAuthSession());
    await settle();
    expect(warn).not.toHaveBeenCalled();
    refresh.mockRejectedValueOnce(new Error("Unable to load signed-in user."));
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(warn).toHaveBeenCalledWith("Failed to refresh native OAuth profile", new Error("Unable to load signed-in user."));
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(refresh).toHaveBeenCalledTimes(3);
  });

  it("follows saves, storage events and a sign-out in another window", async () => {
    const { result } = renderHook(() => useNativeAuthSession());
    await settle();
    await act(async () => void (await signIn(world)));
    await settle();
    expect(result.current.isSignedIn).toBe(true);

    // Another window deletes the row and announces the sign-out on the bus.
    world.db.sqlite.exec("DELETE FROM auth_sessions");
    world.host.dispatch(session.SIGNED_OUT_EVENT, null);
    await settle();
    expect(result.current).toMatchObject({ isSignedIn: false, session: null });

    await signIn(world);
    window.dispatchEvent(new StorageEvent("storage", { key: "x" }));
    await settle();
    expect(result.current.isSignedIn).toBe(true);
  });

  it("signOut from the hook ends the session", async () => {
    await signIn(world);
    const { result } = renderHook(() => useNativeAuthSession());
    await settle();
    await act(() => result.current.signOut());
    await settle();
    expect(result.current.isSignedIn).toBe(false);
    expect(world.ring.token).toBeNull();
  });
});
