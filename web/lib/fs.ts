import { hostInvoke } from "./bridge";
import type { BaseDirectoryCode } from "./path";

export interface FsOptions {
  baseDir?: BaseDirectoryCode;
}

export function mkdir(path: string, options: FsOptions & { recursive?: boolean } = {}): Promise<void> {
  return hostInvoke<void>("plugin:fs|mkdir", { path, options });
}

// Bytes travel as the call's body; the path and options as arguments.
export function writeFile(path: string, data: Uint8Array, options: FsOptions = {}): Promise<void> {
  return hostInvoke<void>("plugin:fs|write_file", { path, options }, { body: data });
}

export function writeTextFile(path: string, text: string, options: FsOptions = {}): Promise<void> {
  return hostInvoke<void>("plugin:fs|write_text_file", { path, options }, { body: new TextEncoder().encode(text) });
}

export function copyFile(
  fromPath: string,
  toPath: string,
  options: { fromPathBaseDir?: BaseDirectoryCode; toPathBaseDir?: BaseDirectoryCode } = {},
): Promise<void> {
  return hostInvoke<void>("plugin:fs|copy_file", { fromPath, toPath, options });
}

export async function readFile(path: string, options: FsOptions = {}): Promise<Uint8Array> {
  const result = await hostInvoke<ArrayBuffer | number[]>("plugin:fs|read_file", { path, options });
  return result instanceof ArrayBuffer ? new Uint8Array(result) : Uint8Array.from(result);
}

export function remove(path: string, options: FsOptions & { recursive?: boolean } = {}): Promise<void> {
  return hostInvoke<void>("plugin:fs|remove", { path, options });
}
