// What the service keeps, behind one interface. SQLite (one file in the data
// folder) implements it today; a PostgreSQL implementation can take its place
// when a deployment outgrows one machine. Every method is one atomic step of
// the service's rules (a code is consumed, a refresh token rotated) so that an
// implementation can map it onto one transaction.
//
// Secrets are never stored: codes and tokens are kept as SHA-256 hashes.
// Times are milliseconds since the epoch.

import type { AttachmentContents, SyncRows } from "../sync/rules";
import type { SyncEngine } from "../sync/sync-engine";

export interface UserRecord {
  id: string;
  email: string;
  firstName: string | null;
  lastName: string | null;
  name: string | null;
  image: string | null;
  activeOrganizationId: string | null;
  createdAt: number;
}

export interface OrganizationRecord {
  id: string;
  name: string | null;
  slug: string | null;
  status: string | null;
  createdAt: number;
}

export interface MembershipRecord {
  userId: string;
  organizationId: string;
  role: string;
}

export interface MembershipWithOrganization {
  organization: OrganizationRecord;
  role: string;
}

export interface AuthCodeRecord {
  codeHash: string;
  clientId: string;
  redirectUri: string;
  codeChallenge: string;
  userId: string;
  scope: string | null;
  expiresAt: number;
  /** Set when the code was exchanged; a second exchange finds it set. */
  usedAt: number | null;
  /** The token family the exchange started, so a replayed code can end it. */
  familyId: string | null;
}

export interface TokenRecord {
  tokenHash: string;
  kind: "access" | "refresh";
  /** All tokens descending from one code exchange share a family. */
  familyId: string;
  userId: string;
  clientId: string;
  scope: string | null;
  expiresAt: number;
  createdAt: number;
  /** Refresh tokens: set when exchanged for a new pair (spent). */
  rotatedAt: number | null;
  revokedAt: number | null;
}

export type ConsumeCodeResult = { kind: "ok"; code: AuthCodeRecord } | { kind: "missing" } | { kind: "reused"; code: AuthCodeRecord };

export type RotateResult =
  | { kind: "ok"; old: TokenRecord }
  | { kind: "missing" }
  /** The token was already spent or revoked: its family is ended now. */
  | { kind: "reused"; old: TokenRecord };

/** An organisation's vault configuration: wrapped key material only, never a password or key. */
export interface VaultConfigRecord {
  organizationId: string;
  /** The configuration's fields as the app sent them (already checked). */
  config: Record<string, unknown>;
  createdAt: number;
  rotatedAt: number | null;
}

export interface ServiceStorage {
  /**
   * Runs one sync step (a push, a pull page, a reconcile) over the sync rows in
   * one transaction: all of its writes land together or none do.
   */
  syncTransaction<T>(step: (rows: SyncRows) => T): T;
  /** Reads sync rows in one read transaction, which never waits for the writer. */
  syncRead<T>(step: (rows: SyncRows) => T): T;
  /** Runs the sync requests and writes attachment bytes, off the event loop where it can. */
  readonly sync: SyncEngine;
  /**
   * Resolves once every sync transaction and attachment upload committed before
   * the call is on disk. Those commits do not wait for the disk themselves (that
   * would hold the event loop); whoever answers a client that its data is stored
   * awaits this first.
   */
  whenDurable(): Promise<void>;
  /** Attachment bytes, read a chunk at a time between other requests (written through `sync.uploads`). */
  readonly attachmentContents: AttachmentContents;

  // Accounts
  findUserByEmail(email: string): Promise<UserRecord | null>;
  findUserById(id: string): Promise<UserRecord | null>;
  /**
   * The user of this e-mail, created on first sign-in together with a personal
   * organisation the user owns (made the active one).
   */
  signInUser(input: { email: string; name: string | null; now: number }): Promise<{ user: UserRecord; created: boolean }>;
  putUser(user: UserRecord): Promise<void>;
  putOrganization(org: OrganizationRecord): Promise<void>;
  putMembership(membership: MembershipRecord): Promise<void>;
  membershipsOf(userId: string): Promise<MembershipWithOrganization[]>;

  // Authorisation codes
  saveAuthCode(code: AuthCodeRecord): Promise<void>;
  /** Marks the code used (once) and returns it; the caller checks the rest. */
  consumeAuthCode(codeHash: string, now: number): Promise<ConsumeCodeResult>;
  setAuthCodeFamily(codeHash: string, familyId: string): Promise<void>;

  // Tokens
  saveTokens(tokens: TokenRecord[]): Promise<void>;
  findToken(tokenHash: string): Promise<TokenRecord | null>;
  /**
   * Spends a refresh token and stores its successors in one step. A token
   * already spent or revoked ends its whole family (reuse detection).
   */
  rotateRefreshToken(oldHash: string, successors: TokenRecord[], now: number): Promise<RotateResult>;
  revokeFamily(familyId: string, now: number): Promise<void>;
  /** Test control: makes tokens expire or revokes them. */
  updateTokens(
    filter: { kind?: "access" | "refresh"; tokenHash?: string },
    change: { expiresAt?: number; revokedAt?: number },
  ): Promise<number>;

  // Vault configurations
  getVaultConfig(organizationId: string): Promise<VaultConfigRecord | null>;
  /** Stores the organisation's first configuration; an existing one is kept and answered. */
  createVaultConfig(record: VaultConfigRecord): Promise<{ created: boolean; record: VaultConfigRecord }>;

  /** Removes everything (test control). */
  reset(): Promise<void>;
  close(): Promise<void>;
}
