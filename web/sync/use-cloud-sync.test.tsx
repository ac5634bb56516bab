import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { insertNote } from "@/store/notes-repository";
import { makeNote } from "@/store/testing/fixtures";
import { useSqliteHost as openSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import { SYNC_RUN_REQUESTED_EVENT, SYNC_STATUS_CHANGED_EVENT, initialSyncStatus, type SyncRunRequest } from "./sync-runner";
import { useCloudSyncSettings } from "./use-cloud-sync";

const ORG = "org-1";
let host: SqliteHost;
beforeEach(async () => {
  host = await openSqliteHost();
});
afterEach(() => host.close());

describe("useCloudSyncSettings", () => {
  it("switching sync on queues never-synced notes before it asks the runner for a run", async () => {
    await insertNote(ORG, makeNote({ id: "never-synced" }));
    host.clearQueue();
    const requests: { request: SyncRunRequest; queued: number }[] = [];
    const onRequest = (event: Event) =>
      requests.push({ request: (event as CustomEvent<SyncRunRequest>).detail, queued: host.rows("SELECT id FROM sync_operations").length });
    window.addEventListener(SYNC_RUN_REQUESTED_EVENT, onRequest);
    const { result } = renderHook(() => useCloudSyncSettings(ORG));
    await waitFor(() => expect(result.current.status.phase).toBe("disabled"));
    await act(() => result.current.setEnabled(true));
    window.removeEventListener(SYNC_RUN_REQUESTED_EVENT, onRequest);
    expect(requests).toEqual([{ request: { organizationId: ORG, reason: "enabled_by_user" }, queued: 1 }]);
    expect(result.current.status).toMatchObject({ enabled: true, reason: "enabled_by_user", pendingCount: 1, phase: "pending_changes" });
  });

  it("takes the runner's status for its organisation only, and asks for a forced reconcile on repair", async () => {
    const { result } = renderHook(() => useCloudSyncSettings(ORG));
    await waitFor(() => expect(result.current.status.organizationId).toBe(ORG));
    act(() => {
      window.dispatchEvent(new CustomEvent(SYNC_STATUS_CHANGED_EVENT, { detail: { ...initialSyncStatus("org-other"), phase: "error" } }));
      window.dispatchEvent(new CustomEvent(SYNC_STATUS_CHANGED_EVENT, { detail: { ...initialSyncStatus(ORG), phase: "syncing" } }));
    });
    expect(result.current.status.phase).toBe("syncing");
    const seen: SyncRunRequest[] = [];
    const onRequest = (event: Event) => seen.push((event as CustomEvent<SyncRunRequest>).detail);
    window.addEventListener(SYNC_RUN_REQUESTED_EVENT, onRequest);
    result.current.requestRepairNow();
    result.current.requestSyncNow();
    window.removeEventListener(SYNC_RUN_REQUESTED_EVENT, onRequest);
    expect(seen).toEqual([
      { organizationId: ORG, reason: "manual_repair", forceReconcile: true },
      { organizationId: ORG, reason: "manual_request" },
    ]);
  });
});
