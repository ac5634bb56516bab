// Run dependencies for tests of one window whose session is the real one (its
// renewals go through the window's session code); only the sync endpoint is given.
import { getAccessToken, renewAccessToken } from "@/auth/service-session";
import type { SyncRunDeps } from "../sync-runs";

export function sessionSyncDeps(organizationId: string, post: SyncRunDeps["post"]): SyncRunDeps {
  const empty = () => new Response(JSON.stringify({}), { status: 200, headers: { "content-type": "application/json" } });
  return {
    isOnline: () => true,
    isBackendBlocked: () => false,
    sessionOrganizationIds: async () => [organizationId],
    getAccessToken,
    renewAccessToken,
    post,
    putAttachmentContent: async () => empty(),
    getAttachmentContent: async () => new Response(new Uint8Array()),
    readAttachmentFile: async () => new Uint8Array(),
    sleep: async () => {},
    now: () => Date.now(),
  };
}
