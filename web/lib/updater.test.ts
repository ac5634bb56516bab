import { afterEach, describe, expect, it } from "vitest";
import { DesktopHostUnavailableError } from "./bridge";
import { relaunch } from "./process";
import { installFakeHost, removeFakeHost } from "./testing/fake-host";
import { check } from "./updater";

afterEach(() => removeFakeHost());

describe("updater client", () => {
  it("answers null when the host offers nothing", async () => {
    const host = installFakeHost();
    host.respond("plugin:updater|check", () => null);
    expect(await check()).toBeNull();
    expect(host.calls).toEqual([{ command: "plugin:updater|check", args: {}, options: undefined }]);
  });

  it("installs through a channel and hands progress on with its kind", async () => {
    const host = installFakeHost();
    host.respond("plugin:updater|check", () => ({ rid: 3, currentVersion: "0.1.21", version: "1.2.0", date: null, body: "Notes" }));
    const update = await check();
    expect(update).toMatchObject({ rid: 3, version: "1.2.0", date: null, body: "Notes" });
    const seen: unknown[] = [];
    host.respond("plugin:updater|download_and_install", () => {
      host.sendOnChannel(1, { event: "Started", data: { contentLength: 20 } });
      host.sendOnChannel(1, { event: "Progress", data: { chunkLength: 20 } });
      host.sendOnChannel(1, { event: "Finished" });
      return null;
    });
    await update!.downloadAndInstall((e) => seen.push(e));
    expect(host.calls.at(-1)).toMatchObject({ command: "plugin:updater|download_and_install", args: { rid: 3, onEvent: { id: 1 } } });
    expect(seen).toEqual([{ kind: "Started", contentLength: 20 }, { kind: "Progress", chunkLength: 20 }, { kind: "Finished" }]);
  });

  it.each([
    ["check", "plugin:updater|check", () => check()],
    ["restart", "plugin:process|restart", () => relaunch()],
  ])("turns the host's plain-text refusal of %s into an error object", async (_name, command, run) => {
    const host = installFakeHost();
    host.respond(command, () => {
      throw "The update server answered HTTP 500.";
    });
    const failure = await run().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe("The update server answered HTTP 500.");
  });

  it("turns a refused install into an error object", async () => {
    const host = installFakeHost();
    host.respond("plugin:updater|check", () => ({ rid: 1, currentVersion: "0.1.21", version: "1.2.0" }));
    const update = await check();
    host.respond("plugin:updater|download_and_install", () => {
      throw "The update was refused: The update's signature does not match its contents.";
    });
    await expect(update!.downloadAndInstall()).rejects.toThrow("signature does not match");
  });

  it.each([
    ["check", () => check()],
    ["restart", () => relaunch()],
  ])("outside the desktop host %s rejects without touching the bridge", async (_name, run) => {
    await expect(run()).rejects.toBeInstanceOf(DesktopHostUnavailableError);
  });
});
