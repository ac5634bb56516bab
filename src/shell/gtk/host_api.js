// The host's script API, injected by the native host into the top-level
// frame of every page of the application's own scheme before the page's
// scripts run. It defines `window.__PENNOVA__` (see web/lib/bridge.ts).
//
// Transport: every call is one message to the script message handler
// "pennova" with a reply: {token, command, args (JSON text), body (base64 or
// null)}. Large arguments are first posted, in parts, to the upload address
// of the application's scheme (the host reads those bodies in small pieces
// and joins and parses them off its main loop) and the message names them by
// the one-time ids answered, in order and separated by commas (argsUpload); calls
// still leave in the order they were made. The host answers with a JSON text {"ok": value} or {"bytes":
// base64} (binary results become an ArrayBuffer) or, for a large answer,
// {"handed": id} once the host's module in this page's process has handed
// the answer's text over (`__PENNOVA_IPC__` kind "answer"), or {"fetch":
// one-time address of the app's scheme} where that module is missing, or
// rejects with the error text, which reaches the caller as a plain string. The token is this run's
// secret: only this script holds it, so messages from other frames are
// refused. The host delivers events and channel messages back through
// `__PENNOVA_IPC__`, which also checks the token.
(() => {
  "use strict";
  const TOKEN = "@BRIDGE_TOKEN@";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.pennova;
  if (!port || window.__PENNOVA__) return;
  const post = port.postMessage.bind(port);
  const ASSET_BASE = "@ASSET_BASE@";

  const listeners = new Map(); // event name -> Map(handler id -> handler)
  const channels = new Map(); // channel id -> handler
  const handed = new Map(); // answer id -> the text of a large answer, until its call takes it
  let nextId = 1;

  const toBase64 = (bytes) => {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const fromBase64 = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes.buffer;
  };
  const errorText = (error) => (error && typeof error.message === "string" ? error.message : String(error));

  // Arguments longer than this travel as an upload.
  const LARGE_ARGS = 64 * 1024;
  // The host's web engine hands it each posted body whole, on its main loop:
  // long arguments are posted in parts of at most this many characters so
  // the window keeps drawing and taking input while they arrive.
  const UPLOAD_PART = 2 * 1024 * 1024;
  const UPLOAD_URL = "@UPLOAD_URL@";
  let sending = null; // the posting of calls waiting behind an upload

  const uploadPart = (command, text) =>
    fetch(UPLOAD_URL, { method: "POST", body: text, cache: "no-store" }).then((response) =>
      response.text().then((answer) => {
        if (!response.ok) throw answer || "the arguments of " + command + " could not be sent";
        return answer;
      }),
    );

  // Posts `text` in parts, one after another, and answers their ids in order,
  // separated by commas. A part never ends between the two halves of a
  // surrogate pair (each part is encoded on its own).
  const upload = async (command, text) => {
    const ids = [];
    for (let at = 0; at < text.length;) {
      let end = Math.min(text.length, at + UPLOAD_PART);
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
      ids.push(await uploadPart(command, text.slice(at, end)));
      at = end;
    }
    return ids.join(",");
  };

  // Posts `message` after every call made before it; `text`, when given, is
  // uploaded first and named in the message.
  function send(message, text) {
    if (text === undefined && sending === null) return post(message);
    const ahead = sending || Promise.resolve();
    const posted = ahead.then(() =>
      text === undefined
        ? { reply: post(message) }
        : upload(message.command, text).then((id) => {
            message.argsUpload = id;
            return { reply: post(message) };
          }),
    );
    const settled = posted.then(
      () => undefined,
      () => undefined,
    );
    sending = settled;
    settled.then(() => {
      if (sending === settled) sending = null;
    });
    return posted.then((p) => p.reply);
  }

  function invoke(command, args, options) {
    let body = null;
    let argsText;
    try {
      const raw = options && options.body;
      if (raw != null) {
        const bytes = raw instanceof ArrayBuffer ? new Uint8Array(raw) : new Uint8Array(raw.buffer, raw.byteOffset, raw.byteLength);
        body = toBase64(bytes);
      }
      argsText = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    const read = (answer) => ("bytes" in answer ? fromBase64(answer.bytes) : answer.ok);
    const large = argsText.length > LARGE_ARGS;
    const message = { token: TOKEN, command: String(command), args: large ? "" : argsText, body };
    return send(message, large ? argsText : undefined).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if ("handed" in answer) {
          const text = handed.get(answer.handed);
          handed.delete(answer.handed);
          if (text === undefined) throw "the host's answer to " + command + " was lost";
          return read(JSON.parse(text));
        }
        if (!("fetch" in answer)) return read(answer);
        // A large answer waits at a one-time address of the application's
        // scheme; it is fetched and parsed here, in the page's own process.
        return fetch(answer.fetch, { cache: "no-store" }).then((response) => {
          if (!response.ok) throw "the host's answer to " + command + " was no longer available";
          return response.json().then(read);
        });
      },
      (error) => {
        throw errorText(error);
      },
    );
  }

  function convertFileSrc(path) {
    return ASSET_BASE + encodeURIComponent(path);
  }

  function channel(handler) {
    const id = nextId++;
    channels.set(id, handler);
    return Object.freeze({
      id,
      toJSON() {
        return { __channel__: id };
      },
    });
  }

  function listen(event, handler) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return invoke("plugin:event|listen", { event, handler: id }).then(
      () => () => {
        const forEvent = listeners.get(event);
        if (!forEvent || !forEvent.delete(id)) return;
        if (forEvent.size === 0) listeners.delete(event);
        invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
      },
      (error) => {
        listeners.get(event)?.delete(id);
        throw error;
      },
    );
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload }).then(() => undefined);
  }

  Object.defineProperty(window, "__PENNOVA_IPC__", {
    value: (token, kind, target, data) => {
      if (token !== TOKEN) return false;
      if (kind === "answer") {
        // The text of a large answer; its call's reply follows.
        if (typeof data !== "string") return false;
        handed.set(target, data);
        return true;
      }
      const message = JSON.parse(data);
      if (kind === "event") {
        const forEvent = listeners.get(message.event);
        if (!forEvent) return true;
        for (const id of message.handlers) {
          const handler = forEvent.get(id);
          if (!handler) continue;
          try {
            handler({ event: message.event, id, payload: message.payload });
          } catch (error) {
            console.error(error);
          }
        }
      } else if (kind === "channel") {
        const handler = channels.get(Number(target));
        if (!handler) return false;
        handler(message);
      }
      return true;
    },
    enumerable: false,
    writable: false,
    configurable: false,
  });

  Object.defineProperty(window, "__PENNOVA__", {
    value: Object.freeze({
      core: Object.freeze({ invoke, convertFileSrc, channel }),
      event: Object.freeze({ listen, emit }),
    }),
    enumerable: true,
    writable: false,
    configurable: false,
  });

  // Links that leave the application: a primary-button click without Super
  // or Alt on an http(s), mailto: or tel: link goes to the system's handler
  // when the page has not taken it. The window never starts that navigation,
  // so the remote server gets one request only, from the handler.
  const EXTERNAL = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    let url;
    try {
      url = new URL(link.getAttribute("href"), document.baseURI);
    } catch {
      return;
    }
    if (!EXTERNAL.has(url.protocol)) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch((error) => console.error(error));
  });
})();
