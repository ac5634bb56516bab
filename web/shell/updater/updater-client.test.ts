import { beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({
  invoke: vi.fn(),
  handlers: [] as ((message: unknown) => void)[],
}));

vi.mock("@/lib/bridge", () => ({
  invoke: bridge.invoke,
  channel: (handler: (message: unknown) => void) => {
    bridge.handlers.push(handler);
    return { id: bridge.handlers.length };
  },
}));

import { check } from "./updater-client";
import { relaunch } from "./process-client";

beforeEach(() => {
  bridge.invoke.mockReset();
  bridge.handlers = [];
});

describe("updater client", () => {
  it("answers null when the host offers nothing", async () => {
    bridge.invoke.mockResolvedValue(null);
    expect(await check()).toBeNull();
    expect(bridge.invoke).toHaveBeenCalledWith("plugin:updater|check", {});
  });

  it("installs through a channel and hands progress on with its kind", async () => {
    bridge.invoke.mockResolvedValueOnce({ rid: 3, currentVersion: "0.1.21", version: "1.2.0", date: null, body: "Notes" });
    const update = await check();
    expect(update).toMatchObject({ rid: 3, version: "1.2.0", date: null, body: "Notes" });
    const seen: unknown[] = [];
    bridge.invoke.mockImplementationOnce(async () => {
      const send = bridge.handlers[0];
      send({ event: "Started", data: { contentLength: 20 } });
      send({ event: "Progress", data: { chunkLength: 20 } });
      send({ event: "Finished" });
      return null;
    });
    await update!.downloadAndInstall((e) => seen.push(e));
    expect(bridge.invoke).toHaveBeenLastCalledWith("plugin:updater|download_and_install", { rid: 3, onEvent: { id: 1 } });
    expect(seen).toEqual([
      { kind: "Started", contentLength: 20 },
      { kind: "Progress", chunkLength: 20 },
      { kind: "Finished" },
    ]);
  });

  it.each([
    ["check", () => check()],
    ["restart", () => relaunch()],
  ])("turns the host's plain-text refusal of %s into an error object", async (_name, run) => {
    bridge.invoke.mockRejectedValue("The update server answered HTTP 500.");
    const failure = await run().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("The update server answered HTTP 500.");
  });

  it("turns a refused install into an error object", async () => {
    bridge.invoke.mockResolvedValueOnce({ rid: 1, currentVersion: "0.1.21", version: "1.2.0" });
    const update = await check();
    bridge.invoke.mockRejectedValueOnce("The update was refused: The update's signature does not match its contents.");
    await expect(update!.downloadAndInstall()).rejects.toThrow("signature does not match");
  });
});
