// Client of the host's SQL service: opens a database and runs statements on it.
import { hostInvoke } from "./bridge";
import { rejectionError } from "./errors";

export const NOTES_DATABASE_URL = "sqlite:notes.db";

/** What the SQL service binds: texts, numbers and nulls only. Blobs come back as base64 texts. */
export type SqlValue = string | number | null;
export type SqlRow = Record<string, unknown>;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** One statement of a batch. */
export interface SqlStatement {
  query: string;
  values?: SqlValue[];
  /** Runs only when the statement before it changed no row (skipped ones answer null). */
  fallback?: boolean;
}

export interface SqlDatabase {
  /** The host opened the database read-only (its file may not be written): every write fails. */
  readonly readOnly?: boolean;
  /** One statement with positional parameters $1, $2, ... */
  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>;
  /** One statement; the rows as objects keyed by column name. */
  select<T extends SqlRow = SqlRow>(query: string, values?: SqlValue[]): Promise<T[]>;
  /**
   * Several statements in one transaction on the database's worker: all of them are
   * written, or, when one fails, none (the call rejects with that statement's error).
   */
  batch(statements: SqlStatement[]): Promise<(ExecuteResult | null)[]>;
}

/** How the client reaches the service: the host's bridge, or a stand-in in tests. */
export type InvokeFn = (command: string, args: Record<string, unknown>) => Promise<unknown>;

const bridgeInvoke: InvokeFn = (command, args) => hostInvoke(command, args);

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

async function callService(call: InvokeFn, command: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await call(command, args);
  } catch (error) {
    throw rejectionError(error);
  }
}

/**
 * Opens a database through the SQL service (creating it when missing) and gives its
 * statement interface. Failures reject as errors carrying the service's text.
 */
export async function openHostDatabase(call: InvokeFn = bridgeInvoke, url: string = NOTES_DATABASE_URL): Promise<SqlDatabase> {
  const loaded = await callService(call, "plugin:sql|load", { db: url });
  const db = typeof loaded === "string" && loaded !== "" ? loaded : url;
  // The host says through the connection's query_only setting that it opened the file read-only.
  const readOnly = await callService(call, "plugin:sql|select", { db, query: "PRAGMA query_only", values: [] }).then(
    (rows) => Array.isArray(rows) && Number((rows[0] as SqlRow | undefined)?.query_only) === 1,
    () => false,
  );
  return {
    readOnly,
    async execute(query, values = []) {
      return readExecuteResult(await callService(call, "plugin:sql|execute", { db, query, values }));
    },
    async select<T extends SqlRow = SqlRow>(query: string, values: SqlValue[] = []) {
      const rows = await callService(call, "plugin:sql|select", { db, query, values });
      return (Array.isArray(rows) ? rows : []) as T[];
    },
    async batch(statements) {
      if (statements.length === 0) return [];
      const answers = await callService(call, "plugin:sql|batch", {
        db,
        statements: statements.map(({ query, values = [], fallback }, index) => {
          // A statement given the very values of the one before it is sent without
          // them (sameValues): a long text bound to several statements goes once.
          const same = index > 0 && values.length > 0 && values === statements[index - 1].values;
          const sent: Record<string, unknown> = same ? { query, sameValues: true } : { query, values };
          if (fallback) sent.fallback = true;
          return sent;
        }),
      });
      return (Array.isArray(answers) ? answers : []).map((answer) => (answer === null ? null : readExecuteResult(answer)));
    },
  };
}
