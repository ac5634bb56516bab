import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { waitingPkceState } from "@/auth/pkce";
import { isSignInLost, markSignInLost, resetSignInLost, SIGN_IN_LOST_EVENT } from "@/auth/sign-in-lost";
import { signIn, useAuthWorld, type AuthWorld } from "@/auth/testing/auth-world";
import { jsonReply } from "@/auth/testing/service-double";
import { resetHandledOAuthCallbacks } from "@/auth/use-oauth-deep-link-listener";
import { SyncRunner } from "@/sync/sync-runner";
import type { SyncRunDeps } from "@/sync/sync-runs";
import { setSyncEnabled } from "@/sync/sync-state";
import { sessionSyncDeps } from "@/sync/testing/session-deps";
import { SIGNED_OUT_OF_SYNC_TEXT, SyncSignInNotice, WAITING_FOR_BROWSER_TEXT } from "./sync-sign-in-notice";

let world: AuthWorld;
let runner: SyncRunner | null = null;

beforeEach(async () => {
  world = await useAuthWorld();
  resetHandledOAuthCallbacks();
  resetSignInLost();
  await signIn(world);
});
afterEach(() => {
  runner?.stop();
  runner = null;
  resetSignInLost();
  world.close();
});

const notice = () => document.querySelector('[data-slot="sync-sign-in-notice"]');

describe("SyncSignInNotice", () => {
  it("shows nothing while the session renews", () => {
    render(<SyncSignInNotice />);
    expect(notice()).toBeNull();
  });

  it("appears when any window reports the refused renewal, with its text and a Sign in button", async () => {
    render(<SyncSignInNotice />);
    // As another window announces it: through the event bus only.
    await waitFor(() => expect(world.host.listenerCount(SIGN_IN_LOST_EVENT)).toBeGreaterThan(0));
    world.host.dispatch(SIGN_IN_LOST_EVENT, null);
    await waitFor(() => expect(notice()).not.toBeNull());
    expect(screen.getByRole("status").textContent).toContain(SIGNED_OUT_OF_SYNC_TEXT);
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy();
  });

  it("takes its own row in the flow and its Sign in button is reached with Tab", async () => {
    render(<SyncSignInNotice />);
    await markSignInLost();
    await waitFor(() => expect(notice()).not.toBeNull());
    // Laid out like the workspace's other notices: no overlay that could cover a row or a drop target.
    for (const element of [notice()!, ...notice()!.querySelectorAll("*")]) {
      expect(element.className).not.toMatch(/\b(fixed|absolute|sticky)\b/);
    }
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Sign in" }));
  });

  it("Sign in runs the browser sign-in; once it succeeds the notice goes and a sync run follows", async () => {
    await setSyncEnabled("org-1", true);
    const post = vi.fn<SyncRunDeps["post"]>(async () => jsonReply(200, { acceptedOperationIds: [], nextCursor: 0, hasMore: false }));
    runner = new SyncRunner({
      organizationId: "org-1",
      enableBackgroundSync: false,
      deps: sessionSyncDeps("org-1", post),
    });
    await runner.start();
    render(<SyncSignInNotice />);
    await markSignInLost();
    await waitFor(() => expect(notice()).not.toBeNull());

    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await waitFor(() => expect(world.host.calls.some((c) => c.command === "plugin:opener|open_url")).toBe(true));
    expect(screen.getByRole("status").textContent).toContain(WAITING_FOR_BROWSER_TEXT);
    const state = waitingPkceState();
    expect(state).not.toBeNull();
    expect(post).not.toHaveBeenCalled();

    await waitFor(() => expect(world.host.listenerCount("deep-link://new-url")).toBeGreaterThan(0));
    world.host.dispatch("deep-link://new-url", [`pennova://oauth/callback?code=good-code&state=${state}`]);
    await waitFor(() => expect(notice()).toBeNull());
    expect(isSignInLost()).toBe(false);
    expect(world.ring.token).not.toBeNull();
    await waitFor(() => expect(runner!.current).toMatchObject({ reason: "signed_in", phase: "synced" }));
    expect(post).toHaveBeenCalled();
  });
});
