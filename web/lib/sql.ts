import { hostInvoke } from "./bridge";

export type SqlValue = string | number | null;
export interface SqlExecuteResult {
  rowsAffected: number;
  lastInsertId: number | null;
}

export const NOTES_DATABASE_URL = "sqlite:notes.db";

// Opens the database (creating it when missing); answers the URL later calls use.
export function loadDatabase(db: string = NOTES_DATABASE_URL): Promise<string> {
  return hostInvoke<string>("plugin:sql|load", { db });
}

// One statement with positional parameters $1, $2, ...
export async function execute(db: string, query: string, values: SqlValue[] = []): Promise<SqlExecuteResult> {
  const result = await hostInvoke<[number, number | null] | SqlExecuteResult>("plugin:sql|execute", { db, query, values });
  if (Array.isArray(result)) return { rowsAffected: result[0], lastInsertId: result[1] };
  return result;
}

export function select<Row = Record<string, SqlValue>>(db: string, query: string, values: SqlValue[] = []): Promise<Row[]> {
  return hostInvoke<Row[]>("plugin:sql|select", { db, query, values });
}

export function closeDatabase(db: string): Promise<boolean> {
  return hostInvoke<boolean>("plugin:sql|close", { db });
}
