// @vitest-environment node
// The script that the native host injects into its pages
// (src/shell/gtk/host_api.js), run in a fresh DOM with a stand-in for
// WebKit's message port.
// @ts-expect-error jsdom comes without type declarations in this project.
import { JSDOM, VirtualConsole } from "jsdom";
import { describe, expect, it } from "vitest";

import type { HostApi } from "@/lib/bridge";
import source from "../../src/shell/gtk/host_api.js?raw";

const TOKEN = "t0ken";

interface Posted {
  token: string;
  command: string;
  args: string;
  body: string | null;
}

function load(reply: (message: Posted) => Promise<string> = async () => JSON.stringify({ ok: null })) {
  // A quiet console: links the script leaves alone try to navigate, which the
  // test DOM does not implement.
  const dom = new JSDOM("<!doctype html><body></body>", {
    runScripts: "outside-only",
    url: "pennova-app://localhost/",
    virtualConsole: new VirtualConsole(),
  });
  const posted: Posted[] = [];
  const win = dom.window as unknown as typeof globalThis & {
    webkit: unknown;
    __PENNOVA__: HostApi;
    __PENNOVA_IPC__: (token: string, kind: string, target: string, data: string) => boolean;
    eval: (code: string) => unknown;
  };
  win.webkit = {
    messageHandlers: {
      pennova: {
        postMessage: (message: Posted) => {
          posted.push(message);
          return reply(message);
        },
      },
    },
  };
  win.eval(source.replace("@BRIDGE_TOKEN@", TOKEN).replace("@ASSET_BASE@", "asset://localhost/"));
  return { win, posted, api: win.__PENNOVA__, document: dom.window.document };
}

describe("window.__PENNOVA__", () => {
  it("has the host API's shape and cannot be replaced", () => {
    const { win, api } = load();
    expect(Object.keys(api)).toEqual(["core", "event"]);
    expect(Object.keys(api.core)).toEqual(["invoke", "convertFileSrc", "channel"]);
    expect(Object.keys(api.event)).toEqual(["listen", "emit"]);
    expect(Object.isFrozen(api) && Object.isFrozen(api.core)).toBe(true);
    expect(() => {
      "use strict";
      (win as unknown as Record<string, unknown>).__PENNOVA__ = {};
    }).toThrow();
  });

  it("is not defined without the host's message port", () => {
    const dom = new JSDOM("<!doctype html>", { runScripts: "outside-only" });
    (dom.window as unknown as { eval: (c: string) => void }).eval(source);
    expect((dom.window as unknown as Record<string, unknown>).__PENNOVA__).toBeUndefined();
  });
});

describe("invoke", () => {
  it("sends the command, its arguments as JSON text and the token", async () => {
    const { api, posted } = load(async () => JSON.stringify({ ok: { version: "0.1.21", buildNumber: null } }));
    await expect(api.core.invoke("get_app_metadata", { a: 1 })).resolves.toEqual({ version: "0.1.21", buildNumber: null });
    expect(posted).toEqual([{ token: TOKEN, command: "get_app_metadata", args: '{"a":1}', body: null }]);
  });

  it("sends a body as base64 and gives binary answers as an ArrayBuffer", async () => {
    const { api, posted } = load(async () => JSON.stringify({ bytes: "AAEC/w==" }));
    const answer = (await api.core.invoke("plugin:fs|write_file", {}, { body: new Uint8Array([104, 105]) })) as ArrayBuffer;
    expect(posted[0].body).toBe("aGk=");
    expect(Array.from(new Uint8Array(answer))).toEqual([0, 1, 2, 255]);
  });

  it("rejects with the host's error text itself", async () => {
    const { api } = load(async () => {
      throw new Error("Command nope not found");
    });
    await expect(api.core.invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("rejects arguments that are not JSON without calling the host", async () => {
    const { api, posted } = load();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(api.core.invoke("x", cyclic)).rejects.toMatch(/circular|cyclic/i);
    expect(posted).toEqual([]);
  });

  it("turns file paths into asset addresses", () => {
    const { api } = load();
    expect(api.core.convertFileSrc("/home/u/a b#1.png")).toBe("asset://localhost/%2Fhome%2Fu%2Fa%20b%231.png");
  });
});

describe("channels and events", () => {
  it("a channel travels as {__channel__: id} and hears only messages that carry the token", () => {
    const { api, win } = load();
    const heard: unknown[] = [];
    const channel = api.core.channel((m) => heard.push(m));
    expect(JSON.parse(JSON.stringify({ onEvent: channel }))).toEqual({ onEvent: { __channel__: channel.id } });
    expect(win.__PENNOVA_IPC__("wrong", "channel", String(channel.id), '{"event":"Started"}')).toBe(false);
    expect(win.__PENNOVA_IPC__(TOKEN, "channel", String(channel.id), '{"event":"Started"}')).toBe(true);
    expect(heard).toEqual([{ event: "Started" }]);
  });

  it("listen registers with the host, hears deliveries and unlistens", async () => {
    const { api, win, posted } = load();
    const heard: unknown[] = [];
    const unlisten = await api.event.listen("notes-sync", (e) => heard.push(e));
    const listenArgs = JSON.parse(posted[0].args);
    expect(posted[0].command).toBe("plugin:event|listen");
    expect(listenArgs.event).toBe("notes-sync");
    const deliver = (handlers: number[]) =>
      win.__PENNOVA_IPC__(TOKEN, "event", "", JSON.stringify({ event: "notes-sync", handlers, payload: { id: "n1" } }));
    deliver([listenArgs.handler]);
    expect(heard).toEqual([{ event: "notes-sync", id: listenArgs.handler, payload: { id: "n1" } }]);
    unlisten();
    expect(posted[1].command).toBe("plugin:event|unlisten");
    expect(JSON.parse(posted[1].args)).toEqual({ event: "notes-sync", eventId: listenArgs.handler });
    deliver([listenArgs.handler]);
    expect(heard).toHaveLength(1);
  });

  it("emit sends the event with its payload", async () => {
    const { api, posted } = load();
    await expect(api.event.emit("notes-sync", { id: 1 })).resolves.toBeUndefined();
    expect(posted[0].command).toBe("plugin:event|emit");
    expect(JSON.parse(posted[0].args)).toEqual({ event: "notes-sync", payload: { id: 1 } });
  });
});

describe("link clicks", () => {
  type Click = { button?: number; ctrlKey?: boolean; shiftKey?: boolean; metaKey?: boolean; altKey?: boolean };
  const cases: [string, string, string | null, Click, boolean][] = [
    ["a new-window https link", "https://example.com/a", "_blank", {}, true],
    ["a Ctrl-click on an http link", "http://example.com/", null, { ctrlKey: true }, true],
    ["a Shift-click on a mailto link", "mailto:a@b.c", null, { shiftKey: true }, true],
    ["a new-window tel link", "tel:+123", "_blank", {}, true],
    // The window never leaves the app: a plain click on an external link goes to the opener too.
    ["a plain click without a new window", "https://example.com/", null, {}, true],
    ["a Super-click", "https://example.com/", "_blank", { metaKey: true }, false],
    ["an Alt-click", "https://example.com/", "_blank", { altKey: true }, false],
    ["a middle-button click", "https://example.com/", "_blank", { button: 1 }, false],
    ["a new-window file link", "file:///etc/passwd", "_blank", {}, false],
    ["a new-window relative link", "/notes/1", "_blank", {}, false],
  ];

  it.each(cases)("%s", (_name, href, target, click, opened) => {
    const { document, posted, win } = load();
    const link = document.createElement("a");
    link.href = href;
    if (target) link.target = target;
    const inner = document.createElement("span");
    link.append(inner);
    document.body.append(link);
    const event = new win.MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...click });
    inner.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(opened);
    expect(posted.map((p) => [p.command, JSON.parse(p.args).url])).toEqual(opened ? [["plugin:opener|open_url", new URL(href).href]] : []);
  });

  it("leaves a click that the page already handled", () => {
    const { document, posted, win } = load();
    const link = document.createElement("a");
    link.href = "https://example.com/";
    link.target = "_blank";
    link.addEventListener("click", (e: Event) => e.preventDefault());
    document.body.append(link);
    link.dispatchEvent(new win.MouseEvent("click", { bubbles: true, cancelable: true }));
    expect(posted).toEqual([]);
  });
});
