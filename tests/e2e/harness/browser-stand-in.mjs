// A stand-in for the system browser in sign-in tests. Installed as the
// user's handler of http and https links (as a desktop would pick a browser),
// it is what the program's opener starts for the authorize address: it loads
// the sign-in page, fills in the form as a user would (e-mail and name from
// its settings), submits it, and hands the pennova: address the service
// redirects to to a second instance of the program, which passes it on to the
// running one. Every step is logged as a JSON line for the test to read.
//
//   const browser = await installBrowserStandIn(host.folders, { email, name });
//   ... press "Sign in" ...
//   await browser.visits();   // [{url, status, callback, handedOver}, ...]
//   await browser.firstVisit(); // the first of them, once it is written
//
// `handOver: "xdg-open"` hands the pennova: address to `xdg-open` instead, as
// a browser on a desktop does: the user's registered handler of the scheme
// (scripts/install-desktop-entry.sh) then starts the program.
import { spawn } from "node:child_process";
import { appendFileSync, readFileSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { hostBinary, waitFor } from "./host.mjs";

const self = fileURLToPath(import.meta.url);

export async function installBrowserStandIn(
  folders,
  { email = "e2e@example.org", name = "E2E User", program = hostBinary, submit = true, handOver = "program" } = {},
) {
  const log = path.join(folders.root, "browser-visits.jsonl");
  const config = path.join(folders.root, "browser-stand-in.json");
  await writeFile(config, JSON.stringify({ email, name, program, submit, log, handOver }));
  const launcher = path.join(folders.root, "browser-stand-in.sh");
  await writeFile(launcher, `#!/bin/sh\nexec '${process.execPath}' '${self}' '${config}' "$1"\n`, { mode: 0o755 });
  const apps = path.join(folders.data, "applications");
  await mkdir(apps, { recursive: true });
  await writeFile(
    path.join(apps, "browser-stand-in.desktop"),
    `[Desktop Entry]\nType=Application\nName=Browser stand-in\nExec=${launcher} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  await writeFile(
    path.join(folders.config, "mimeapps.list"),
    `[Default Applications]\nx-scheme-handler/http=browser-stand-in.desktop\nx-scheme-handler/https=browser-stand-in.desktop\n`,
  );
  const visits = async () => {
    try {
      return (await readFile(log, "utf8"))
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line));
    } catch {
      return [];
    }
  };
  return {
    visits,
    // The stand-in writes its line once the second instance has exited, which
    // may be after the page heard the link: this waits for it.
    async firstVisit() {
      const [visit] = await waitFor(
        async () => {
          const all = await visits();
          return all.length > 0 ? all : null;
        },
        { what: "the stand-in's visit" },
      );
      return visit;
    },
  };
}

// What xdg-open reads to pick a desktop's own opener: without any of them it
// takes its generic path (the handler's desktop entry, run by itself).
export const DESKTOP_VARIABLES = [
  "XDG_CURRENT_DESKTOP",
  "XDG_SESSION_DESKTOP",
  "DESKTOP_SESSION",
  "KDE_FULL_SESSION",
  "KDE_SESSION_VERSION",
  "GNOME_DESKTOP_SESSION_ID",
  "MATE_DESKTOP_SESSION_ID",
  "BROWSER",
];

export function withoutDesktop(env) {
  const rest = { ...env };
  for (const name of DESKTOP_VARIABLES) delete rest[name];
  return rest;
}

const ENTITIES = { amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'" };
const unescape = (text) => text.replace(/&(amp|lt|gt|quot|#39);/g, (_, name) => ENTITIES[name]);
const attribute = (tag, name) => {
  const match = new RegExp(`\\s${name}="([^"]*)"`).exec(tag);
  return match ? unescape(match[1]) : undefined;
};

/** The first form of a page: its action and the values its inputs carry. */
export function readForm(html, pageUrl) {
  const form = /<form\b[^>]*>([\s\S]*?)<\/form>/i.exec(html);
  if (!form) throw new Error("the page has no form");
  const action = new URL(attribute(form[0].slice(0, form[0].indexOf(">") + 1), "action") ?? pageUrl, pageUrl);
  const fields = new Map();
  for (const [tag] of form[1].matchAll(/<input\b[^>]*>/gi)) {
    const name = attribute(tag, "name");
    if (name !== undefined) fields.set(name, attribute(tag, "value") ?? "");
  }
  return { action, fields };
}

async function visit(configFile, url) {
  const config = JSON.parse(readFileSync(configFile, "utf8"));
  const entry = { url, at: new Date().toISOString() };
  const write = () => appendFileSync(config.log, `${JSON.stringify(entry)}\n`);
  try {
    const target = new URL(url);
    if (!["127.0.0.1", "localhost", "[::1]"].includes(target.hostname)) throw new Error(`refusing to load ${target.origin}: not loopback`);
    const page = await fetch(url, { redirect: "manual" });
    entry.status = page.status;
    const html = await page.text();
    if (page.status !== 200 || !config.submit) return write();
    const { action, fields } = readForm(html, url);
    fields.set("email", config.email);
    fields.set("name", config.name);
    const answer = await fetch(action, {
      method: "POST",
      body: new URLSearchParams([...fields]),
      headers: { origin: action.origin },
      redirect: "manual",
    });
    entry.submitStatus = answer.status;
    const location = answer.headers.get("location");
    if (!location || !location.startsWith("pennova:")) return write();
    entry.callback = location;
    // As a desktop browser does: hand the pennova: link to its handler.
    const [opener, ...openerArgs] = config.handOver === "xdg-open" ? ["xdg-open", location] : [config.program, location];
    const code = await new Promise((resolve) => {
      const child = spawn(opener, openerArgs, { stdio: "ignore", env: withoutDesktop(process.env) });
      child.on("error", () => resolve(null));
      child.on("exit", (status) => resolve(status));
    });
    entry.handedOver = code === 0;
    write();
  } catch (error) {
    entry.error = String(error?.message ?? error);
    write();
  }
}

if (process.argv[1] === self) {
  const [configFile, url] = process.argv.slice(2);
  await visit(configFile, url);
}

/**
 * Keeps a trail in the page of what a sign-in does (screen phases, removed
 * storage keys with their callers, requests), for describeSignIn to report.
 */
export function watchSignIn(host) {
  return host.execute(`
    const trail = (window.__signInTrail = []);
    const note = (entry) => trail.push({ at: Math.round(performance.now()), ...entry });
    const removeItem = Storage.prototype.removeItem;
    Storage.prototype.removeItem = function (key) {
      note({ removed: key, stack: String(new Error().stack).split("\\n").slice(1, 6).join(" | ") });
      return removeItem.call(this, key);
    };
    const fetchBefore = window.fetch;
    window.fetch = function (input, init) {
      note({ fetch: String(input instanceof Request ? input.url : input) });
      return fetchBefore.call(this, input, init);
    };
    let last = null;
    new MutationObserver(() => {
      const phase = document.querySelector('[data-slot="sign-in-screen"]')?.dataset.phase ?? null;
      if (phase !== last) note({ phase: (last = phase) });
    }).observe(document.body, { subtree: true, childList: true, attributes: true });`);
}

/**
 * What a test reports when a browser sign-in never reached the workspace: the
 * screen's phase, the attempt the page keeps, the address the host holds and
 * what the stand-in browser did.
 */
export async function describeSignIn(host, browser) {
  const page = await host
    .execute(
      `return {
         href: location.href,
         phase: document.querySelector('[data-slot="sign-in-screen"]')?.dataset.phase ?? null,
         text: document.body.innerText.slice(0, 200),
         attempt: localStorage.getItem("pennova.oauth.pkce"),
         screens: document.querySelectorAll('[data-slot="sign-in-screen"]').length,
         navigation: performance.getEntriesByType("navigation")[0]?.type ?? null,
         loadedForMs: Math.round(performance.now()),
         trail: window.__signInTrail ?? null,
       };`,
    )
    .catch((error) => String(error));
  const held = await host.invoke("plugin:deep-link|get_current").catch((error) => String(error));
  return `page: ${JSON.stringify(page)}\nhost holds: ${JSON.stringify(held)}\nbrowser: ${JSON.stringify(await browser.visits())}`;
}
