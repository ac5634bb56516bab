// One window's surroundings for the sign-in tests: the real schema in SQLite, a
// fake desktop host with the key ring's commands, and the service stand-in
// answering fetch.
import { vi } from "vitest";
import { installFakeHost, removeFakeHost, type FakeHost } from "@/lib/testing/fake-host";
import type { SqlDatabase } from "@/lib/sql";
import { useSqliteHost, type SqliteHost } from "@/store/testing/sqlite-host";
import { clearAccessToken, setAccessToken } from "../access-token";
import { resetBackendBreaker } from "../backend";
import { clearPkceAttempt } from "../pkce";
import { saveAuthSession, type AuthSession } from "../session";
import { createServiceDouble, installKeyRing, TEST_MEMBERSHIPS, TEST_USER, type KeyRingDouble, type ServiceDouble } from "./service-double";

export interface AuthWorld {
  host: FakeHost;
  ring: KeyRingDouble;
  service: ServiceDouble;
  db: SqliteHost & { db: SqlDatabase };
  sessionRows(): Record<string, unknown>[];
  close(): void;
}

export function useAuthWorld(): Promise<AuthWorld> {
  return useSqliteHost().then((db) => {
    const host = installFakeHost({ label: "main" });
    const ring = installKeyRing(host);
    const service = createServiceDouble();
    vi.stubGlobal("fetch", vi.fn(service.fetch));
    resetBackendBreaker();
    clearAccessToken();
    clearPkceAttempt();
    window.localStorage.clear();
    return {
      host,
      ring,
      service,
      db,
      sessionRows: () => db.rows("SELECT * FROM auth_sessions"),
      close: () => {
        vi.unstubAllGlobals();
        removeFakeHost();
        clearAccessToken();
        db.close();
      },
    };
  });
}

/** A signed-in state as a completed sign-in leaves it: row, key-ring token, and an access token with `secondsLeft`. */
export async function signIn(world: AuthWorld, secondsLeft: number | null = 3600): Promise<AuthSession> {
  world.ring.token = world.service.issueRefreshToken();
  const expiresAt = new Date(Date.now() + (secondsLeft ?? 0) * 1000).toISOString();
  if (secondsLeft !== null) setAccessToken({ accessToken: world.service.issueAccessToken(), tokenType: "Bearer", expiresAt });
  return saveAuthSession({
    expiresAt,
    scope: "notes",
    activeOrganizationId: "org-1",
    memberships: TEST_MEMBERSHIPS,
    user: TEST_USER,
  });
}
