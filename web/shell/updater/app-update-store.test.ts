import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { deferred, enterDesktopHost, leaveDesktopHost, loggedEvents, setOnline, updateHandle } from "./test-helpers";

const clients = vi.hoisted(() => ({
  check: vi.fn<() => Promise<unknown>>(),
  relaunch: vi.fn<() => Promise<void>>(),
}));

function mockClients(): void {
  vi.doMock("@/lib/updater", () => ({ check: () => clients.check() }));
  vi.doMock("@/lib/process", () => ({ relaunch: () => clients.relaunch() }));
}

// A fresh page whose client module `path` fails to load.
async function pageWithBrokenModule(path: "@/lib/updater" | "@/lib/process"): Promise<Store> {
  vi.resetModules();
  vi.doMock(path, () => {
    throw new Error("module failed to load");
  });
  return import("./app-update-store");
}

type Store = typeof import("./app-update-store");
let store: Store;
let debug: MockInstance<typeof console.debug>;

beforeEach(async () => {
  vi.resetModules();
  mockClients();
  clients.check.mockReset();
  clients.relaunch.mockReset();
  enterDesktopHost();
  setOnline(true);
  debug = vi.spyOn(console, "debug").mockImplementation(() => {});
  store = await import("./app-update-store");
});

afterEach(() => {
  leaveDesktopHost();
});

const events = () => loggedEvents(debug);

describe("checks", () => {
  it("outside the desktop host records a skipped check and asks nothing", async () => {
    leaveDesktopHost();
    const record = await store.checkForUpdates();
    expect(clients.check).not.toHaveBeenCalled();
    expect(record).toMatchObject({ status: "idle", lastError: null, lastCheckedBy: "manual", lastSkipReason: null, availableUpdate: null });
    expect(record.lastCheckedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(events()).toEqual(["check-skipped-non-desktop"]);
    expect(debug).toHaveBeenCalledWith("[app-update] check-skipped-non-desktop", { source: "manual" });
  });

  it("while offline records the offline skip, and keeps a held handle", async () => {
    const handle = updateHandle();
    clients.check.mockResolvedValue(handle);
    await store.checkForUpdates();
    setOnline(false);
    const record = await store.checkForUpdates();
    expect(record).toMatchObject({ status: "idle", lastSkipReason: "offline", availableUpdate: null });
    expect(clients.check).toHaveBeenCalledTimes(1);
    expect(debug).toHaveBeenLastCalledWith("[app-update] check-skipped-offline", { source: "manual" });
    setOnline(true);
    expect((await store.installAvailableUpdate()).status).toBe("installed");
    expect(handle.downloadAndInstall).toHaveBeenCalledTimes(1);
  });

  it("joins a check in flight: one service call, one record", async () => {
    const answer = deferred<unknown>();
    clients.check.mockReturnValue(answer.promise);
    const first = store.checkForUpdates();
    const second = store.checkForUpdates();
    answer.resolve(null);
    const [a, b] = await Promise.all([first, second]);
    expect(clients.check).toHaveBeenCalledTimes(1);
    expect(a).toEqual(b);
  });

  it("a manual check asked for during the start-up check joins it and keeps its source", async () => {
    const answer = deferred<unknown>();
    clients.check.mockReturnValue(answer.promise);
    const startup = store.runStartupUpdateCheck();
    const manual = store.checkForUpdates();
    answer.resolve(null);
    expect((await manual).lastCheckedBy).toBe("startup");
    await startup;
    expect(clients.check).toHaveBeenCalledTimes(1);
  });

  it("runs the start-up check once per page, even when it was skipped offline", async () => {
    setOnline(false);
    await store.runStartupUpdateCheck();
    setOnline(true);
    clients.check.mockResolvedValue(updateHandle());
    const later = await store.runStartupUpdateCheck();
    expect(clients.check).not.toHaveBeenCalled();
    expect(later).toMatchObject({ status: "idle", lastSkipReason: "offline", lastCheckedBy: "startup" });
  });

  it.each([
    [
      { version: " 1.2.0 ", date: " 2026-12-01 ", body: " Notes " },
      { version: "1.2.0", releaseDate: "2026-12-01", releaseNotes: "Notes" },
    ],
    [
      { version: "1.2.0", date: "   ", body: "" },
      { version: "1.2.0", releaseDate: null, releaseNotes: null },
    ],
    [
      { version: "1.2.0", date: undefined, releaseDate: "2026-01-02", body: undefined, notes: "Alt" },
      { version: "1.2.0", releaseDate: "2026-01-02", releaseNotes: "Alt" },
    ],
    [
      { version: 12, date: 5, body: null },
      { version: null, releaseDate: null, releaseNotes: null },
    ],
  ])("reads a found handle with trimming (%o)", async (fields, expected) => {
    clients.check.mockResolvedValue(updateHandle(fields));
    const record = await store.checkForUpdates();
    expect(record).toMatchObject({ status: "available", lastError: null, availableUpdate: expected });
    expect(events()).toEqual(["check-started", "check-update-available"]);
    expect(debug).toHaveBeenLastCalledWith("[app-update] check-update-available", {
      source: "manual",
      version: expected.version,
      releaseDate: expected.releaseDate,
    });
  });

  it("shows the previous result while a check runs", async () => {
    clients.check.mockResolvedValueOnce(updateHandle());
    const first = await store.checkForUpdates();
    const answer = deferred<unknown>();
    clients.check.mockReturnValueOnce(answer.promise);
    const running = store.checkForUpdates();
    await vi.waitFor(() => expect(store.getUpdateSnapshot().status).toBe("checking"));
    expect(store.getUpdateSnapshot()).toMatchObject({
      isChecking: true,
      lastCheckedAt: first.lastCheckedAt,
      availableUpdate: first.availableUpdate,
    });
    answer.resolve(null);
    await running;
  });

  it("drops the held handle when a later check finds nothing", async () => {
    clients.check.mockResolvedValueOnce(updateHandle()).mockResolvedValueOnce(null);
    await store.checkForUpdates();
    expect(await store.checkForUpdates()).toMatchObject({ status: "idle", availableUpdate: null });
    expect(await store.installAvailableUpdate()).toMatchObject({ status: "error", lastError: "No update available to install." });
    expect(events()).toContain("check-no-update");
    expect(events()).toContain("install-skipped-no-handle");
  });

  it.each([
    [
      "an error object",
      () => Promise.reject(new Error("The update server answered HTTP 500.")),
      "The update server answered HTTP 500.",
      "check-started",
    ],
    ["a plain text", () => Promise.reject("boom"), "Could not check for updates.", "check-started"],
    [
      "a value that is no handle",
      () => Promise.resolve({ version: "1.2.0" }),
      "Updater returned an unexpected response shape.",
      "check-invalid-update-handle",
    ],
  ])("a check failing with %s ends in error", async (_name, answer, message, lastEvent) => {
    clients.check.mockImplementation(answer);
    const record = await store.checkForUpdates();
    expect(record).toMatchObject({ status: "error", lastError: message, lastErrorSource: "check", availableUpdate: null });
    expect(events().at(-1)).toBe(lastEvent);
  });

  it("an updater module that fails to load fails every check of the page", async () => {
    store = await pageWithBrokenModule("@/lib/updater");
    for (let i = 0; i < 2; i++) {
      expect(await store.checkForUpdates()).toMatchObject({ status: "error", lastError: store.missingUpdaterMessage });
    }
    expect(events().filter((e) => e === "check-failed-missing-updater")).toHaveLength(2);
  });
});

describe("install", () => {
  it("downloads and installs the held handle, logging each progress event", async () => {
    const handle = updateHandle({}, async (onEvent) => {
      onEvent({ kind: "Started", contentLength: 10 });
      onEvent({ kind: "Progress", chunkLength: 10 });
      onEvent({ kind: "Finished" });
      onEvent("odd");
    });
    clients.check.mockResolvedValue(handle);
    await store.checkForUpdates();
    const seen: string[] = [];
    const unsubscribe = store.subscribeToUpdateState(() => seen.push(store.getUpdateSnapshot().status));
    const record = await store.installAvailableUpdate();
    unsubscribe();
    expect(seen).toEqual(["downloading", "installed"]);
    expect(record).toMatchObject({ status: "installed", lastError: null, availableUpdate: { version: "1.2.0" } });
    expect(events().slice(2)).toEqual([
      "install-started",
      "download-event",
      "download-event",
      "download-event",
      "download-event",
      "install-complete",
    ]);
    const eventTypes = debug.mock.calls
      .filter((c) => c[0] === "[app-update] download-event")
      .map((c) => (c[1] as { eventType: string }).eventType);
    expect(eventTypes).toEqual(["Started", "Progress", "Finished", "string"]);
  });

  it("is single-flight", async () => {
    const done = deferred<void>();
    const handle = updateHandle({}, () => done.promise);
    clients.check.mockResolvedValue(handle);
    await store.checkForUpdates();
    const a = store.installAvailableUpdate();
    const b = store.installAvailableUpdate();
    done.resolve();
    expect(await a).toEqual(await b);
    expect(handle.downloadAndInstall).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a plain text", "refused", "Update download/install failed."],
    ["an error object", new Error("The update was refused: bad signature"), "The update was refused: bad signature"],
  ])("a download rejecting with %s ends in error and keeps the update", async (_name, reason, message) => {
    clients.check.mockResolvedValue(updateHandle({}, () => Promise.reject(reason)));
    const found = await store.checkForUpdates();
    const record = await store.installAvailableUpdate();
    expect(record).toMatchObject({
      status: "error",
      lastError: message,
      lastErrorSource: "install",
      availableUpdate: found.availableUpdate,
      lastCheckedAt: found.lastCheckedAt,
      lastCheckedBy: "manual",
    });
    expect(debug).toHaveBeenLastCalledWith("[app-update] install-failed", { error: message });
  });

  it("refuses to install while offline", async () => {
    clients.check.mockResolvedValue(updateHandle());
    await store.checkForUpdates();
    setOnline(false);
    expect(await store.installAvailableUpdate()).toMatchObject({ status: "error", lastError: "Cannot install while offline." });
    expect(events().at(-1)).toBe("install-skipped-offline");
  });

  it("clearState shows the initial record yet the held handle still installs", async () => {
    const handle = updateHandle();
    clients.check.mockResolvedValue(handle);
    await store.checkForUpdates();
    const { result } = renderHook(() => store.useAppUpdate());
    act(() => result.current.clearState());
    expect(result.current).toMatchObject({ ...store.initialAppUpdateState, hasUpdate: false });
    await act(() => store.installAvailableUpdate());
    expect(result.current.status).toBe("installed");
    expect(handle.downloadAndInstall).toHaveBeenCalledTimes(1);
  });
});

describe("restart", () => {
  it("asks the process service, passing its failure on", async () => {
    clients.relaunch.mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("no"));
    await expect(store.relaunch()).resolves.toBeUndefined();
    await expect(store.relaunch()).rejects.toThrow("no");
  });

  it("rejects with the missing-process text when the module failed to load", async () => {
    store = await pageWithBrokenModule("@/lib/process");
    await expect(store.relaunch()).rejects.toThrow(store.missingProcessMessage);
    expect(clients.relaunch).not.toHaveBeenCalled();
  });
});

describe("useAppUpdate", () => {
  it("follows the state and keeps its operations stable", async () => {
    clients.check.mockResolvedValue(updateHandle());
    const { result } = renderHook(() => store.useAppUpdate());
    const before = result.current;
    expect(before).toMatchObject({ status: "idle", hasUpdate: false, isChecking: false, isDownloading: false });
    await act(() => result.current.checkForUpdates());
    expect(result.current).toMatchObject({ status: "available", hasUpdate: true });
    for (const op of ["runStartupUpdateCheck", "checkForUpdates", "installAvailableUpdate", "relaunch", "clearState"] as const) {
      expect(result.current[op]).toBe(before[op]);
    }
  });
});
