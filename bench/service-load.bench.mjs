// The web service under load, on loopback only, bounded in time: the service
// runs in its own process (as deployed), autocannon drives it from this one.
//
//   npx tsx bench/service-load.bench.mjs
//
// 1. Responsiveness: /health and a small pull, each from one client, while one
//    30 MB attachment upload and 20 clients pushing 100 operations per request
//    run; prints p50/p99/max per probe (goal: p99 under 50 ms).
// 2. Throughput: requests/s and p50/p99 latency of push (100 operations per
//    request) and pull at 1, 20 and 100 concurrent clients.
//
// BENCH_SECONDS=5 sets the length of each measured step (default 5); BENCH_SERVICE_ROOT=DIR
// starts the service of another checkout; BENCH_SERVICE_NODE_ARGS="--cpu-prof" profiles it.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import autocannon from "autocannon";
import { me, signedIn } from "../service/test/harness.ts";

const SECONDS = Math.max(1, Number(process.env.BENCH_SECONDS ?? 5));
const HOST = "127.0.0.1";

async function startServiceProcess() {
  const dataDir = mkdtempSync(join(tmpdir(), "pennova-bench-service-"));
  // BENCH_SERVICE_NODE_ARGS: options for the service's node, e.g. "--cpu-prof --cpu-prof-dir=/tmp/prof".
  const nodeArgs = (process.env.BENCH_SERVICE_NODE_ARGS ?? "").split(" ").filter(Boolean);
  const child = spawn(
    process.execPath,
    [...nodeArgs, "--import", "tsx", "service/src/main.ts", "--listen", `${HOST}:0`, "--data", dataDir],
    {
      // BENCH_SERVICE_ROOT: another checkout whose service to start (to compare builds on the same machine).
      cwd: process.env.BENCH_SERVICE_ROOT ?? process.cwd(),
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the service did not start within 60 s")), 60_000);
    let seen = "";
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = /listening on (http:\/\/[^\s]+)/.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once("exit", (code) => reject(new Error(`the service exited with ${code}`)));
  });
  if (!new URL(origin).hostname.startsWith("127.")) throw new Error(`not a loopback address: ${origin}`);
  return {
    origin,
    stop: () => {
      child.kill("SIGTERM");
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// Uploads one 30 MB attachment after another until it is stopped.
const UPLOADER = `
const [origin, orgId, token] = process.argv.slice(1);
const body = Buffer.alloc(30 * 1024 * 1024, 3);
for (let i = 0; ; i += 1) {
  const response = await fetch(origin + "/api/native/attachments/content?orgId=" + orgId + "&attachmentId=bench-upload-" + i, {
    method: "PUT",
    headers: { authorization: "Bearer " + token, "content-type": "application/octet-stream" },
    body,
  });
  if (!response.ok) throw new Error("upload failed: " + response.status);
  console.log("uploaded");
}`;

let counter = 0;
function pushBody(orgId, deviceId, count) {
  const at = new Date().toISOString();
  const operations = [];
  for (let i = 0; i < count; i += 1) {
    counter += 1;
    const id = `bench-${deviceId}-${counter}`;
    operations.push({
      id: `op-${id}`,
      organizationId: orgId,
      entityType: "note",
      entityId: id,
      operationType: "create",
      payload: { id, title: `Note ${counter}`, content: `<p>${"words ".repeat(30)}</p>`, updated_at: at },
      createdAt: at,
      updatedAt: at,
    });
  }
  return JSON.stringify({ organizationId: orgId, deviceId, cursor: 0, operations });
}

function run(options) {
  return autocannon({ duration: SECONDS, ...options });
}

/** Latencies of one request after another for the step's duration. */
async function probe(url, init) {
  const latencies = [];
  let failed = 0;
  for (const end = performance.now() + SECONDS * 1000; performance.now() < end;) {
    const started = performance.now();
    const response = await fetch(url, init);
    await response.arrayBuffer();
    latencies.push(performance.now() - started);
    if (!response.ok) failed += 1;
  }
  latencies.sort((a, b) => a - b);
  const at = (q) => Math.round(latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))]);
  return {
    requestsPerSecond: Math.round(latencies.length / SECONDS),
    p50: at(0.5),
    p99: at(0.99),
    max: Math.round(latencies[latencies.length - 1]),
    requests: latencies.length,
    non2xx: failed,
    errors: 0,
  };
}

const summary = (result) => ({
  requestsPerSecond: Math.round(result.requests.average),
  p50: result.latency.p50,
  p99: result.latency.p99,
  max: result.latency.max,
  requests: result.requests.total,
  non2xx: result.non2xx,
  errors: result.errors + result.timeouts,
});

async function main() {
  const service = await startServiceProcess();
  try {
    const { origin } = service;
    const tokens = await signedIn(origin, { email: "bench@example.org", name: "Bench" });
    const orgId = (await me(origin, tokens.access_token)).body.activeOrganizationId;
    const auth = { authorization: `Bearer ${tokens.access_token}`, "content-type": "application/json" };
    const syncUrl = `${origin}/api/native/sync`;
    // A log to pull from: 2,000 changes of another device.
    for (let i = 0; i < 20; i += 1) {
      const response = await fetch(syncUrl, { method: "POST", headers: auth, body: pushBody(orgId, "seed", 100) });
      if (!response.ok) throw new Error(`seeding failed: ${response.status}`);
    }
    // The probing device belongs to another account, whose log holds 20 changes: its pull
    // answers the last 5 however much the pushers add to theirs.
    const probeTokens = await signedIn(origin, { email: "probe@example.org", name: "Probe" });
    const probeOrgId = (await me(origin, probeTokens.access_token)).body.activeOrganizationId;
    const probeAuth = { authorization: `Bearer ${probeTokens.access_token}`, "content-type": "application/json" };
    const seeded = await fetch(syncUrl, { method: "POST", headers: probeAuth, body: pushBody(probeOrgId, "probe-seed", 20) });
    if (!seeded.ok) throw new Error(`seeding failed: ${seeded.status}`);
    const latest = (await seeded.json()).nextCursor;
    const smallPull = JSON.stringify({
      organizationId: probeOrgId,
      deviceId: "probe",
      cursor: Math.max(0, latest - 5),
      attachmentTransfer: "separate",
    });
    const pageOfPull = JSON.stringify({ organizationId: orgId, deviceId: "puller", cursor: 0, attachmentTransfer: "separate" });
    const pushRequest = (device) => ({
      method: "POST",
      path: "/api/native/sync",
      headers: auth,
      setupRequest: (request) => ({ ...request, body: pushBody(orgId, device, 100) }),
    });

    // 1. Responsiveness under a large upload and 20 pushing clients.
    // The uploads come from a process of their own, so that sending them does not slow this one's probes.
    const uploader = spawn(process.execPath, ["--input-type=module", "-e", UPLOADER, origin, orgId, tokens.access_token], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let uploads = 0;
    uploader.stdout.on("data", (chunk) => (uploads += String(chunk).split("uploaded").length - 1));
    const pushers = run({ url: origin, connections: 20, requests: [pushRequest("pusher")] });
    // The probes ask one at a time (as a person's window would), with undici's fetch.
    const [health, pull] = await Promise.all([
      probe(`${origin}/health`, { method: "GET" }),
      probe(syncUrl, { method: "POST", headers: probeAuth, body: smallPull }),
    ]);
    const pushed = await pushers;
    uploader.kill("SIGTERM");
    console.log(
      `\nResponsiveness (${SECONDS} s, ${uploads} uploads of 30 MB completed, pushes at ${summary(pushed).requestsPerSecond} req/s):`,
    );
    console.table({ "/health": health, "small pull": pull, "push, 20 clients": summary(pushed) });

    // 2. Throughput at 1, 20 and 100 clients.
    const rows = {};
    for (const connections of [1, 20, 100]) {
      rows[`push x100 ops, ${connections} clients`] = summary(
        await run({ url: origin, connections, requests: [pushRequest(`c${connections}`)] }),
      );
      rows[`pull 200-change page, ${connections} clients`] = summary(
        await run({ url: syncUrl, connections, method: "POST", headers: auth, body: pageOfPull }),
      );
    }
    console.log(`\nThroughput (${SECONDS} s per row):`);
    console.table(rows);
    console.log(
      `\nMachine: ${cpus().length} cores (${cpus()[0]?.model ?? "unknown"}), load average ${loadavg()
        .map((l) => l.toFixed(1))
        .join(" ")}`,
    );
  } finally {
    service.stop();
  }
}

await main();
