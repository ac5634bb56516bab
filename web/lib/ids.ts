// New record ids: a random UUID from the web view's cryptography, or where none is
// offered the kind word, the time in milliseconds and six random base-36 characters.

export type IdKind = "note" | "attachment" | "folder" | "window" | "sync-op" | "device" | "upload";

export function newId(kind: IdKind): string {
  const cryptoApi = typeof globalThis.crypto === "object" ? globalThis.crypto : undefined;
  if (cryptoApi && typeof cryptoApi.randomUUID === "function") return cryptoApi.randomUUID();
  return `${kind}-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
}
