import { afterEach, describe, expect, it, vi } from "vitest";
import { DesktopHostUnavailableError, hostInvoke } from "./bridge";
import { getCurrentDeepLinks, onDeepLink } from "./deep-link";
import { mkdir, readFile, writeFile } from "./fs";
import { emitEvent, listenEvent } from "./event";
import { openPath, openUrl } from "./opener";
import { installFakeHost, removeFakeHost } from "./testing/fake-host";
import { CLOSE_REQUESTED_EVENT, currentWindowLabel, labelForAddress, onCloseRequested } from "./window";
import { errorMessage, failureText, toError } from "./errors";

afterEach(() => {
  removeFakeHost();
  localStorage.clear();
});

describe("outside the desktop host", () => {
  it.each([
    ["fs mkdir", () => mkdir("attachments")],
    ["open path", () => openPath("/home/x/a.txt")],
    ["any command", () => hostInvoke("get_app_metadata")],
  ])("%s rejects without touching the bridge", async (_, call) => {
    await expect(call()).rejects.toBeInstanceOf(DesktopHostUnavailableError);
  });

  it("opens addresses as plain links", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openUrl("https://pennova.app/help");
    expect(open).toHaveBeenCalledWith("https://pennova.app/help", "_blank", "noopener,noreferrer");
  });

  it("has no deep links", async () => {
    await expect(getCurrentDeepLinks()).resolves.toEqual([]);
  });

  it("delivers page events to this page and mirrors them for the other pages", async () => {
    const seen: unknown[] = [];
    const unlisten = await listenEvent<{ n: number }>("notes-sync", ({ payload }) => seen.push(payload));
    await emitEvent("notes-sync", { n: 1 });
    expect(seen).toEqual([{ n: 1 }]);
    const mirror = localStorage.getItem("pennova:event:notes-sync");
    expect(JSON.parse(mirror!).payload).toEqual({ n: 1 });

    // Another page's write arrives as a storage event.
    window.dispatchEvent(
      new StorageEvent("storage", { key: "pennova:event:notes-sync", newValue: JSON.stringify({ payload: { n: 2 }, stamp: "x" }) }),
    );
    window.dispatchEvent(new StorageEvent("storage", { key: "pennova:event:notes-sync", newValue: "not json" }));
    window.dispatchEvent(new StorageEvent("storage", { key: "other", newValue: "{}" }));
    expect(seen).toEqual([{ n: 1 }, { n: 2 }]);
    unlisten();
    await emitEvent("notes-sync", { n: 3 });
    expect(seen).toHaveLength(2);
  });

  it.each([
    ["/", "main"],
    ["/auth", "main"],
    ["/focused/abc", "focused-abc"],
    ["/focused/a%20b/", "focused-a b"],
    ["/focused/abc/bubble", "focused-bubble-abc"],
    ["/focused/%E0%A4%A", "focused-%E0%A4%A"],
  ])("a page at %s belongs to the window %s", (path, label) => {
    expect(labelForAddress(path)).toBe(label);
  });
});

describe("inside the desktop host", () => {
  it("sends file bytes as the call's body and reads bytes back", async () => {
    const host = installFakeHost();
    host.respond("plugin:fs|read_file", () => new Uint8Array([4, 5]).buffer);
    const bytes = new Uint8Array([1, 2, 3]);
    await writeFile("attachments/a.bin", bytes, { baseDir: 14 });
    expect(host.calls[0]).toEqual({
      command: "plugin:fs|write_file",
      args: { path: "attachments/a.bin", options: { baseDir: 14 } },
      options: { body: bytes },
    });
    await expect(readFile("attachments/a.bin")).resolves.toEqual(new Uint8Array([4, 5]));
  });

  it("reads deep links and their event", async () => {
    const host = installFakeHost();
    host.respond("plugin:deep-link|get_current", () => ["pennova://oauth/callback?code=c&state=s"]);
    await expect(getCurrentDeepLinks()).resolves.toEqual(["pennova://oauth/callback?code=c&state=s"]);
    const seen: string[][] = [];
    await onDeepLink((urls) => seen.push(urls));
    host.dispatch("deep-link://new-url", ["pennova://a"]);
    expect(seen).toEqual([["pennova://a"]]);
  });

  it("uses the label the host gives", () => {
    installFakeHost({ label: "focused-bubble-k3" });
    expect(currentWindowLabel()).toBe("focused-bubble-k3");
  });

  it("destroys the window after a close request that no handler cancels, for its own label only", async () => {
    const host = installFakeHost({ label: "focused-k3" });
    const handler = vi.fn();
    await onCloseRequested(handler);
    host.dispatch(CLOSE_REQUESTED_EVENT, { label: "main" });
    expect(handler).not.toHaveBeenCalled();
    host.dispatch(CLOSE_REQUESTED_EVENT, { label: "focused-k3" });
    await vi.waitFor(() => expect(host.calls.map((c) => c.command)).toEqual(["plugin:window|destroy"]));
    expect(host.calls[0].args).toEqual({ label: "focused-k3" });
  });
});

describe("host refusals", () => {
  it.each([
    ["a plain text", "Command nope not found"],
    ["an error object", new Error("Command nope not found")],
  ])("arrive as an Error with the host's text when the host rejects with %s", async (_, reason) => {
    const fake = installFakeHost();
    fake.respond("nope", () => {
      throw reason;
    });
    const failure = await hostInvoke("nope").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(errorMessage(failure, "Something failed.")).toBe("Command nope not found");
  });
});

describe("error texts", () => {
  it.each([
    [new Error("Note not found."), "Note not found.", "Note not found."],
    ["plain native text", "Failed to save note.", "plain native text"],
    [undefined, "Failed to save note.", "Unknown error"],
    [new Error("  "), "Failed to save note.", "  "],
  ])("%j with fallback %j", (reason, message, text) => {
    expect(errorMessage(reason, "Failed to save note.")).toBe(message);
    expect(toError(reason, "Failed to save note.").message).toBe(message);
    expect(failureText(reason)).toBe(text);
  });
});
