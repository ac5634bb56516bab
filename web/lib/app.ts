import { hostInvoke } from "./bridge";

export interface AppMetadata {
  version: string;
  buildNumber: string | null;
}

export function getAppMetadata(): Promise<AppMetadata> {
  return hostInvoke<AppMetadata>("get_app_metadata");
}
