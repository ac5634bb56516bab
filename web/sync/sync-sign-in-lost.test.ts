import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setAccessToken } from "@/auth/access-token";
import { isSignInLost, markSignedIn, resetSignInLost } from "@/auth/sign-in-lost";
import { signIn, useAuthWorld, type AuthWorld } from "@/auth/testing/auth-world";
import { jsonReply, networkFailure } from "@/auth/testing/service-double";
import { insertNote } from "@/store/notes-repository";
import { makeNote } from "@/store/testing/fixtures";
import { requestSyncRun, SyncRunner } from "./sync-runner";
import type { SyncRunDeps } from "./sync-runs";
import { setSyncEnabled } from "./sync-state";
import { sessionSyncDeps } from "./testing/session-deps";

// The window's real session code renews against the service stand-in; the sync
// endpoint refuses the held access token, so every run needs a renewal.
const ORG = "org-1";
let world: AuthWorld;
let runner: SyncRunner | null = null;

const queued = () => (world.db.rows("SELECT COUNT(*) AS n FROM sync_operations")[0] as { n: number }).n;

const refusedToken = vi.fn(async () => jsonReply(401, { error: "invalid_token", error_description: "The access token has been revoked." }));

beforeEach(async () => {
  world = await useAuthWorld();
  resetSignInLost();
  await setSyncEnabled(ORG, true);
  await insertNote(ORG, makeNote({ id: "typed-offline", title: "Typed while signed out" }));
  refusedToken.mockClear();
});
afterEach(() => {
  runner?.stop();
  runner = null;
  resetSignInLost();
  world.close();
});

async function runOnce(post: SyncRunDeps["post"]) {
  runner = new SyncRunner({ organizationId: ORG, enableBackgroundSync: false, deps: sessionSyncDeps(ORG, post) });
  await runner.start();
  await runner.run("manual_request");
  return runner;
}

type Answer = { status: number; body: unknown } | "network";
// How the window stands when the run starts: signed in as a completed sign-in
// leaves it; signed in but the key ring has lost the token since; or never
// signed in (no session row, no token ever stored: a test session, a signed-out
// user) yet holding an access token the service refuses.
type Standing = "signed in" | "token gone from the key ring" | "never signed in";

async function stand(standing: Standing) {
  if (standing === "never signed in") {
    setAccessToken({ accessToken: "stray", tokenType: "Bearer", expiresAt: new Date(Date.now() + 3_600_000).toISOString() });
    return;
  }
  await signIn(world);
  if (standing === "token gone from the key ring") world.ring.token = null;
}

const cases: [string, Standing, boolean, Answer | null][] = [
  [
    "400 invalid_grant (revoked)",
    "signed in",
    true,
    { status: 400, body: { error: "invalid_grant", error_description: "The refresh token has been revoked." } },
  ],
  [
    "401 invalid_grant (expired)",
    "signed in",
    true,
    { status: 401, body: { error: "invalid_grant", error_description: "The refresh token has expired." } },
  ],
  ["500 server_error", "signed in", false, { status: 500, body: { error: "server_error", error_description: "Try later." } }],
  [
    "503 temporarily_unavailable",
    "signed in",
    false,
    { status: 503, body: { error: "temporarily_unavailable", error_description: "Down." } },
  ],
  ["a network error", "signed in", false, "network"],
  ["no token to present", "token gone from the key ring", true, null],
  ["no token to present", "never signed in", false, null],
];

describe("a refused renewal during a sync run", () => {
  it.each(cases)("renewal meeting %s, %s: signed out of sync %s", async (_label, standing, signedOut, answer) => {
    await stand(standing);
    const rows = world.sessionRows().length;
    if (answer === "network") vi.mocked(fetch).mockRejectedValueOnce(networkFailure());
    else if (answer !== null) world.service.answerOnce("/api/oauth/token", answer.status, answer.body);
    const r = await runOnce(refusedToken);
    expect(isSignInLost()).toBe(signedOut);
    // The change typed meanwhile stays queued, and the workspace keeps its session (or lack of one).
    expect(queued()).toBe(1);
    expect(world.sessionRows()).toHaveLength(rows);
    if (signedOut) expect(r.current).toMatchObject({ phase: "pending_changes", reason: "signed_out", pendingCount: 1, error: null });
    else expect(r.current).toMatchObject({ phase: "error", pendingCount: 1 });
  });

  it("runs no more until a sign-in, then runs at once and sends what was queued", async () => {
    await signIn(world);
    world.service.answerOnce("/api/oauth/token", 400, { error: "invalid_grant", error_description: "Revoked." });
    let signedInAgain = false;
    const post = vi.fn<SyncRunDeps["post"]>(async (endpoint, body) => {
      if (!signedInAgain) return refusedToken();
      const operations = (body as { operations?: { id: string }[] }).operations ?? [];
      return jsonReply(200, { acceptedOperationIds: operations.map((operation) => operation.id), nextCursor: 1, hasMore: false });
    });
    const r = await runOnce(post);
    expect(isSignInLost()).toBe(true);
    const calls = post.mock.calls.length;
    requestSyncRun({ organizationId: ORG, reason: "manual_request" });
    await r.run("local_mutation");
    expect(post.mock.calls.length).toBe(calls);
    expect(queued()).toBe(1);

    signedInAgain = true;
    await markSignedIn();
    expect(isSignInLost()).toBe(false);
    await vi.waitFor(() => expect(r.current).toMatchObject({ reason: "signed_in", phase: "synced", pendingCount: 0 }), {
      timeout: 5000,
    });
    expect(queued()).toBe(0);
  });
});

describe("an access token that expired before the run", () => {
  // The service takes what the renewed token sends.
  const accepting = vi.fn<SyncRunDeps["post"]>(async (_endpoint, body) => {
    const operations = (body as { operations?: { id: string }[] }).operations ?? [];
    return jsonReply(200, { acceptedOperationIds: operations.map((operation) => operation.id), nextCursor: 1, hasMore: false });
  });

  it.each([
    ["renewed, and the queue goes out", null, false, 0],
    [
      "refused (invalid_grant): signed out of sync, queue and session kept",
      { error: "invalid_grant", error_description: "Revoked." },
      true,
      1,
    ],
  ])("is %s", async (_label, refusal, signedOut, left) => {
    await signIn(world, 0);
    if (refusal) world.service.answerOnce("/api/oauth/token", 400, refusal);
    const r = await runOnce(accepting);
    expect({ lost: isSignInLost(), queued: queued(), sessions: world.sessionRows().length }).toEqual({
      lost: signedOut,
      queued: left,
      sessions: 1,
    });
    expect(world.service.tokenRequests()).toHaveLength(1);
    if (signedOut) expect(r.current).toMatchObject({ phase: "pending_changes", reason: "signed_out", pendingCount: 1, error: null });
    else expect(r.current).toMatchObject({ phase: "synced", pendingCount: 0, error: null });
  });
});
