// The Pennova web service.
//
//   tsx service/src/main.ts [--listen 127.0.0.1:8787] [--data DIR] [--test-control] [--log]
//                           [--max-attachment-mb N]
//
// Data lives in DIR (default $XDG_DATA_HOME/co.kavri.pennova-service). The
// sign-in page asks for no password, so the service listens on loopback only.
import { homedir } from "node:os";
import { join } from "node:path";
import { buildService } from "./app";
import { SqliteStorage } from "./storage/sqlite-storage";

export interface CliOptions {
  host: string;
  port: number;
  dataDir: string;
  testControl: boolean;
  log: boolean;
  /** Largest attachment kept, in MiB; absent: the sync routes' default. */
  maxAttachmentMb?: number;
}

const LOOPBACK = new Set(["127.0.0.1", "localhost", "::1", "[::1]"]);

export function defaultDataDir(env: NodeJS.ProcessEnv = process.env): string {
  const base = env.XDG_DATA_HOME?.trim() || join(env.HOME?.trim() || homedir(), ".local", "share");
  return join(base, "co.kavri.pennova-service");
}

export function parseArgs(argv: string[], env: NodeJS.ProcessEnv = process.env): CliOptions {
  const options: CliOptions = { host: "127.0.0.1", port: 8787, dataDir: defaultDataDir(env), testControl: false, log: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    const value = () => {
      const next = argv[++i];
      if (next === undefined || next.startsWith("--")) throw new Error(`${arg} needs a value`);
      return next;
    };
    if (arg === "--listen") {
      const text = value();
      const match = /^(\[[^\]]+\]|[^:]+):(\d{1,5})$/.exec(text);
      if (!match) throw new Error(`--listen expects HOST:PORT, got "${text}"`);
      const port = Number(match[2]);
      if (port > 65535) throw new Error(`--listen: port ${port} is out of range`);
      if (!LOOPBACK.has(match[1]!)) throw new Error(`--listen: only loopback addresses are allowed, got "${match[1]}"`);
      options.host = match[1]!.replace(/^\[|\]$/g, "");
      options.port = port;
    } else if (arg === "--data") {
      options.dataDir = value();
    } else if (arg === "--test-control") {
      options.testControl = true;
    } else if (arg === "--log") {
      options.log = true;
    } else if (arg === "--max-attachment-mb") {
      const text = value();
      if (!/^\d{1,6}$/.test(text) || Number(text) < 1) throw new Error(`--max-attachment-mb expects a whole number of MiB, got "${text}"`);
      options.maxAttachmentMb = Number(text);
    } else {
      throw new Error(`unknown option "${arg}"`);
    }
  }
  return options;
}

async function main(): Promise<void> {
  let options: CliOptions;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`pennova-service: ${(error as Error).message}\n`);
    process.exit(2);
  }
  const storage = new SqliteStorage(join(options.dataDir, "service.db"));
  const { app, ctx } = await buildService({
    storage,
    testControl: options.testControl,
    logRequests: options.log,
    // Port 0 asks for any free port: then the bound one is the address.
    listen: options.port === 0 ? undefined : { host: options.host, port: options.port },
  });
  if (options.maxAttachmentMb !== undefined) ctx.maxAttachmentBytes = options.maxAttachmentMb * 1024 * 1024;
  const stop = async () => {
    await app.close();
    await storage.close();
    process.exit(0);
  };
  process.once("SIGTERM", stop);
  process.once("SIGINT", stop);
  let address: string;
  try {
    address = await app.listen({ host: options.host, port: options.port });
  } catch (error) {
    process.stderr.write(`pennova-service: cannot listen on ${options.host}:${options.port}: ${(error as Error).message}\n`);
    await storage.close();
    process.exit(1);
  }
  process.stdout.write(`pennova-service listening on ${address}${options.testControl ? " (test control on)" : ""}\n`);
}

if (process.argv[1] && /main\.[cm]?[jt]s$/.test(process.argv[1])) void main();
