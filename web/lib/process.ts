import { hostInvoke } from "./bridge";

export function relaunch(): Promise<void> {
  return hostInvoke<void>("plugin:process|restart");
}
