// Test pages for the real host (the workspace, the editor): built once, injected into
// the application's page (its content policy admits no other origin).
import { readFileSync } from "node:fs";
import path from "node:path";
import { startHost, waitFor, windowPoint } from "./host.mjs";
import { ensureTestPages, testPageDir } from "./test-pages.mjs";

/** Builds a test page folder of tests/ (its vite.config.ts) into build/<folder> unless it is current. */
export function buildInjectedPage(folder) {
  ensureTestPages([folder]);
}

/**
 * Replaces the application's page content with a built test page: its style sheet,
 * an empty root element `rootId`, `query` in `window[queryGlobal]`, then its script.
 */
export async function injectPage(host, folder, { rootId, queryGlobal, query }) {
  const pageDir = testPageDir(folder);
  await host.execute(
    `window[arguments[0]] = arguments[1];
     document.body.replaceChildren();
     const style = document.createElement("style");
     style.textContent = arguments[2];
     document.head.append(style);
     const root = document.createElement("div");
     root.id = arguments[3];
     document.body.append(root);`,
    queryGlobal,
    query,
    readFileSync(path.join(pageDir, `${folder}.css`), "utf8"),
    rootId,
  );
  await host.execute(readFileSync(path.join(pageDir, `${folder}.js`), "utf8"));
}

export function buildWorkspacePage() {
  buildInjectedPage("workspace-page");
}

/** Replaces the application's page content with the workspace for `query`. */
export function injectWorkspace(host, query) {
  return injectPage(host, "workspace-page", { rootId: "ws-root", queryGlobal: "__WS_QUERY__", query });
}

export async function showMain(host, width = 1200, height = 780) {
  const shown = await host.invoke("plugin:window|show", { label: "main" });
  if (!shown.ok) throw new Error(`cannot show the main window: ${shown.error}`);
  const id = await host.mainWindowId();
  await host.run("xdotool", ["windowsize", "--sync", id, String(width), String(height)]);
  await host.run("xdotool", ["windowfocus", "--sync", id]);
  return id;
}

/** A real click (xdotool) in the middle of the element that `selector` finds in the page. */
export async function clickSelector(host, windowId, selector) {
  const { x, y } = await windowPoint(host, selector);
  await host.run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", "1"]);
}

/**
 * Starts the host (on `folders` when given: a restart on the same data), shows the workspace
 * of `org` in window "main" and, with `content`, stores a note titled `title` first (the
 * list shows it once the workspace is loaded again). Answers the host, the main window's X
 * id and the note's id.
 *
 * @param {{ org: string, title?: string, content?: string, folders?: Awaited<ReturnType<typeof import("./host.mjs").makeUserFolders>>, binary?: string, env?: Record<string, string> }} options
 */
export async function openWorkspaceWithNote({ org, title, content, folders, binary, env = {} }) {
  const host = await startHost({ folders, binary, env });
  const home = await host.driver.currentUrl();
  await host.driver.navigate(home);
  await injectWorkspace(host, `orgId=${org}`);
  const windowId = await showMain(host);
  let noteId = null;
  if (content !== undefined) {
    noteId = await host.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__wsPage.noteService.create({ organizationId: arguments[0], title: arguments[1], content: arguments[2] })
         .then((note) => done(note.id), (error) => done("error: " + error.message));`,
      org,
      title,
      content,
    );
    if (/^error/.test(String(noteId))) throw new Error(`cannot store the note: ${noteId}`);
    await host.driver.navigate(home);
    await waitFor(() => host.execute("return document.readyState === 'complete'"), { what: "the start page" });
    await injectWorkspace(host, `orgId=${org}`);
  }
  return { host, windowId, noteId };
}

/**
 * Shows the start page again and the workspace for `query` on it in `theme`, with the theme
 * kept as the device's stored choice (as picking it in Settings keeps it): the application's
 * own page, still running under the injected one, then applies the same theme as the
 * workspace rather than the one it last read. Answers when the page shows `theme`.
 */
export async function injectWorkspaceInTheme(host, home, query, theme) {
  if (!(await host.execute("return Boolean(window.__wsPage)"))) await injectWorkspace(host, `${query}&mount=0`);
  const stored = await host.executeAsync(
    `const [theme, done] = arguments;
     window.__wsPage.settingsService.patchLocal({ theme }).then(() => done("ok"), (error) => done(String(error)));`,
    theme,
  );
  if (stored !== "ok") throw new Error(`cannot store the theme ${theme}: ${stored}`);
  await host.driver.navigate(home);
  await waitFor(() => host.execute("return document.readyState === 'complete' && Boolean(window.__PENNOVA__)"), {
    what: "the start page",
  });
  await injectWorkspace(host, `${query}&theme=${theme}&storedTheme=1`);
  await waitFor(() => host.execute("return document.documentElement.classList.contains(arguments[0])", theme), {
    what: `the ${theme} theme`,
    shown: () => host.execute("return document.documentElement.className"),
  });
}
