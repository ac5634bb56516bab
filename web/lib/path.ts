import { hostInvoke } from "./bridge";

// Folder codes understood by the path and file services.
export const BaseDirectory = {
  AppData: 14,
  Desktop: 18,
  Document: 6,
  Download: 7,
  Home: 21,
} as const;
export type BaseDirectoryCode = (typeof BaseDirectory)[keyof typeof BaseDirectory];

export function resolveDirectory(directory: BaseDirectoryCode, path?: string): Promise<string> {
  return hostInvoke<string>("plugin:path|resolve_directory", { directory, ...(path === undefined ? {} : { path }) });
}

export function appDataDir(): Promise<string> {
  return resolveDirectory(BaseDirectory.AppData);
}

export function join(...paths: string[]): Promise<string> {
  return hostInvoke<string>("plugin:path|join", { paths });
}
