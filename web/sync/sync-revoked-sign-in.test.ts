import { afterAll, afterEach, beforeAll, expect, it, vi } from "vitest";
import { NativeAuthError, NativeAuthErrorCode } from "@/auth/native-auth-error";
import { isSignInLost, markSignedIn, resetSignInLost } from "@/auth/sign-in-lost";
import { insertNote } from "@/store/notes-repository";
import { makeNote } from "@/store/testing/fixtures";
import { postJson, refresh, signedIn } from "../../service/test/harness";
import { SyncRunner } from "./sync-runner";
import { setSyncEnabled } from "./sync-state";
import { startSyncTestService, switchTo, syncDevice, type SyncTestService } from "./testing/devices";

// Two devices of one user against the real service on loopback; the first one's
// sign-in is revoked there while a change waits in its queue.
const EMAIL = "revoked@example.org";
let ctx: SyncTestService;

beforeAll(async () => {
  ctx = await startSyncTestService({ email: EMAIL });
});
afterAll(() => ctx.stop());
afterEach(() => {
  resetSignInLost();
  ctx.closeDevices();
});

it("a revoked sign-in keeps the queued change and sends it after the next sign-in", async () => {
  let tokens = await signedIn(ctx.service.origin, { email: EMAIL });
  // Renewal as the window's session makes it: a refused grant is NATIVE_AUTH_REFRESH_TOKEN_INVALID.
  const renewAccessToken = async () => {
    const answer = await refresh(ctx.service.origin, tokens.refresh_token);
    if (answer.status !== 200) {
      const code = answer.body.error === "invalid_grant" ? NativeAuthErrorCode.RefreshTokenInvalid : NativeAuthErrorCode.RefreshFailed;
      throw new NativeAuthError(code, { details: String(answer.body.error_description ?? "") });
    }
    tokens = answer.body as typeof tokens;
    return tokens.access_token;
  };
  const laptop = await ctx.device("laptop", { getAccessToken: async () => tokens.access_token, renewAccessToken });
  const phone = await ctx.device("phone");

  await switchTo(laptop);
  await setSyncEnabled(ctx.orgId, true);
  const runner = new SyncRunner({ organizationId: ctx.orgId, enableBackgroundSync: false, deps: laptop.deps });
  try {
    await runner.start();
    expect((await postJson(ctx.service.origin, "/api/oauth/revoke", { token: tokens.refresh_token })).status).toBe(200);
    await insertNote(ctx.orgId, makeNote({ id: "written-while-revoked", title: "Written while revoked" }));
    await runner.run("manual_request");

    expect(isSignInLost()).toBe(true);
    expect(runner.current).toMatchObject({ reason: "signed_out", phase: "pending_changes", pendingCount: 1 });
    expect(laptop.host.rows("SELECT entity_id FROM sync_operations")).toEqual([{ entity_id: "written-while-revoked" }]);
    await syncDevice(phone);
    expect(phone.host.rows("SELECT id FROM notes WHERE id = 'written-while-revoked'")).toEqual([]);

    // The user signs in again; the run that follows sends what waited.
    await switchTo(laptop);
    tokens = await signedIn(ctx.service.origin, { email: EMAIL });
    await markSignedIn();
    await vi.waitFor(
      () =>
        expect({ lost: isSignInLost(), status: runner.current }).toMatchObject({
          lost: false,
          status: { phase: "synced", pendingCount: 0 },
        }),
      { timeout: 10_000 },
    );
  } finally {
    runner.stop();
  }
  await syncDevice(phone);
  expect(phone.host.rows("SELECT title FROM notes WHERE id = 'written-while-revoked'")).toEqual([{ title: "Written while revoked" }]);
});
