// The window's one connection to notes.db through the host's SQL service.
import { invoke } from "@/lib/bridge";

export const DATABASE_URL = "sqlite:notes.db";

/** What the SQL service binds: texts, numbers and nulls only. */
export type SqlValue = string | number | null;
export type SqlRow = Record<string, unknown>;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

export interface SqlDatabase {
  /** One statement with positional parameters $1, $2, ... */
  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>;
  /** One statement; the rows as objects keyed by column name. */
  select<T extends SqlRow = SqlRow>(query: string, values?: SqlValue[]): Promise<T[]>;
}

export type InvokeFn = (command: string, args: Record<string, unknown>) => Promise<unknown>;

// The service answers execute with the pair [rows affected, last insert id].
function readExecuteResult(result: unknown): ExecuteResult {
  if (Array.isArray(result)) {
    return { rowsAffected: Number(result[0] ?? 0), lastInsertId: Number(result[1] ?? 0) };
  }
  if (result && typeof result === "object") {
    const record = result as Record<string, unknown>;
    return { rowsAffected: Number(record.rowsAffected ?? 0), lastInsertId: Number(record.lastInsertId ?? 0) };
  }
  return { rowsAffected: 0, lastInsertId: 0 };
}

// The host rejects with a plain text; callers expect error objects with that text.
function asError(error: unknown): Error {
  if (error instanceof Error) return error;
  return new Error(typeof error === "string" ? error : String(error));
}

/** Opens a database through the SQL service reached by `call` and gives its statement interface. */
export async function openHostDatabase(call: InvokeFn, url: string = DATABASE_URL): Promise<SqlDatabase> {
  let db: string;
  try {
    const loaded = await call("plugin:sql|load", { db: url });
    db = typeof loaded === "string" && loaded !== "" ? loaded : url;
  } catch (error) {
    throw asError(error);
  }
  return {
    async execute(query, values = []) {
      try {
        return readExecuteResult(await call("plugin:sql|execute", { db, query, values }));
      } catch (error) {
        throw asError(error);
      }
    },
    async select<T extends SqlRow = SqlRow>(query: string, values: SqlValue[] = []) {
      try {
        const rows = await call("plugin:sql|select", { db, query, values });
        return (Array.isArray(rows) ? rows : []) as T[];
      } catch (error) {
        throw asError(error);
      }
    },
  };
}

let connection: Promise<SqlDatabase> | null = null;

/**
 * The window's database. Opened on first use; every later call, and every caller
 * waiting on the open, shares the same outcome (a failed open included).
 */
export function getDatabase(): Promise<SqlDatabase> {
  if (!connection) {
    connection = openHostDatabase((command, args) => invoke(command, args));
    // Keep an unobserved failure from being reported; callers see it when they await.
    connection.catch(() => undefined);
  }
  return connection;
}

/** Replaces the window's connection (tests and tools); null forgets it. */
export function setDatabase(database: SqlDatabase | Promise<SqlDatabase> | null): void {
  connection = database === null ? null : Promise.resolve(database);
}
