// SQLite storage: one database file in the service's data folder, schema
// versions applied in order on open (PRAGMA user_version), WAL journal.
import { randomUUID } from "node:crypto";
import { mkdirSync } from "node:fs";
import { open } from "node:fs/promises";
import { dirname } from "node:path";
import Database from "better-sqlite3";
import { inProcessSyncEngine, WorkerSyncEngine, type SyncEngine } from "../sync/sync-engine";
import { startCheckpointer, type Checkpointer } from "./checkpointer";
import type {
  AuthCodeRecord,
  ConsumeCodeResult,
  MembershipRecord,
  MembershipWithOrganization,
  OrganizationRecord,
  RotateResult,
  ServiceStorage,
  TokenRecord,
  UserRecord,
  VaultConfigRecord,
} from "./storage";
import type { AttachmentContents, SyncRows } from "../sync/rules";
import {
  ATTACHMENT_CHUNKS_SCHEMA,
  dropUnfinishedUploads,
  SYNC_SCHEMA,
  SYNC_TABLES,
  sqliteAttachmentContents,
  sqliteSyncRows,
  withoutCommitSync,
} from "./sqlite-sync-rows";

/** Schema steps; step i brings the database to user_version i + 1. Later resources append theirs. */
const MIGRATIONS: string[] = [
  `CREATE TABLE users (
     id TEXT PRIMARY KEY,
     email TEXT NOT NULL UNIQUE COLLATE NOCASE,
     first_name TEXT, last_name TEXT, name TEXT, image TEXT,
     active_organization_id TEXT,
     created_at INTEGER NOT NULL
   );
   CREATE TABLE organizations (
     id TEXT PRIMARY KEY,
     name TEXT, slug TEXT UNIQUE, status TEXT,
     created_at INTEGER NOT NULL
   );
   CREATE TABLE memberships (
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
     role TEXT NOT NULL,
     created_at INTEGER NOT NULL,
     PRIMARY KEY (user_id, organization_id)
   );
   CREATE TABLE oauth_codes (
     code_hash TEXT PRIMARY KEY,
     client_id TEXT NOT NULL,
     redirect_uri TEXT NOT NULL,
     code_challenge TEXT NOT NULL,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     scope TEXT,
     expires_at INTEGER NOT NULL,
     used_at INTEGER,
     family_id TEXT
   );
   CREATE TABLE oauth_tokens (
     token_hash TEXT PRIMARY KEY,
     kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh')),
     family_id TEXT NOT NULL,
     user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
     client_id TEXT NOT NULL,
     scope TEXT,
     expires_at INTEGER NOT NULL,
     created_at INTEGER NOT NULL,
     rotated_at INTEGER,
     revoked_at INTEGER
   );
   CREATE INDEX oauth_tokens_family ON oauth_tokens(family_id);`,
  `CREATE TABLE vault_configs (
     organization_id TEXT PRIMARY KEY REFERENCES organizations(id) ON DELETE CASCADE,
     config TEXT NOT NULL,
     created_at INTEGER NOT NULL,
     rotated_at INTEGER
   );`,
  SYNC_SCHEMA,
  ATTACHMENT_CHUNKS_SCHEMA,
];

interface UserRow {
  id: string;
  email: string;
  first_name: string | null;
  last_name: string | null;
  name: string | null;
  image: string | null;
  active_organization_id: string | null;
  created_at: number;
}
interface OrgRow {
  id: string;
  name: string | null;
  slug: string | null;
  status: string | null;
  created_at: number;
}
interface CodeRow {
  code_hash: string;
  client_id: string;
  redirect_uri: string;
  code_challenge: string;
  user_id: string;
  scope: string | null;
  expires_at: number;
  used_at: number | null;
  family_id: string | null;
}
interface TokenRow {
  token_hash: string;
  kind: "access" | "refresh";
  family_id: string;
  user_id: string;
  client_id: string;
  scope: string | null;
  expires_at: number;
  created_at: number;
  rotated_at: number | null;
  revoked_at: number | null;
}

const toUser = (r: UserRow): UserRecord => ({
  id: r.id,
  email: r.email,
  firstName: r.first_name,
  lastName: r.last_name,
  name: r.name,
  image: r.image,
  activeOrganizationId: r.active_organization_id,
  createdAt: r.created_at,
});
const toOrg = (r: OrgRow): OrganizationRecord => ({ id: r.id, name: r.name, slug: r.slug, status: r.status, createdAt: r.created_at });
const toCode = (r: CodeRow): AuthCodeRecord => ({
  codeHash: r.code_hash,
  clientId: r.client_id,
  redirectUri: r.redirect_uri,
  codeChallenge: r.code_challenge,
  userId: r.user_id,
  scope: r.scope,
  expiresAt: r.expires_at,
  usedAt: r.used_at,
  familyId: r.family_id,
});
const toToken = (r: TokenRow): TokenRecord => ({
  tokenHash: r.token_hash,
  kind: r.kind,
  familyId: r.family_id,
  userId: r.user_id,
  clientId: r.client_id,
  scope: r.scope,
  expiresAt: r.expires_at,
  createdAt: r.created_at,
  rotatedAt: r.rotated_at,
  revokedAt: r.revoked_at,
});

/** A URL-safe slug of a name, made unique by the caller. */
function slugify(text: string): string {
  const slug = text
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 40);
  return slug || "personal";
}

export interface SqliteStorageOptions {
  /**
   * Run the sync work on a worker thread with its own connection (the default
   * for a database file; an in-memory database always runs it in the process).
   */
  syncWorker?: boolean;
}

export class SqliteStorage implements ServiceStorage {
  private readonly db: Database.Database;
  readonly sync: SyncEngine;
  private syncRows: SyncRows | null = null;
  readonly attachmentContents: AttachmentContents;
  private readonly walFile: string | null;
  /** The WAL sync in progress, and the one queued to start after it. */
  private syncing: Promise<void> | null = null;
  private nextSync: Promise<void> | null = null;
  private readonly checkpointer: Checkpointer | null = null;

  constructor(file: string, options: SqliteStorageOptions = {}) {
    this.walFile = file === ":memory:" ? null : `${file}-wal`;
    if (file !== ":memory:") mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
    this.db = new Database(file);
    this.db.pragma("journal_mode = WAL");
    this.db.pragma("foreign_keys = ON");
    this.db.pragma("busy_timeout = 5000");
    this.migrate();
    dropUnfinishedUploads(this.db);
    this.attachmentContents = sqliteAttachmentContents(this.db);
    if (file !== ":memory:") {
      // Checkpoints run on a worker (see checkpointer.ts), never inside a commit here.
      this.db.pragma("wal_autocheckpoint = 0");
      this.checkpointer = startCheckpointer(file, (message) => process.stderr.write(`pennova-service: checkpoint failed: ${message}\n`));
    }
    this.sync =
      file !== ":memory:" && options.syncWorker !== false
        ? new WorkerSyncEngine(file, (message) => process.stderr.write(`pennova-service: sync worker failed: ${message}\n`))
        : inProcessSyncEngine(this);
  }

  /** Prepared once per statement text: requests look tokens and memberships up on every call. */
  private readonly statements = new Map<string, Database.Statement>();
  private statement(sql: string): Database.Statement {
    let statement = this.statements.get(sql);
    if (!statement) {
      statement = this.db.prepare(sql);
      this.statements.set(sql, statement);
    }
    return statement;
  }

  private migrate(): void {
    const current = this.db.pragma("user_version", { simple: true }) as number;
    for (let version = current; version < MIGRATIONS.length; version++) {
      this.db.transaction(() => {
        this.db.exec(MIGRATIONS[version]);
        this.db.pragma(`user_version = ${version + 1}`);
      })();
    }
  }

  async findUserByEmail(email: string): Promise<UserRecord | null> {
    const row = this.statement("SELECT * FROM users WHERE email = ?").get(email) as UserRow | undefined;
    return row ? toUser(row) : null;
  }

  async findUserById(id: string): Promise<UserRecord | null> {
    const row = this.statement("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
    return row ? toUser(row) : null;
  }

  async signInUser(input: { email: string; name: string | null; now: number }): Promise<{ user: UserRecord; created: boolean }> {
    return this.db.transaction(() => {
      const existing = this.statement("SELECT * FROM users WHERE email = ?").get(input.email) as UserRow | undefined;
      if (existing) return { user: toUser(existing), created: false };
      const name = input.name?.trim() || null;
      const [firstName, ...rest] = (name ?? "").split(/\s+/).filter(Boolean);
      const user: UserRecord = {
        id: `user_${randomUUID()}`,
        email: input.email,
        firstName: firstName ?? null,
        lastName: rest.length ? rest.join(" ") : null,
        name,
        image: null,
        activeOrganizationId: `org_${randomUUID()}`,
        createdAt: input.now,
      };
      const orgName = name ? `${name}'s notes` : "Personal";
      const baseSlug = slugify(name ?? input.email.split("@")[0] ?? "personal");
      let slug = baseSlug;
      for (let n = 2; this.statement("SELECT 1 FROM organizations WHERE slug = ?").get(slug); n++) slug = `${baseSlug}-${n}`;
      this.insertUser(user);
      this.insertOrganization({ id: user.activeOrganizationId!, name: orgName, slug, status: "active", createdAt: input.now });
      this.insertMembership({ userId: user.id, organizationId: user.activeOrganizationId!, role: "owner" }, input.now);
      return { user, created: true };
    })();
  }

  private insertUser(u: UserRecord): void {
    this.statement(
      `INSERT INTO users (id, email, first_name, last_name, name, image, active_organization_id, created_at)
         VALUES (@id, @email, @firstName, @lastName, @name, @image, @activeOrganizationId, @createdAt)
         ON CONFLICT(id) DO UPDATE SET email = excluded.email, first_name = excluded.first_name,
           last_name = excluded.last_name, name = excluded.name, image = excluded.image,
           active_organization_id = excluded.active_organization_id`,
    ).run(u);
  }

  private insertOrganization(o: OrganizationRecord): void {
    this.statement(
      `INSERT INTO organizations (id, name, slug, status, created_at) VALUES (@id, @name, @slug, @status, @createdAt)
         ON CONFLICT(id) DO UPDATE SET name = excluded.name, slug = excluded.slug, status = excluded.status`,
    ).run(o);
  }

  private insertMembership(m: MembershipRecord, now: number): void {
    this.statement(
      `INSERT INTO memberships (user_id, organization_id, role, created_at) VALUES (?, ?, ?, ?)
         ON CONFLICT(user_id, organization_id) DO UPDATE SET role = excluded.role`,
    ).run(m.userId, m.organizationId, m.role, now);
  }

  async putUser(user: UserRecord): Promise<void> {
    this.insertUser(user);
  }

  async putOrganization(org: OrganizationRecord): Promise<void> {
    this.insertOrganization(org);
  }

  async putMembership(membership: MembershipRecord): Promise<void> {
    this.insertMembership(membership, Date.now());
  }

  async membershipsOf(userId: string): Promise<MembershipWithOrganization[]> {
    const rows = this.statement(
      `SELECT o.*, m.role AS role FROM memberships m JOIN organizations o ON o.id = m.organization_id
         WHERE m.user_id = ? ORDER BY m.created_at, o.id`,
    ).all(userId) as (OrgRow & { role: string })[];
    return rows.map((r) => ({ organization: toOrg(r), role: r.role }));
  }

  async saveAuthCode(code: AuthCodeRecord): Promise<void> {
    this.statement(
      `INSERT INTO oauth_codes (code_hash, client_id, redirect_uri, code_challenge, user_id, scope, expires_at, used_at, family_id)
         VALUES (@codeHash, @clientId, @redirectUri, @codeChallenge, @userId, @scope, @expiresAt, @usedAt, @familyId)`,
    ).run(code);
  }

  async consumeAuthCode(codeHash: string, now: number): Promise<ConsumeCodeResult> {
    return this.db.transaction((): ConsumeCodeResult => {
      const row = this.statement("SELECT * FROM oauth_codes WHERE code_hash = ?").get(codeHash) as CodeRow | undefined;
      if (!row) return { kind: "missing" };
      if (row.used_at !== null) return { kind: "reused", code: toCode(row) };
      this.statement("UPDATE oauth_codes SET used_at = ? WHERE code_hash = ?").run(now, codeHash);
      return { kind: "ok", code: { ...toCode(row), usedAt: now } };
    })();
  }

  async setAuthCodeFamily(codeHash: string, familyId: string): Promise<void> {
    this.statement("UPDATE oauth_codes SET family_id = ? WHERE code_hash = ?").run(familyId, codeHash);
  }

  private insertTokens(tokens: TokenRecord[]): void {
    const insert = this.statement(
      `INSERT INTO oauth_tokens (token_hash, kind, family_id, user_id, client_id, scope, expires_at, created_at, rotated_at, revoked_at)
       VALUES (@tokenHash, @kind, @familyId, @userId, @clientId, @scope, @expiresAt, @createdAt, @rotatedAt, @revokedAt)`,
    );
    for (const t of tokens) insert.run(t);
  }

  async saveTokens(tokens: TokenRecord[]): Promise<void> {
    this.db.transaction(() => this.insertTokens(tokens))();
  }

  async findToken(tokenHash: string): Promise<TokenRecord | null> {
    const row = this.statement("SELECT * FROM oauth_tokens WHERE token_hash = ?").get(tokenHash) as TokenRow | undefined;
    return row ? toToken(row) : null;
  }

  private revokeFamilyNow(familyId: string, now: number): void {
    this.statement("UPDATE oauth_tokens SET revoked_at = ? WHERE family_id = ? AND revoked_at IS NULL").run(now, familyId);
  }

  async rotateRefreshToken(oldHash: string, successors: TokenRecord[], now: number): Promise<RotateResult> {
    return this.db.transaction((): RotateResult => {
      const row = this.statement("SELECT * FROM oauth_tokens WHERE token_hash = ? AND kind = 'refresh'").get(oldHash) as
        TokenRow | undefined;
      if (!row) return { kind: "missing" };
      if (row.rotated_at !== null || row.revoked_at !== null) {
        this.revokeFamilyNow(row.family_id, now);
        return { kind: "reused", old: toToken(row) };
      }
      // Access tokens issued earlier live on until they expire: another window
      // of the app may still hold one.
      this.statement("UPDATE oauth_tokens SET rotated_at = ? WHERE token_hash = ?").run(now, oldHash);
      this.insertTokens(successors);
      return { kind: "ok", old: toToken(row) };
    })();
  }

  async revokeFamily(familyId: string, now: number): Promise<void> {
    this.revokeFamilyNow(familyId, now);
  }

  async updateTokens(
    filter: { kind?: "access" | "refresh"; tokenHash?: string },
    change: { expiresAt?: number; revokedAt?: number },
  ): Promise<number> {
    const sets: string[] = [];
    const params: Record<string, unknown> = {};
    if (change.expiresAt !== undefined) {
      sets.push("expires_at = @expiresAt");
      params.expiresAt = change.expiresAt;
    }
    if (change.revokedAt !== undefined) {
      sets.push("revoked_at = @revokedAt");
      params.revokedAt = change.revokedAt;
    }
    if (sets.length === 0) return 0;
    const where: string[] = [];
    if (filter.kind) {
      where.push("kind = @kind");
      params.kind = filter.kind;
    }
    if (filter.tokenHash) {
      where.push("token_hash = @tokenHash");
      params.tokenHash = filter.tokenHash;
    }
    const sql = `UPDATE oauth_tokens SET ${sets.join(", ")}${where.length ? ` WHERE ${where.join(" AND ")}` : ""}`;
    return this.statement(sql).run(params).changes;
  }

  syncTransaction<T>(step: (rows: SyncRows) => T): T {
    this.syncRows ??= sqliteSyncRows(this.db, this.attachmentContents);
    const rows = this.syncRows;
    return withoutCommitSync(this.db, () => this.db.transaction(() => step(rows)).immediate());
  }

  syncRead<T>(step: (rows: SyncRows) => T): T {
    this.syncRows ??= sqliteSyncRows(this.db, this.attachmentContents);
    const rows = this.syncRows;
    return this.db.transaction(() => step(rows)).deferred();
  }

  // A commit's frames are in the WAL file when the commit returns; syncing that
  // file (on the thread pool, not the event loop) makes them durable. One sync
  // covers every commit written before it started, so requests that wait
  // together share one.
  whenDurable(): Promise<void> {
    if (!this.syncing) {
      this.syncing = this.syncWal().finally(() => {
        this.syncing = null;
      });
      return this.syncing;
    }
    // The sync in progress may have started before this caller's commit: wait for
    // the next one, which starts once this one ends, however this one ends.
    this.nextSync ??= this.syncing
      .catch(() => undefined)
      .then(() => {
        this.nextSync = null;
        return this.whenDurable();
      });
    return this.nextSync;
  }

  private async syncWal(): Promise<void> {
    if (!this.walFile) return;
    let handle;
    try {
      handle = await open(this.walFile, "r");
    } catch (error) {
      // No WAL file: every commit was checkpointed into the database, which SQLite syncs itself.
      if ((error as NodeJS.ErrnoException).code === "ENOENT") return;
      throw error;
    }
    try {
      await handle.sync();
    } finally {
      await handle.close();
    }
  }

  async getVaultConfig(organizationId: string): Promise<VaultConfigRecord | null> {
    const row = this.statement("SELECT * FROM vault_configs WHERE organization_id = ?").get(organizationId) as
      { organization_id: string; config: string; created_at: number; rotated_at: number | null } | undefined;
    if (!row) return null;
    return { organizationId: row.organization_id, config: JSON.parse(row.config), createdAt: row.created_at, rotatedAt: row.rotated_at };
  }

  async createVaultConfig(record: VaultConfigRecord): Promise<{ created: boolean; record: VaultConfigRecord }> {
    const inserted = this.statement(
      "INSERT INTO vault_configs (organization_id, config, created_at, rotated_at) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
    ).run(record.organizationId, JSON.stringify(record.config), record.createdAt, record.rotatedAt).changes;
    const stored = await this.getVaultConfig(record.organizationId);
    return { created: inserted === 1, record: stored! };
  }

  async reset(): Promise<void> {
    this.db.exec("DELETE FROM vault_configs;");
    for (const table of SYNC_TABLES) this.db.exec(`DELETE FROM ${table}`);
    this.db.exec(
      "DELETE FROM oauth_tokens; DELETE FROM oauth_codes; DELETE FROM memberships; DELETE FROM organizations; DELETE FROM users;",
    );
  }

  async close(): Promise<void> {
    await this.sync.close();
    await this.checkpointer?.stop();
    this.db.close();
  }
}
