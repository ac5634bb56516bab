// What every resource module of the service is given.
import type { ServiceStorage, UserRecord } from "./storage/storage";

export interface RegisteredClient {
  id: string;
  /** Exact redirect URIs (RFC 8252 private-use scheme). */
  redirectUris: string[];
}

export interface IssuedSecrets {
  code?: string;
  accessToken?: string;
  refreshToken?: string;
}

export interface ServiceContext {
  storage: ServiceStorage;
  now: () => number;
  clients: RegisteredClient[];
  codeLifetimeMs: number;
  accessTokenLifetimeS: number;
  refreshTokenLifetimeS: number;
  /** The origin clients reach the service at, for addresses it hands out; absent: the request's own. */
  publicOrigin?: string;
  /** The largest attachment the service keeps, in bytes; absent: DEFAULT_MAX_ATTACHMENT_BYTES of the sync routes. */
  maxAttachmentBytes?: number;
}

/** The user behind a request's bearer access token (set by the auth module). */
export type AuthenticatedUser = UserRecord;

export interface SyncFaults {
  /** Operation id -> rejection code. */
  rejections: Map<string, string>;
  /** Every pull page claims more is waiting (without the cursor moving on). */
  endlessHasMore: boolean;
}
