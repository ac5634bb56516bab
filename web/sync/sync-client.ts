// The sync runs as the window makes them: requests through the service client
// (time-out and breaker), the signed-in session, attachment files through the
// host's file service.
import { apiUrl, backendFetch, isBackendBlocked } from "@/auth/backend";
import { getAccessToken, renewAccessToken, sessionOrganizationIds } from "@/auth/service-session";
import { readFile } from "@/lib/fs";
import { BaseDirectory } from "@/lib/path";
import { announceRemoteChanges } from "./remote-changes";
import type { SyncRunDeps } from "./sync-runs";

function contentUrl(organizationId: string, attachmentId: string): string {
  const url = new URL(apiUrl("apiNativeAttachmentContent"));
  url.searchParams.set("orgId", organizationId);
  url.searchParams.set("attachmentId", attachmentId);
  return url.toString();
}

export function windowSyncDeps(): SyncRunDeps {
  return {
    isOnline: () => (typeof navigator === "undefined" ? true : navigator.onLine !== false),
    isBackendBlocked,
    sessionOrganizationIds,
    getAccessToken,
    renewAccessToken,
    post: (endpoint, body, accessToken) =>
      backendFetch(apiUrl(endpoint === "sync" ? "apiNativeSync" : "apiNativeSyncReconcile"), {
        method: "POST",
        headers: { authorization: `Bearer ${accessToken}`, "content-type": "application/json" },
        body: JSON.stringify(body),
      }),
    putAttachmentContent: (organizationId, attachmentId, bytes, accessToken) =>
      backendFetch(contentUrl(organizationId, attachmentId), {
        method: "PUT",
        headers: { authorization: `Bearer ${accessToken}`, "content-type": "application/octet-stream" },
        body: bytes as Uint8Array<ArrayBuffer>,
      }),
    getAttachmentContent: (organizationId, attachmentId, accessToken) =>
      backendFetch(contentUrl(organizationId, attachmentId), { method: "GET", headers: { authorization: `Bearer ${accessToken}` } }),
    readAttachmentFile: (relativePath) => readFile(relativePath, { baseDir: BaseDirectory.AppData }),
    announce: (organizationId, changes) => announceRemoteChanges(organizationId, changes),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
  };
}
