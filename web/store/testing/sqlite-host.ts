// A stand-in for the host's SQL service in tests: real SQLite (better-sqlite3) on a
// database made from the migration files of the repository, answering the same
// `plugin:sql|load`, `|execute` and `|select` calls as the host does.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import Database from "better-sqlite3";
import { openHostDatabase, type InvokeFn, type SqlDatabase } from "@/lib/sql";
import { setDatabase } from "../database";
import { resetStores } from "../get-store";
import { resetNoteSearchIndexState } from "../search";

// (jsdom replaces the global URL class, so the path is built from the module's file path.)
export const MIGRATIONS_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../../../migrations");

export function migrationFiles(): string[] {
  return readdirSync(MIGRATIONS_DIR)
    .filter((name) => /^\d{4}_.+\.sql$/.test(name))
    .sort();
}

export function applyMigrations(db: Database.Database, upTo = Number.POSITIVE_INFINITY): void {
  for (const name of migrationFiles()) {
    if (Number.parseInt(name.slice(0, 4), 10) > upTo) break;
    db.exec(readFileSync(join(MIGRATIONS_DIR, name), "utf8"));
  }
}

// Positional $1..$N parameters are bound by name, as the host's service does.
function bindings(values: unknown[]): Record<string, unknown> {
  const named: Record<string, unknown> = {};
  values.forEach((value, index) => {
    named[String(index + 1)] = value;
  });
  return named;
}

export interface SqliteHost {
  /** The raw engine, for assertions and fixtures. */
  sqlite: Database.Database;
  /** Answers the SQL service's commands like the host's bridge (arguments pass through JSON). */
  invoke: InvokeFn;
  /** Every statement sent through `invoke`, in order. */
  statements: { query: string; values: unknown[] }[];
  /** The rows of a query run straight on the engine (positional `?` values). */
  rows(sql: string, ...values: unknown[]): Record<string, unknown>[];
  /** Empties the sync queue. */
  clearQueue(): void;
  close(): void;
}

export function createSqliteHost(file = ":memory:"): SqliteHost {
  const sqlite = new Database(file);
  sqlite.pragma("foreign_keys = ON");
  applyMigrations(sqlite);
  const statements: SqliteHost["statements"] = [];
  const invoke: InvokeFn = async (command, rawArgs) => {
    const args = JSON.parse(JSON.stringify(rawArgs)) as { db?: string; query?: string; values?: unknown[] };
    if (command === "plugin:sql|load") return args.db;
    const query = String(args.query ?? "");
    const values = args.values ?? [];
    statements.push({ query, values });
    try {
      const statement = sqlite.prepare(query);
      const bound = values.length > 0 ? [bindings(values)] : [];
      if (command === "plugin:sql|execute") {
        const result = statement.run(...bound);
        return JSON.parse(JSON.stringify([result.changes, Number(result.lastInsertRowid)]));
      }
      if (command === "plugin:sql|select") {
        return JSON.parse(JSON.stringify(statement.all(...bound)));
      }
    } catch (error) {
      // The host rejects with the engine's text, not an error object.
      throw error instanceof Error ? error.message : String(error);
    }
    throw `unknown command ${command}`;
  };
  return {
    sqlite,
    invoke,
    statements,
    rows: (sql, ...values) => sqlite.prepare(sql).all(...values) as Record<string, unknown>[],
    clearQueue: () => {
      sqlite.exec("DELETE FROM sync_operations");
    },
    close: () => sqlite.close(),
  };
}

/**
 * Makes a fresh migrated database the window's connection, as inside the desktop host,
 * and gives both sides.
 */
export async function useSqliteHost(file?: string): Promise<SqliteHost & { db: SqlDatabase }> {
  const host = createSqliteHost(file);
  const db = await openHostDatabase(host.invoke);
  setDatabase(db);
  resetNoteSearchIndexState();
  resetStores("native-local-sqlite");
  return { ...host, db };
}
