import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { folderService } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import { useFolders, type FoldersSyncBus, type FoldersSyncMessage } from "./use-notes-data";

/** The event bus between the windows of one program: every window hears every message. */
function sharedBus() {
  const handlers = new Set<(message: FoldersSyncMessage) => void>();
  const sent: FoldersSyncMessage[] = [];
  const bus: FoldersSyncBus = {
    emit: (message) => {
      sent.push(message);
      for (const handler of handlers) handler(message);
    },
    subscribe: (handler) => {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
  return { bus, sent };
}

/** A window: its own query cache, the folders of `organizationId`. */
function openWindow(organizationId: string, bus: FoldersSyncBus) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children?: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(() => useFolders({ organizationId, bus }), { wrapper });
}

const titles = (folders: readonly { title: string }[]) => folders.map((folder) => folder.title).sort();

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
});

describe("folder lists across windows", () => {
  // Reads: the other window reads its list again; a deletion also re-reads the deleting window's own.
  it.each<[string, (window: ReturnType<typeof openWindow>["result"]["current"], id: string) => Promise<unknown>, string[], number]>([
    ["a folder created in one window", (window) => window.createFolder("Recipes", null), ["Recipes", "Trips"], 1],
    ["a folder renamed in one window", (window, id) => window.renameFolder(id, "Journeys"), ["Journeys"], 1],
    ["a folder deleted in one window", (window, id) => window.deleteFolder(id), [], 2],
  ])("%s shows in the other window of the organisation", async (_name, change, expected, readCount) => {
    const trips = await folderService.create({ organizationId: "org-1", title: "Trips" });
    const { bus } = sharedBus();
    const first = openWindow("org-1", bus);
    const second = openWindow("org-1", bus);
    const otherOrganisation = openWindow("org-2", bus);
    await waitFor(() => expect(titles(second.result.current.folders)).toEqual(["Trips"]));
    await waitFor(() => expect(otherOrganisation.result.current.isHydrating).toBe(false));
    const reads = vi.spyOn(folderService, "list");

    await act(() => change(first.result.current, trips.id));

    await waitFor(() => expect(titles(second.result.current.folders)).toEqual(expected));
    expect(titles(first.result.current.folders)).toEqual(expected);
    // The other organisation's window reads nothing again.
    expect(reads.mock.calls.map(([input]) => input?.organizationId)).toEqual(Array(readCount).fill("org-1"));
  });
});
