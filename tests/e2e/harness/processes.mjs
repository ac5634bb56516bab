// The host program among a session's processes (dbus-run-session, Xvfb,
// WebKitWebDriver, the host and its web processes).
import { readFile } from "node:fs/promises";

async function children(pid) {
  try {
    const text = await readFile(`/proc/${pid}/task/${pid}/children`, "utf8");
    return text.split(" ").filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

// The process id of the program named `name` below `rootPid`.
export async function findProcess(rootPid, name = "pennova") {
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    try {
      if ((await readFile(`/proc/${pid}/comm`, "utf8")).trim() === name) return pid;
    } catch {
      // gone
    }
    queue.push(...(await children(pid)));
  }
  throw new Error(`no ${name} process below ${rootPid}`);
}

// Resident memory of a process in MB.
export async function residentMb(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}
