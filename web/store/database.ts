// The window's one connection to notes.db through the host's SQL service.
import { openHostDatabase, type SqlDatabase } from "@/lib/sql";

export type { ExecuteResult, SqlDatabase, SqlRow, SqlStatement, SqlValue } from "@/lib/sql";

let connection: Promise<SqlDatabase> | null = null;

/**
 * The window's database. Opened on first use; every later call, and every caller
 * waiting on the open, shares the same outcome (a failed open included).
 */
export function getDatabase(): Promise<SqlDatabase> {
  if (!connection) {
    connection = openHostDatabase();
    // Keep an unobserved failure from being reported; callers see it when they await.
    connection.catch(() => undefined);
  }
  return connection;
}

/** Replaces the window's connection (tests and tools); null forgets it. */
export function setDatabase(database: SqlDatabase | Promise<SqlDatabase> | null): void {
  connection = database === null ? null : Promise.resolve(database);
}
