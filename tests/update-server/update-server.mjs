// A local update server for the end-to-end tests: a throw-away minisign key
// pair, packages (tar.gz of an executable) signed with Debian's minisign, and
// an HTTP server on 127.0.0.1 serving /updates/linux/latest.json and the
// packages.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";

export const manifestPath = "/updates/linux/latest.json";

// A key pair without a password. `setting` is the form the build takes:
// the public key file in base64 (152 characters).
export function makeKeyPair(dir) {
  mkdirSync(dir, { recursive: true });
  const pub = path.join(dir, "update.pub");
  const sec = path.join(dir, "update.key");
  execFileSync("minisign", ["-G", "-W", "-f", "-p", pub, "-s", sec], { stdio: "ignore" });
  return { pub, sec, setting: readFileSync(pub).toString("base64") };
}

// A package holding `executable` as "pennova" at the archive's root.
export function buildPackage(executable, outFile) {
  const staging = mkdtempSync(path.join(tmpdir(), "pennova-package-"));
  try {
    copyFileSync(executable, path.join(staging, "pennova"));
    execFileSync("tar", ["-czf", outFile, "-C", staging, "pennova"]);
  } finally {
    rmSync(staging, { recursive: true, force: true });
  }
  return outFile;
}

// The minisign signature file's text for `file`.
export function signFile(keyPair, file) {
  const sig = `${file}.minisig`;
  execFileSync("minisign", ["-S", "-s", keyPair.sec, "-t", "pennova update", "-m", file, "-x", sig], { stdio: "ignore" });
  return readFileSync(sig, "utf8");
}

// Serves one release. `packageFile` and `signature` may be changed later
// through the returned `release` object; `hits` counts requests by path and
// `agents` lists the User-Agent of every manifest request.
export async function startUpdateServer({ version, packageFile, signature, notes = "", pubDate = null, delayMs = 0 }) {
  const release = { version, packageFile, signature, notes, pubDate, delayMs };
  const hits = new Map();
  const agents = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    hits.set(url.pathname, (hits.get(url.pathname) ?? 0) + 1);
    if (url.pathname === manifestPath) {
      agents.push(req.headers["user-agent"] ?? "");
      const { port } = server.address();
      const manifest = {
        version: release.version,
        notes: release.notes,
        pub_date: release.pubDate,
        platforms: {
          "linux-x86_64": {
            url: `http://127.0.0.1:${port}/packages/pennova-${release.version}.tar.gz`,
            signature: Buffer.from(release.signature).toString("base64"),
          },
        },
      };
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(manifest));
      return;
    }
    if (url.pathname === `/packages/pennova-${release.version}.tar.gz`) {
      const body = readFileSync(release.packageFile);
      setTimeout(() => {
        res.writeHead(200, { "content-type": "application/gzip", "content-length": body.length });
        res.end(body);
      }, release.delayMs);
      return;
    }
    res.writeHead(404);
    res.end("not found");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    release,
    hits,
    agents,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
