// The window's one connection to notes.db through the host's SQL service.
import { useEffect, useState } from "react";
import { DesktopHostUnavailableError } from "@/lib/bridge";
import { logFailure } from "@/lib/errors";
import { emitEvent } from "@/lib/event";
import { openHostDatabase, type SqlDatabase, type SqlStatement } from "@/lib/sql";

export type { ExecuteResult, SqlDatabase, SqlRow, SqlStatement, SqlValue } from "@/lib/sql";

/** Sent to every window after one of them ran a statement that writes the settings table. */
export const SETTINGS_WRITTEN_EVENT = "store-settings-written";

/** What the window says, and what a write answers, while notes.db may not be written. */
export const READ_ONLY_DATABASE_MESSAGE =
  "Read only: Pennova's notes database may not be written, so changes cannot be saved. Make notes.db writable and restart Pennova to edit.";

/** A write refused because the notes database was opened read-only. */
export class DatabaseReadOnlyError extends Error {
  readonly code = "read_only";
  constructor() {
    super(READ_ONLY_DATABASE_MESSAGE);
    this.name = "DatabaseReadOnlyError";
  }
}

let connection: Promise<SqlDatabase> | null = null;
let readOnly: Promise<boolean> | null = null;
const readOnlyWatchers = new Set<(readOnly: boolean) => void>();
const settingsWatchers = new Set<() => void>();

/**
 * Calls `handler` whenever what this window knows of the settings table may be out of
 * date: after it ran a statement that writes the table (whether or not the statement
 * succeeded), and when its connection is replaced. Answers the function that stops it.
 */
export function onSettingsWritten(handler: () => void): () => void {
  settingsWatchers.add(handler);
  return () => settingsWatchers.delete(handler);
}

function tellSettingsWatchers(): void {
  for (const handler of settingsWatchers) handler();
}

// Any statement other than a query that names the settings table (a column such as
// settings_json is another word).
export function writesSettings(query: string): boolean {
  return /\bsettings\b/i.test(query) && !/^\s*SELECT\b/i.test(query);
}

async function afterSettingsWrite<T>(writes: boolean, run: () => Promise<T>): Promise<T> {
  if (!writes) return run();
  try {
    return await run();
  } finally {
    tellSettingsWatchers();
    emitEvent(SETTINGS_WRITTEN_EVENT, null).catch(() => undefined);
  }
}

const refuseWrite = (): Promise<never> => Promise.reject(new DatabaseReadOnlyError());

// The connection as the window uses it: writes of the settings table are
// announced; on a database the host opened read-only every write is refused
// in words before it reaches the host.
function watched(db: SqlDatabase): SqlDatabase {
  const isReadOnly = db.readOnly === true;
  readOnly = Promise.resolve(isReadOnly);
  for (const watcher of readOnlyWatchers) watcher(isReadOnly);
  if (isReadOnly) return { readOnly: true, execute: refuseWrite, select: (query, values) => db.select(query, values), batch: refuseWrite };
  return {
    execute: (query, values) => afterSettingsWrite(writesSettings(query), () => db.execute(query, values)),
    select: (query, values) => db.select(query, values),
    batch: (statements: SqlStatement[]) =>
      afterSettingsWrite(
        statements.some((statement) => writesSettings(statement.query)),
        () => db.batch(statements),
      ),
  };
}

/**
 * The window's database. Opened on first use; every later call, and every caller
 * waiting on the open, shares the same connection. A failed open is logged and
 * forgotten, so the callers waiting on it see its error and the next call tries again
 * (the host may have been busy, or the file locked by another program for a moment).
 */
export function getDatabase(): Promise<SqlDatabase> {
  if (!connection) {
    const opening = openHostDatabase().then(watched);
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
  readOnly = null;
  connection = database === null ? null : Promise.resolve(database).then(watched);
  tellSettingsWatchers();
}

/** Whether the window's database was opened read-only (false until it is open, or when it cannot be). */
export function isDatabaseReadOnly(): Promise<boolean> {
  readOnly ??= getDatabase().then(
    () => readOnly ?? Promise.resolve(false),
    () => false,
  );
  return readOnly;
}

/** The same, for a component: false until the database is open. */
export function useDatabaseReadOnly(): boolean {
  const [value, setValue] = useState(false);
  useEffect(() => {
    let live = true;
    const watcher = (next: boolean) => live && setValue(next);
    readOnlyWatchers.add(watcher);
    void isDatabaseReadOnly().then(watcher);
    return () => {
      live = false;
      readOnlyWatchers.delete(watcher);
    };
  }, []);
  return value;
}
