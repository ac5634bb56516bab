// Focused windows in the real host, signed in to the real service on
// loopback: a note opened from the main window shows in its own small window,
// the window is kept above others (checked with xprop), and closing it, by
// closing its last tab or by the window's close request, keeps what was just
// typed and deletes the window's session. Input is real X input (xdotool).
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { installBrowserStandIn } from "./harness/browser-stand-in.mjs";
import { repoRoot, startHost, waitFor } from "./harness/host.mjs";
import { unlockKeyring } from "./harness/keyring.mjs";
import { pointHostAtService, startService } from "./harness/service.mjs";
import { clickSelector, showMain } from "./harness/workspace-page.mjs";

const shotDir = path.join(repoRoot, "build", "focused-window-screenshots");
const CONTENT = '[data-testid="pennova-editor-content"]';
const TITLE = '[data-testid="pennova-editor-title-input"]';
let service;
let host;
let mainId;
let orgId;

async function sql(kind, query, values = []) {
  const db = (await host.invoke("plugin:sql|load", { db: "sqlite:notes.db" })).value;
  const answer = await host.invoke(`plugin:sql|${kind}`, { db, query, values });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

async function type(text) {
  const done = await host.run("xdotool", ["type", "--delay", "40", text]);
  assert.equal(done.code, 0, done.stderr);
}

async function key(...keys) {
  const done = await host.run("xdotool", ["key", ...keys]);
  assert.equal(done.code, 0, done.stderr);
}

const driver = () => host.driver;
const handles = () => driver().request("GET", driver().session("/window/handles"));
const switchTo = (handle) => driver().request("POST", driver().session("/window"), { handle });
const labels = async () => (await host.invoke("plugin:window|get_all_windows")).value;
const visibleWindows = async () =>
  (await host.run("xdotool", ["search", "--onlyvisible", "--class", "pennova"])).stdout.trim().split("\n").filter(Boolean);

/** Switches the driver to the focused window and gives its X window and label. */
async function enterFocusedWindow() {
  const mainHandle = await driver().request("GET", driver().session("/window"));
  const other = await waitFor(async () => (await handles()).find((h) => h !== mainHandle) ?? null, { what: "the focused window's page" });
  await switchTo(other);
  const xid = await waitFor(
    async () => {
      for (const id of await visibleWindows()) {
        if (id === mainId) continue;
        const geometry = await host.run("xdotool", ["getwindowgeometry", id]);
        if (/Geometry: 470x520/.test(geometry.stdout)) return id;
      }
      return null;
    },
    { what: "the focused X window" },
  );
  const label = (await labels()).find((l) => l.startsWith("focused-"));
  return { mainHandle, xid, label };
}

async function stateOf(xid) {
  return (await host.run("xprop", ["-id", xid, "_NET_WM_STATE"])).stdout;
}

async function newNoteInMain(title, body) {
  await host.run("xdotool", ["windowfocus", "--sync", mainId]);
  await clickSelector(host, mainId, 'button[aria-label="Create note"]');
  await waitFor(() => host.execute("return document.activeElement?.matches(arguments[0]) ?? false", TITLE), {
    what: "the new note's title",
  });
  await type(title);
  await key("Return");
  await type(body);
  const [note] = await waitFor(
    async () => {
      const rows = await sql("select", "SELECT id, content FROM notes WHERE title = $1 AND deleted_at IS NULL", [title]);
      return rows.length === 1 && rows[0].content.includes(body) ? rows : null;
    },
    { what: `note ${title} saved` },
  );
  return note;
}

const focusedSessions = () => sql("select", "SELECT id, tabs_json FROM window_sessions WHERE kind = 'focused'");

async function shoot(name) {
  mkdirSync(shotDir, { recursive: true });
  writeFileSync(path.join(shotDir, `${name}.png`), await host.screenshot());
}

before(async () => {
  service = await startService();
  host = await startHost();
  await unlockKeyring(host);
  await pointHostAtService(host, service.origin);
  mainId = await showMain(host);
  const browser = await installBrowserStandIn(host.folders, { email: "focused@example.org", name: "Focused Windows" });
  await waitFor(
    () =>
      host.execute(
        `const button = [...document.querySelectorAll('[data-slot="sign-in-screen"] button')].find((e) => e.textContent === "Sign in");
         button?.setAttribute("data-e2e-sign-in", "true");
         return Boolean(button);`,
      ),
    { timeout: 20000, what: "the sign-in button" },
  );
  await clickSelector(host, mainId, '[data-e2e-sign-in="true"]');
  try {
    await waitFor(() => host.execute(`return Boolean(document.querySelector('[data-slot="main-app"]'))`), {
      timeout: 40000,
      what: "the workspace after sign-in",
    });
  } catch (error) {
    const page = await host.execute("return location.href + ' | ' + document.body.innerText.slice(0, 400)").catch(String);
    error.message += `\npage: ${page}\nbrowser: ${JSON.stringify(await browser.visits())}\n${host.output().slice(-2000)}`;
    throw error;
  }
  [{ active_organization_id: orgId }] = await waitFor(() => sql("select", "SELECT active_organization_id FROM auth_sessions"), {
    what: "the stored session",
  });
});

after(async () => {
  await host?.stop();
  await service?.stop();
});

test("a note opened in a focused window shows there, stays on top, and keeps its text when the last tab closes", async () => {
  const note = await newNoteInMain("Trip plan", "Pack the tent");
  await clickSelector(host, mainId, 'button[aria-label="Open note in focused window"]');
  const { mainHandle, xid, label } = await enterFocusedWindow();

  const [session] = await focusedSessions();
  assert.equal(label, `focused-${session.id}`);
  assert.deepEqual(JSON.parse(session.tabs_json), [note.id]);
  assert.equal(
    await host.execute("return location.pathname + location.search"),
    `/focused/${encodeURIComponent(session.id)}?orgId=${encodeURIComponent(orgId)}`,
  );
  await waitFor(
    () => host.execute("return document.querySelector(arguments[0])?.textContent.includes('Pack the tent') ?? false", CONTENT),
    {
      what: "the note in the focused window",
    },
  );
  const size = await host.execute("return [window.innerWidth, window.innerHeight]");
  assert.deepEqual(size, [470, 520]);

  // Always on top, by a real click on the window's button.
  assert.doesNotMatch(await stateOf(xid), /_NET_WM_STATE_ABOVE/);
  await host.run("xdotool", ["windowfocus", "--sync", xid]);
  await clickSelector(host, xid, '[data-slot="always-on-top"]');
  await waitFor(async () => /_NET_WM_STATE_ABOVE/.test(await stateOf(xid)), { what: "_NET_WM_STATE_ABOVE" }).catch(async (error) => {
    const button = await host.execute(
      "const b = document.querySelector('[data-slot=\"always-on-top\"]'); return b && { disabled: b.disabled, pressed: b.getAttribute('aria-pressed'), rect: JSON.stringify(b.getBoundingClientRect()), err: document.body.innerText.slice(0, 300) };",
    );
    error.message += `\n${JSON.stringify(button)} ${await stateOf(xid)} ${JSON.stringify(await host.run("xdotool", ["getwindowgeometry", xid]))}`;
    throw error;
  });
  assert.equal(await host.execute("return document.querySelector('[data-slot=\"always-on-top\"]').getAttribute('aria-pressed')"), "true");
  const [stored] = await sql("select", "SELECT always_on_top FROM window_sessions WHERE id = $1", [session.id]);
  assert.equal(Number(stored.always_on_top), 1);

  // Colours change at once for the pictures, without the buttons' transitions.
  await host.execute(
    "const s = document.createElement('style'); s.id = 'e2e-no-transitions'; s.textContent = '*, *::before, *::after { transition: none !important; }'; document.head.append(s);",
  );
  for (const theme of ["light", "dark"]) {
    await host.execute(
      "document.documentElement.classList.remove('light', 'dark'); document.documentElement.classList.add(arguments[0]);",
      theme,
    );
    await shoot(`focused-window-${theme}`);
  }
  await host.execute(
    "document.documentElement.classList.remove('dark'); document.documentElement.classList.add('light'); document.getElementById('e2e-no-transitions').remove();",
  );

  // Typed text, then the last tab closed at once (Ctrl+W): the window closes and the text is kept.
  await host.run("xdotool", ["windowfocus", "--sync", xid]);
  await clickSelector(host, xid, `${CONTENT} p`);
  await key("ctrl+End");
  await type(" and the stove");
  await key("ctrl+w");
  await switchTo(mainHandle);
  await waitFor(async () => !(await labels()).includes(label), { what: "the empty focused window to close" });
  const [saved] = await sql("select", "SELECT content FROM notes WHERE id = $1", [note.id]);
  assert.match(saved.content, /Pack the tent and the stove/);
  assert.deepEqual(await focusedSessions(), []);
  assert.ok((await sql("select", "SELECT id FROM window_sessions WHERE kind = 'main'")).length > 0, "the main window's session stays");
});
