// What the end-to-end tests use of better-sqlite3, read from the program's
// own database: rows come back in the shapes of its tables, which the tests
// name column by column, so a row is not narrowed here.
declare namespace E2eSqlite {
  interface RunResult {
    changes: number;
    lastInsertRowid: number | bigint;
  }
  interface Statement {
    get(...params: unknown[]): any; // eslint-disable-line @typescript-eslint/no-explicit-any -- a row of the program's tables
    all(...params: unknown[]): any[]; // eslint-disable-line @typescript-eslint/no-explicit-any -- rows of the program's tables
    run(...params: unknown[]): RunResult;
    pluck(toggle?: boolean): Statement;
  }
  interface Database {
    prepare(source: string): Statement;
    exec(source: string): Database;
    transaction<F extends (...args: never[]) => unknown>(fn: F): F;
    pragma(source: string, options?: { simple?: boolean }): unknown;
    close(): Database;
  }
  interface Options {
    readonly?: boolean;
    fileMustExist?: boolean;
    timeout?: number;
  }
}
declare const Database: new (filename?: string, options?: E2eSqlite.Options) => E2eSqlite.Database;
export = Database;
