// Client of the host's process service.
import { invoke } from "@/lib/bridge";

export async function relaunch(): Promise<void> {
  try {
    await invoke("plugin:process|restart");
  } catch (reason) {
    throw reason instanceof Error ? reason : new Error(String(reason));
  }
}
