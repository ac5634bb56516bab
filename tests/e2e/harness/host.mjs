// Starts the real host for an end-to-end test: a fresh HOME and
// XDG_DATA_HOME in a temporary folder, a private D-Bus session and an Xvfb
// display, WebKitWebDriver driving window "main".
//
//   const host = await startHost();
//   await host.invoke("get_app_metadata");   // {ok, value} or {ok: false, error}
//   await host.execute("return document.title");
//   await host.stop();
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, rmSync, statSync } from "node:fs";
import { mkdtemp, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { WebDriver } from "./webdriver.mjs";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const hostBinary = path.join(repoRoot, "build", "pennova");
export const appId = "co.kavri.pennova";

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Checks until `check` answers something truthy (and answers that), or fails
 * after `timeout` ms naming `what`, the check's last error, and what `shown`
 * (if given) says was there instead.
 *
 * @template T
 * @param {() => T | Promise<T>} check
 * @param {{ timeout?: number, interval?: number, what?: string, shown?: () => unknown }} [options]
 * @returns {Promise<T>}
 */
export async function waitFor(check, { timeout = 15000, interval = 100, what = "condition", shown } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  let instead = "";
  if (shown) {
    try {
      instead = `; there was: ${await shown()}`;
    } catch (error) {
      instead = `; what was there could not be read: ${error.message}`;
    }
  }
  throw new Error(`timed out waiting for ${what}${last instanceof Error ? `: ${last.message}` : ""}${instead}`);
}

/**
 * Waits until the page is at rest, as a screenshot needs it: its fonts
 * loaded, no finite animation or transition running, and two frames drawn
 * since. A failure names what was still moving.
 *
 * @param {Host} host
 * @param {{ timeout?: number, what?: string }} [options]
 */
export async function pageAtRest(host, { timeout = 10000, what = "the page at rest" } = {}) {
  let seen = [];
  const moving = async () =>
    (seen = await host.executeAsync(
      // Read after a frame: the engine brings its animations' state up to
      // date when it draws (an idle page would report ended ones as running).
      `const done = arguments[0];
       requestAnimationFrame(() => {
       const running = document.getAnimations().filter(
         (a) => a.playState === "running" && a.effect && a.effect.getComputedTiming().endTime !== Infinity);
       const names = running.map((a) => {
         const target = a.effect.target;
         const where = target ? target.tagName.toLowerCase() + (target.getAttribute("data-slot") ? "[data-slot=" + target.getAttribute("data-slot") + "]" : "") : "";
         return (a.animationName || a.transitionProperty || "an animation") + " on " + where + " (" + Math.round(a.effect.getComputedTiming().endTime) + " ms)";
       });
       if (document.fonts.status !== "loaded") names.push("fonts loading");
       done(names);
       });`,
    ));
  await waitFor(async () => (await moving()).length === 0, { timeout, what, shown: () => seen.join(", ") });
  await host.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
}

/**
 * Waits until the focus is in the page, inside the element of `selector`
 * (a click landed there); a failure names where the focus was.
 *
 * @param {Host} host
 * @param {string} selector
 * @param {string} [what]
 */
export function focusInside(host, selector, what = selector) {
  const where = () =>
    host.execute(
      `const e = document.activeElement;
       return (document.hasFocus() ? "" : "(the window has no focus) ") +
         (e ? e.tagName.toLowerCase() + (e.id ? "#" + e.id : "") + (e.getAttribute("data-testid") ? "[data-testid=" + e.getAttribute("data-testid") + "]" : "") : "nothing");`,
    );
  return waitFor(() => host.execute(`return document.hasFocus() && Boolean(document.activeElement?.closest(arguments[0]))`, selector), {
    what: `the focus in ${what}`,
    shown: where,
  });
}

/**
 * The X windows of the host on the screen (its popovers and menus are
 * windows of their own).
 *
 * @param {Host} host
 * @returns {Promise<string[]>}
 */
export async function shownWindows(host) {
  return (await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"])).stdout.trim().split("\n").filter(Boolean);
}

/**
 * Waits until a window of the host not in `before` is on the screen (a popover
 * or menu has opened) and answers its id; a failure names the windows shown.
 *
 * @param {Host} host
 * @param {string[]} before
 * @param {string} what
 */
export async function newWindowShown(host, before, what) {
  return waitFor(async () => (await shownWindows(host)).find((id) => !before.includes(id)), {
    what,
    shown: async () => `windows ${(await shownWindows(host)).join(", ")}, before ${before.join(", ")}`,
  });
}

/**
 * Waits until the clipboard of the host's session offers `type` (the program
 * that set it, xclip say, has taken the selection); a failure names what it
 * offered.
 *
 * @param {Host} host
 * @param {string} [type]
 */
export function clipboardOffers(host, type = "UTF8_STRING") {
  const targets = async () => (await host.run("xclip", ["-selection", "clipboard", "-o", "-t", "TARGETS"], { timeout: 3000 })).stdout;
  return waitFor(async () => (await targets()).split("\n").includes(type), {
    what: `the clipboard to offer ${type}`,
    shown: async () => (await targets()).replace(/\n/g, " ") || "nothing",
  });
}

// The signed-in workspace is shown and its page will not load again. A window
// that starts without an organisation in its address shows the workspace,
// reads the session and then loads itself once more with `?orgId=`; a script
// run in the page across that load loses its page.
export const workspaceSettled = (host) =>
  host.execute(
    `return Boolean(document.querySelector('[data-slot="main-app"]')) && document.readyState === "complete" &&
       new URL(location.href).searchParams.has("orgId")`,
  );

/** @returns {Promise<number>} */
export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });
}

// A fresh user: home, data, config and cache folders under one temp folder.
export async function makeUserFolders(root) {
  const folders = {
    root,
    home: path.join(root, "home"),
    data: path.join(root, "data"),
    config: path.join(root, "config"),
    cache: path.join(root, "cache"),
  };
  for (const dir of [folders.home, folders.data, folders.config, folders.cache]) await mkdir(dir, { recursive: true });
  return folders;
}

export function userEnv(folders, extra = {}) {
  return {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    HOME: folders.home,
    XDG_DATA_HOME: folders.data,
    XDG_CONFIG_HOME: folders.config,
    XDG_CACHE_HOME: folders.cache,
    XDG_RUNTIME_DIR: path.join(folders.root, "run"),
    GTK_USE_PORTAL: "0",
    GDK_DEBUG: "no-portals",
    NO_AT_BRIDGE: "1",
    // The start-up update check stays on this machine: a closed loopback port
    // unless a test serves updates itself.
    PENNOVA_UPDATE_ORIGIN: "http://127.0.0.1:9",
    ...extra,
  };
}

// Installs a stand-in system opener: a .desktop handler for http, https,
// mailto and tel whose program appends every address it gets to a file.
export async function installFakeOpener(folders) {
  const log = path.join(folders.root, "opened.txt");
  const script = path.join(folders.root, "fake-opener.sh");
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  const apps = path.join(folders.data, "applications");
  await mkdir(apps, { recursive: true });
  await writeFile(
    path.join(apps, "fake-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Fake opener\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n`,
  );
  const schemes = ["http", "https", "mailto", "tel"];
  await writeFile(
    path.join(folders.config, "mimeapps.list"),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=fake-opener.desktop`).join("\n")}\n`,
  );
  return {
    async opened() {
      try {
        return (await readFile(log, "utf8")).split("\n").filter(Boolean);
      } catch {
        return [];
      }
    },
  };
}

export class Host {
  /** The host's output so far (standard output and error together). */
  output = () => "";

  constructor(folders, driver, proc, session) {
    this.folders = folders;
    this.driver = driver;
    this.proc = proc;
    this.session = session; // {bus, display, xauthority}
    this.appData = path.join(folders.data, appId);
  }

  execute(script, ...args) {
    return this.driver.execute(script, args);
  }

  executeAsync(script, ...args) {
    return this.driver.executeAsync(script, args);
  }

  // Calls the bridge from the page; binary results come back as byte arrays.
  invoke(command, args = {}, body = null) {
    return this.driver.executeAsync(
      `const [command, args, body, done] = arguments;
       const options = body ? { body: new Uint8Array(body) } : undefined;
       window.__PENNOVA__.core.invoke(command, args, options).then(
         (value) => done({ ok: true, value: value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      [command, args, body],
    );
  }

  // PNG bytes of the page. WebKit draws nothing for a hidden window, so the
  // window must be shown first.
  async screenshot() {
    if ((await this.execute("return document.visibilityState")) !== "visible") {
      throw new Error("screenshot: the window is hidden");
    }
    return this.driver.screenshot();
  }

  // The environment of a process started inside this host's session.
  sessionEnv(extra = {}) {
    return userEnv(this.folders, {
      DBUS_SESSION_BUS_ADDRESS: this.session.bus,
      DISPLAY: this.session.display,
      XAUTHORITY: this.session.xauthority,
      ...extra,
    });
  }

  // Runs the host program a second time in the same session (it hands its
  // arguments to the running instance and ends).
  /** @param {string[]} args @param {{ timeout?: number }} [options] */
  launchAgain(args = [], { timeout = 15000 } = {}) {
    return runProcess(hostBinary, args, { env: this.sessionEnv(), timeout });
  }

  // The X window of "main" while it is shown (the first window the host
  // made), for xdotool.
  async mainWindowId() {
    const found = await this.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"]);
    const ids = found.stdout
      .trim()
      .split("\n")
      .filter(Boolean)
      .map(Number)
      .sort((a, b) => a - b);
    if (!ids.length) throw new Error("no visible window of the host");
    return String(ids[0]);
  }

  // The host program's process id: under the driver it runs in the session's
  // process group, by the name of its binary. Null when it has ended.
  async pid() {
    const found = await runProcess("pgrep", ["-g", String(this.proc.pid), "-x", path.basename(hostBinary)], { env: process.env });
    const ids = found.stdout.trim().split("\n").filter(Boolean).map(Number);
    return ids.length ? Math.min(...ids) : null;
  }

  // Runs any program in the host's session (xdotool, ...).
  /** @param {string} program @param {string[]} [args] @param {{ timeout?: number }} [options] */
  run(program, args = [], { timeout = 15000 } = {}) {
    return runProcess(program, args, { env: this.sessionEnv(), timeout });
  }

  async stop({ keepFolders = false } = {}) {
    try {
      await Promise.race([this.driver.deleteSession(), sleep(5000)]);
    } catch {
      // the host may already be gone
    }
    await killGroup(this.proc);
    if (!keepFolders) await removeFolders(this.folders);
  }
}

/**
 * @param {string} program
 * @param {string[]} args
 * @param {{ env?: NodeJS.ProcessEnv, timeout?: number }} [options]
 * @returns {Promise<{ code: number | null, signal: NodeJS.Signals | null, stdout: string, stderr: string }>}
 */
export function runProcess(program, args, { env, timeout = 15000 } = {}) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), timeout);
    child.on("error", (error) => {
      clearTimeout(timer);
      resolve({ code: null, signal: null, stdout, stderr: String(error) });
    });
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// The desktop portals that D-Bus may start mount a file system in the
// runtime folder; it is unmounted before the folders go.
export async function removeFolders(folders) {
  for (let attempt = 0; attempt < 20; attempt++) {
    try {
      await rm(folders.root, { recursive: true, force: true });
      return;
    } catch (error) {
      // EBUSY: the document portal's mount; ENOTEMPTY: a process that is
      // ending still wrote a file.
      if (error.code !== "EBUSY" && error.code !== "ENOTEMPTY") throw error;
      for (const tool of ["fusermount3", "fusermount"]) {
        await runProcess(tool, ["-u", "-z", path.join(folders.root, "run", "doc")], { env: process.env, timeout: 3000 });
      }
      await sleep(150);
    }
  }
}

// Ends a process started with `detached: true` and everything in its group.
// The group is signalled even when its first process has already ended: a
// helper the session started (the accessibility bus, say) can outlive it and
// hold the output pipes open, and the test process would then never end.
export async function killGroup(proc) {
  if (!proc) return;
  if (!signalGroup(proc, "SIGTERM")) return;
  // Everything in the group gets a few seconds to end (the host saves its
  // state), then what is left is killed.
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline) {
    await sleep(50);
    if (!signalGroup(proc, 0)) return;
  }
  signalGroup(proc, "SIGKILL");
  // Killed processes are gone once reaped; a cleanup step, so it waits a
  // bounded time and does not fail.
  const reaped = Date.now() + 2000;
  while (signalGroup(proc, 0) && Date.now() < reaped) await sleep(50);
}

function signalGroup(proc, signal) {
  try {
    process.kill(-proc.pid, signal);
    return true;
  } catch {
    return false; // the whole group has ended
  }
}

// X display numbers for test sessions. `xvfb-run -a` takes the first number
// without a lock file, so two sessions started at the same moment can take the
// same one and one host ends with "cannot open display". A number is reserved
// here with mkdir, which only one process can win, from a range that
// `xvfb-run -a` (which counts up from 99) does not reach in practice.
const displayReservations = path.join(tmpdir(), "pennova-e2e-displays");

function reserveDisplay() {
  mkdirSync(displayReservations, { recursive: true });
  for (let attempt = 0; attempt < 500; attempt++) {
    const number = 300 + Math.floor(Math.random() * 600);
    if (existsSync(`/tmp/.X${number}-lock`) || existsSync(`/tmp/.X11-unix/X${number}`)) continue;
    const mark = path.join(displayReservations, String(number));
    try {
      mkdirSync(mark);
    } catch {
      // Taken; a reservation left by a run that was killed expires after a day.
      try {
        if (Date.now() - statSync(mark).mtimeMs > 86_400_000) rmSync(mark, { recursive: true, force: true });
      } catch {
        // another run removed it
      }
      continue;
    }
    return { number, release: () => rmSync(mark, { recursive: true, force: true }) };
  }
  throw new Error(`no free X display number in ${displayReservations}`);
}

// A session bus that starts no service on demand: no Secret Service (key
// ring) answers on it, as on a desktop without GNOME Keyring or KWallet.
const BARE_SESSION_BUS = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/**
 * Starts `command` (an array: program and arguments) in a private D-Bus
 * session on its own Xvfb display of `screen` ("WxHxD"). `options` are
 * spawn's; the display is given back when the session ends. `busConfig` is a
 * bus configuration file to use instead of the system's session bus.
 */
export function spawnInSession(command, screen, options, busConfig = null) {
  const display = reserveDisplay();
  const proc = spawn(
    "dbus-run-session",
    [
      ...(busConfig ? [`--config-file=${busConfig}`] : []),
      "--",
      "xvfb-run",
      "-n",
      String(display.number),
      "-s",
      `-screen 0 ${screen}`,
      ...command,
    ],
    options,
  );
  proc.once("exit", display.release);
  proc.once("error", display.release);
  return proc;
}

// `command` in a session of its own, with the session's bus, display and X
// authority file written to `info`.
function inSession(info, command, args, screen, options, busConfig = null) {
  return spawnInSession(
    ["sh", "-c", `printf '%s\\n%s\\n%s\\n' "$DBUS_SESSION_BUS_ADDRESS" "$DISPLAY" "$XAUTHORITY" > '${info}'; exec ${command}`, ...args],
    screen,
    options,
    busConfig,
  );
}

// Runs the host program by itself (no driver) in a private D-Bus session and
// display: for starts that end before any page loads, such as a failure
// dialog. `run` runs a tool (xdotool, import) on that display; `exited`
// answers the program's exit status.
export async function launchInSession(folders, args = []) {
  await mkdir(path.join(folders.root, "run"), { recursive: true, mode: 0o700 });
  const info = path.join(folders.root, `solo-${await freePort()}.txt`);
  const proc = inSession(info, '"$0" "$@"', [hostBinary, ...args], "1280x800x24", {
    env: userEnv(folders),
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  proc.stdout.on("data", (d) => (output += d));
  proc.stderr.on("data", (d) => (output += d));
  // The status once the program has ended. Its output is complete when the
  // pipes close, unless a helper of the session still holds them.
  const closed = new Promise((resolve) => proc.once("close", resolve));
  const exited = new Promise((resolve) => proc.once("exit", (code) => resolve(code))).then(async (code) => {
    await Promise.race([closed, sleep(2000)]);
    return code;
  });
  const [bus, display, xauthority] = await waitFor(
    async () => {
      const lines = (await readFile(info, "utf8")).split("\n");
      return lines.length >= 3 && lines[1] ? lines : null;
    },
    { what: "the session" },
  );
  const env = userEnv(folders, { DBUS_SESSION_BUS_ADDRESS: bus, DISPLAY: display, XAUTHORITY: xauthority });
  return {
    exited,
    output: () => output,
    run: (program, programArgs = [], options = {}) => runProcess(program, programArgs, { env, ...options }),
    stop: () => killGroup(proc),
  };
}

// Starts the host under WebKitWebDriver. `folders` reuses a user (restart
// tests); `env` adds environment variables for the host; `binary` runs
// another build of the host; `secretService: false` gives it a session bus
// on which no key ring answers. A session whose display or bus does not come up
// (two runs picking the same free display) is started again.
/**
 * @param {{ folders?: Awaited<ReturnType<typeof makeUserFolders>>, env?: Record<string, string>, hostArgs?: string[], binary?: string, secretService?: boolean }} [options]
 * @returns {Promise<Host>}
 */
export async function startHost({ folders, env = {}, hostArgs = [], binary = hostBinary, secretService = true } = {}) {
  folders ??= await makeUserFolders(await mkdtemp(path.join(tmpdir(), "pennova-e2e-")));
  await mkdir(path.join(folders.root, "run"), { recursive: true, mode: 0o700 });
  let busConfig = null;
  if (!secretService) {
    busConfig = path.join(folders.root, "bare-session-bus.conf");
    await writeFile(busConfig, BARE_SESSION_BUS);
  }
  for (let attempt = 1; ; attempt++) {
    try {
      return await startSession(folders, env, hostArgs, binary, busConfig);
    } catch (error) {
      if (!error.sessionEnded || attempt === 3) throw error;
      await sleep(300 * attempt);
    }
  }
}

async function startSession(folders, env, hostArgs, binary, busConfig) {
  const port = await freePort();
  const info = path.join(folders.root, `session-${port}.txt`);
  const proc = inSession(
    info,
    `WebKitWebDriver --host=127.0.0.1 --port=${port}`,
    [],
    "1440x900x24",
    { env: userEnv(folders, env), detached: true, stdio: ["ignore", "pipe", "pipe"] },
    busConfig,
  );
  let output = "";
  let ended = false;
  proc.stdout.on("data", (d) => (output += d));
  proc.stderr.on("data", (d) => (output += d));
  proc.once("exit", () => (ended = true));
  const driver = new WebDriver(`http://127.0.0.1:${port}`);
  try {
    await waitFor(
      () => {
        if (ended) throw new Error("the session ended before WebKitWebDriver was ready");
        return driver.ready();
      },
      { timeout: 20000, what: "WebKitWebDriver" },
    );
    const [bus, display, xauthority] = (await readFile(info, "utf8")).split("\n");
    await driver.newSession({
      "webkitgtk:browserOptions": { binary, args: ["--automation", ...hostArgs] },
    });
    await driver.setTimeouts({ script: 20000 });
    const host = new Host(folders, driver, proc, { bus, display, xauthority });
    host.output = () => output;
    await waitFor(() => host.execute("return document.readyState === 'complete' && Boolean(window.__PENNOVA__)"), {
      timeout: 20000,
      what: "the start page",
    });
    return host;
  } catch (error) {
    error.sessionEnded = ended;
    await killGroup(proc);
    error.message += `\n--- host output ---\n${output.slice(-4000)}`;
    throw error;
  }
}

/**
 * Where the page's top-left corner sits inside its window: the menu bar above
 * the page pushes it down. Add it to page coordinates before pointing xdotool
 * at a window.
 */
export async function pageOffsetInWindow(host) {
  return host.execute("return { x: window.outerWidth - window.innerWidth, y: window.outerHeight - window.innerHeight }");
}

/** The page-relative point of `selector` (fractions of its box), in window coordinates for xdotool. */
export async function windowPoint(host, selector, { fx = 0.5, fy = 0.5 } = {}) {
  const box = await waitFor(
    () =>
      host.execute(
        `const e = document.querySelector(arguments[0]); if (!e) return null;
         const r = e.getBoundingClientRect(); return r.width > 0 ? { x: r.x + r.width * arguments[1], y: r.y + r.height * arguments[2] } : null;`,
        selector,
        fx,
        fy,
      ),
    { what: selector },
  );
  const offset = await pageOffsetInWindow(host);
  return { x: Math.round(box.x + offset.x), y: Math.round(box.y + offset.y) };
}
