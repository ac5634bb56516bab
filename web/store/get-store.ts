// One store per organisation and window, of the kind the window runs in.
import { isDesktopShell } from "@/lib/bridge";
import { createBrowserLocalStateStore } from "./memory-store";
import type { NoteStore, StoreKind } from "./note-store";
import { createNativeLocalSqliteStore } from "./sql-store";
import { resolveOrganizationId } from "./time";

let windowKind: StoreKind | null = null;
const stores = new Map<string, Promise<NoteStore>>();

/** The window's store kind, decided on first use. */
export function getStoreKind(): StoreKind {
  windowKind ??= isDesktopShell() ? "native-local-sqlite" : "browser-local-state";
  return windowKind;
}

export function getStore(input: { organizationId?: string | null } = {}): Promise<NoteStore> {
  const organizationId = resolveOrganizationId(input.organizationId);
  const kind = getStoreKind();
  const key = `${kind}::${organizationId}`;
  let store = stores.get(key);
  if (!store) {
    store = (async () =>
      kind === "native-local-sqlite" ? createNativeLocalSqliteStore(organizationId) : createBrowserLocalStateStore(organizationId))();
    stores.set(key, store);
  }
  return store;
}

/** Forgets the window's stores and kind (tests, or after the window's connection changed). */
export function resetStores(kind: StoreKind | null = null): void {
  stores.clear();
  windowKind = kind;
}
