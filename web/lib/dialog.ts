import { hostInvoke } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

// Answers the chosen folder (or folders), or null when the user cancels.
export function openDialog(options: {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  recursive?: boolean;
}): Promise<string | string[] | null> {
  return hostInvoke<string | string[] | null>("plugin:dialog|open", { options });
}

export function saveDialog(options: { title?: string; defaultPath?: string; filters?: DialogFilter[] }): Promise<string | null> {
  return hostInvoke<string | null>("plugin:dialog|save", { options });
}
