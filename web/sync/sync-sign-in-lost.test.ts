import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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
  await signIn(world);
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
const answers: [string, boolean, Answer][] = [
  [
    "400 invalid_grant (revoked)",
    true,
    { status: 400, body: { error: "invalid_grant", error_description: "The refresh token has been revoked." } },
  ],
  [
    "401 invalid_grant (expired)",
    true,
    { status: 401, body: { error: "invalid_grant", error_description: "The refresh token has expired." } },
  ],
  ["500 server_error", false, { status: 500, body: { error: "server_error", error_description: "Try later." } }],
  ["503 temporarily_unavailable", false, { status: 503, body: { error: "temporarily_unavailable", error_description: "Down." } }],
  ["a network error", false, "network"],
];

describe("a refused renewal during a sync run", () => {
  it.each(answers)("the token endpoint answering %s: signed out of sync %s", async (_label, signedOut, answer) => {
    if (answer === "network") vi.mocked(fetch).mockRejectedValueOnce(networkFailure());
    else world.service.answerOnce("/api/oauth/token", answer.status, answer.body);
    const r = await runOnce(refusedToken);
    expect(isSignInLost()).toBe(signedOut);
    // The change typed meanwhile stays queued, and the workspace keeps its session.
    expect(queued()).toBe(1);
    expect(world.sessionRows()).toHaveLength(1);
    if (signedOut) expect(r.current).toMatchObject({ phase: "pending_changes", reason: "signed_out", pendingCount: 1, error: null });
    else expect(r.current).toMatchObject({ phase: "error", pendingCount: 1 });
  });

  it("runs no more until a sign-in, then runs at once and sends what was queued", async () => {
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
