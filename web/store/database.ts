// The window's one connection to notes.db through the host's SQL service.
import { DesktopHostUnavailableError } from "@/lib/bridge";
import { logFailure } from "@/lib/errors";
import { openHostDatabase, type SqlDatabase } from "@/lib/sql";

export type { ExecuteResult, SqlDatabase, SqlRow, SqlStatement, SqlValue } from "@/lib/sql";

let connection: Promise<SqlDatabase> | null = null;

/**
 * The window's database. Opened on first use; every later call, and every caller
 * waiting on the open, shares the same connection. A failed open is logged and
 * forgotten, so the callers waiting on it see its error and the next call tries again
 * (the host may have been busy, or the file locked by another program for a moment).
 */
export function getDatabase(): Promise<SqlDatabase> {
  if (!connection) {
    const opening = openHostDatabase();
    connection = opening;
    opening.catch((error: unknown) => {
      if (connection === opening) connection = null;
      if (!(error instanceof DesktopHostUnavailableError)) logFailure("Opening the notes database")(error);
    });
  }
  return connection;
}

/** Replaces the window's connection (tests and tools); null forgets it. */
export function setDatabase(database: SqlDatabase | Promise<SqlDatabase> | null): void {
  connection = database === null ? null : Promise.resolve(database);
}
