// Client of the host's process service.
import { hostCall } from "./bridge";

export async function relaunch(): Promise<void> {
  await hostCall("plugin:process|restart");
}
