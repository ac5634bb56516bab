// @vitest-environment node
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { defaultDataDir, parseArgs } from "../src/main";
import { me, signedIn, startService } from "./harness";

describe("command line", () => {
  it.each([
    [[], { host: "127.0.0.1", port: 8787, testControl: false }],
    [["--listen", "127.0.0.1:9000", "--test-control"], { host: "127.0.0.1", port: 9000, testControl: true }],
    [["--listen", "[::1]:9001"], { host: "::1", port: 9001 }],
    [["--listen", "localhost:0", "--data", "/tmp/x"], { host: "localhost", port: 0, dataDir: "/tmp/x" }],
  ])("%j", (argv, expected) => {
    expect(parseArgs(argv, { HOME: "/home/u" })).toMatchObject(expected);
  });

  it.each([
    [["--listen", "0.0.0.0:8787"], "only loopback addresses are allowed"],
    [["--listen", "192.168.1.2:80"], "only loopback addresses are allowed"],
    [["--listen", "127.0.0.1"], "expects HOST:PORT"],
    [["--listen", "127.0.0.1:70000"], "out of range"],
    [["--data"], "needs a value"],
    [["--verbose"], "unknown option"],
  ])("refuses %j", (argv, message) => {
    expect(() => parseArgs(argv, {})).toThrow(message);
  });

  it.each([
    [{ XDG_DATA_HOME: "/data", HOME: "/home/u" }, "/data/co.kavri.pennova-service"],
    [{ XDG_DATA_HOME: " ", HOME: "/home/u" }, "/home/u/.local/share/co.kavri.pennova-service"],
  ])("data folder for %j", (env, expected) => {
    expect(defaultDataDir(env)).toBe(expected);
  });
});

// Starts the service as its own process twice: slow on a busy machine.
describe("storage", { timeout: 30_000 }, () => {
  it("keeps accounts and tokens across a restart", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "pennova-service-restart-"));
    try {
      const first = await startService({ dataDir });
      const tokens = await signedIn(first.origin);
      await first.stop();
      const second = await startService({ dataDir });
      try {
        const profile = await me(second.origin, tokens.access_token);
        expect(profile.status).toBe(200);
        expect(profile.body).toMatchObject({ user: { email: "ann@example.org" } });
      } finally {
        await second.stop();
      }
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
    }
  }, 20_000);
});
