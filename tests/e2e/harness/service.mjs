// The real web service for end-to-end tests: started on a free loopback port
// with its test control on and a data folder of its own, and a host's page
// pointed at it.
//
//   const service = await startService();
//   await pointHostAtService(host, service.origin);
//   await service.control("POST", "/__test/faults", { faults: [...] });
//   await service.stop();
import { spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

import { freePort, killGroup, repoRoot, waitFor } from "./host.mjs";

export const SERVICE_ORIGIN_OVERRIDE_KEY = "pennova.test.serviceOrigin";

/** @param {{ dataDir?: string }} [options] */
export async function startService({ dataDir } = {}) {
  const ownData = !dataDir;
  dataDir ??= await mkdtemp(path.join(tmpdir(), "pennova-e2e-service-"));
  const port = await freePort();
  const proc = spawn(
    process.execPath,
    ["--import", "tsx", "service/src/main.ts", "--listen", `127.0.0.1:${port}`, "--data", dataDir, "--test-control"],
    {
      cwd: repoRoot,
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  let output = "";
  proc.stdout.on("data", (d) => (output += d));
  proc.stderr.on("data", (d) => (output += d));
  const origin = `http://127.0.0.1:${port}`;
  try {
    await waitFor(
      () => {
        if (proc.exitCode !== null) throw new Error(`the service ended: ${output}`);
        return output.includes("listening on");
      },
      { timeout: 20000, what: "the web service" },
    );
  } catch (error) {
    await killGroup(proc);
    throw error;
  }
  return {
    origin,
    dataDir,
    output: () => output,
    // A call of the test control (or any endpoint): the answer's status and JSON body.
    async control(method, pathname, body) {
      const response = await fetch(`${origin}${pathname}`, {
        method,
        headers: body === undefined ? {} : { "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      return { status: response.status, body: text ? JSON.parse(text) : null };
    },
    async stop() {
      await killGroup(proc);
      if (ownData) await rm(dataDir, { recursive: true, force: true });
    },
  };
}

// Points the host's interface at the service (a run or test build allows a
// loopback origin) and reloads window "main" so that it is read afresh.
export async function pointHostAtService(host, origin) {
  // The old page stays complete for a moment after reload() is asked for: a
  // mark left on it tells the reloaded page apart.
  await host.execute(
    `window.__pennovaBeforeReload = true; localStorage.setItem(arguments[0], arguments[1]); location.reload();`,
    SERVICE_ORIGIN_OVERRIDE_KEY,
    origin,
  );
  await waitFor(
    () =>
      host.execute(
        "return !window.__pennovaBeforeReload && document.readyState === 'complete' && Boolean(window.__PENNOVA__) && localStorage.getItem(arguments[0])",
        SERVICE_ORIGIN_OVERRIDE_KEY,
      ),
    { timeout: 20000, what: "the reloaded page" },
  );
}

// An authorize address as the app builds it, with a fresh PKCE pair and state.
export function authorizeRequest(origin, { state = randomBytes(32).toString("base64url") } = {}) {
  const verifier = randomBytes(32).toString("base64url");
  const challenge = createHash("sha256").update(verifier).digest("base64url");
  const url = new URL("/auth/oauth/authorize", origin);
  for (const [key, value] of Object.entries({
    client_id: "app_linux",
    redirect_uri: "pennova://oauth/callback",
    response_type: "code",
    code_challenge: challenge,
    code_challenge_method: "S256",
    state,
    device_name: "Pennova Linux",
    platform: "linux",
  }))
    url.searchParams.set(key, value);
  return { url: url.href, verifier, challenge, state };
}
