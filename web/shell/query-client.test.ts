// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { createQueryClient, getQueryClient } from "./query-client";

describe("the window's query cache", () => {
  it("has the window's defaults", () => {
    expect(createQueryClient().getDefaultOptions()).toEqual({
      queries: { staleTime: 30_000, gcTime: 300_000, refetchOnWindowFocus: false, refetchOnReconnect: false, retry: 1 },
      mutations: { retry: 0 },
    });
    expect(getQueryClient()).toBe(getQueryClient());
  });

  it("serves a fresh result from the cache and tries a failed query once more", async () => {
    const client = createQueryClient();
    const fetchNotes = vi.fn(async () => ["n1"]);
    await client.fetchQuery({ queryKey: ["notes"], queryFn: fetchNotes });
    await client.fetchQuery({ queryKey: ["notes"], queryFn: fetchNotes });
    expect(fetchNotes).toHaveBeenCalledTimes(1);

    const failing = vi.fn(async () => {
      throw new Error("Failed to load notes.");
    });
    await expect(client.fetchQuery({ queryKey: ["broken"], queryFn: failing, retryDelay: 0 })).rejects.toThrow("Failed to load notes.");
    expect(failing).toHaveBeenCalledTimes(2);

    const mutate = vi.fn(async () => {
      throw new Error("Failed to save note.");
    });
    const mutation = client.getMutationCache().build(client, { mutationFn: mutate });
    await expect(mutation.execute(undefined)).rejects.toThrow("Failed to save note.");
    expect(mutate).toHaveBeenCalledTimes(1);
  });
});
