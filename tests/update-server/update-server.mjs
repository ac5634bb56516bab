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

// The minisign signature file's text for `file`, released as `version` for
// `platform`: the trusted comment carries both, as the updater requires.
export function signFile(keyPair, file, { version, platform = "linux-x86_64" }) {
  const sig = `${file}.minisig`;
  const comment = `version:${version} platform:${platform}`;
  execFileSync("minisign", ["-S", "-s", keyPair.sec, "-t", comment, "-m", file, "-x", sig], { stdio: "ignore" });
  return readFileSync(sig, "utf8");
}

// Serves one release. `packageFile` and `signature` may be changed later
// through the returned `release` object; `hits` counts requests by path and
// `agents` lists the User-Agent of every manifest request. With `trickle`
// ({bytes, everyMs}) the package goes out a little at a time; `sent` counts
// the package bytes written and `aborted` the package downloads that the
// client gave up before the end.
export async function startUpdateServer({ version, packageFile, signature, notes = "", pubDate = null, delayMs = 0, trickle = null }) {
  const release = { version, packageFile, signature, notes, pubDate, delayMs, trickle };
  const hits = new Map();
  const agents = [];
  const stats = { sent: 0, aborted: 0 };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    hits.set(url.pathname, (hits.get(url.pathname) ?? 0) + 1);
    if (url.pathname === manifestPath) {
      agents.push(req.headers["user-agent"] ?? "");
      const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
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
        if (!release.trickle) {
          stats.sent += body.length;
          res.end(body);
          return;
        }
        let offset = 0;
        const timer = setInterval(() => {
          const piece = body.subarray(offset, offset + release.trickle.bytes);
          offset += piece.length;
          stats.sent += piece.length;
          if (offset >= body.length) {
            clearInterval(timer);
            res.end(piece);
          } else {
            res.write(piece);
          }
        }, release.trickle.everyMs);
        res.on("close", () => {
          if (offset < body.length) stats.aborted += 1;
          clearInterval(timer);
        });
      }, release.delayMs);
      return;
    }
    res.writeHead(404);
    res.end("not found");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(null)));
  const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
  return {
    origin: `http://127.0.0.1:${port}`,
    release,
    hits,
    agents,
    stats,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
