// A stand-in for the host's SQL service in tests: real SQLite (better-sqlite3) on a
// database made from the migration files of the repository, answering the same
// `plugin:sql|load`, `|execute`, `|select` and `|batch` calls as the host does.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import Database from "better-sqlite3";
import { openHostDatabase, type InvokeFn, type SqlDatabase } from "@/lib/sql";
import { setDatabase } from "../database";
import { resetStores } from "../get-store";
import { resetNoteSearchIndexState } from "../search";
import { setUpdatedAtClockForTests } from "../time";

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

export interface SqliteHostOptions {
  /** Makes a statement fail as the engine would, to show what a failure midway leaves. */
  failOn?: (query: string) => boolean;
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

interface StatementArgs {
  query?: string;
  values?: unknown[];
  fallback?: boolean;
  sameValues?: boolean;
}

export function createSqliteHost(file = ":memory:", options: SqliteHostOptions = {}): SqliteHost {
  const sqlite = new Database(file);
  sqlite.pragma("foreign_keys = ON");
  applyMigrations(sqlite);
  const statements: SqliteHost["statements"] = [];
  const run = (query: string, values: unknown[]): [number, number] => {
    statements.push({ query, values });
    if (options.failOn?.(query)) throw new Error("disk I/O error");
    const result = sqlite.prepare(query).run(...(values.length > 0 ? [bindings(values)] : []));
    return [result.changes, Number(result.lastInsertRowid)];
  };
  const runBatch = sqlite.transaction((list: StatementArgs[]) => {
    const answers: ([number, number] | null)[] = [];
    let previous = -1;
    let previousValues: unknown[] | null = null;
    list.forEach((statement, index) => {
      if (statement.sameValues && previousValues === null) {
        throw new Error(`the first statement of a batch has no values before it to take (statement ${index + 1} of ${list.length})`);
      }
      const values = statement.sameValues ? (previousValues ?? []) : (statement.values ?? []);
      previousValues = values;
      if (statement.fallback && previous > 0) {
        answers.push(null);
        previous = -1;
        return;
      }
      try {
        const answer = run(String(statement.query ?? ""), values);
        previous = answer[0];
        answers.push(answer);
      } catch (error) {
        const text = error instanceof Error ? error.message : String(error);
        throw new Error(`${text} (statement ${index + 1} of ${list.length})`, { cause: error });
      }
    });
    return answers;
  });
  const invoke: InvokeFn = async (command, rawArgs) => {
    const args = JSON.parse(JSON.stringify(rawArgs)) as StatementArgs & { db?: string; statements?: StatementArgs[] };
    if (command === "plugin:sql|load") return args.db;
    try {
      if (command === "plugin:sql|batch") return runBatch(args.statements ?? []);
      const query = String(args.query ?? "");
      const values = args.values ?? [];
      if (command === "plugin:sql|execute") return run(query, values);
      statements.push({ query, values });
      const statement = sqlite.prepare(query);
      const bound = values.length > 0 ? [bindings(values)] : [];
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
export async function useSqliteHost(file?: string, options?: SqliteHostOptions): Promise<SqliteHost & { db: SqlDatabase }> {
  const host = createSqliteHost(file, options);
  const db = await openHostDatabase(host.invoke);
  setDatabase(db);
  resetNoteSearchIndexState();
  resetStores("native-local-sqlite");
  // A fresh database is a fresh device: no stamp given out before is remembered.
  setUpdatedAtClockForTests(null);
  return { ...host, db };
}
