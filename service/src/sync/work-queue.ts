// The service's SQLite work runs on the one event loop, so the sync steps of
// all requests (a slice of a push, a pull page, a reconcile) wait here and run
// one per turn of the loop. Between two steps the loop reads sockets and
// answers cheap requests (/health, sign-in), so one client, or twenty pushing
// at once, never holds the others for longer than one step.
//
// Reads and writes wait in separate lines and take turns: a small pull does not
// queue behind every slice of every push in progress, and a stream of pulls
// does not starve the pushes.
import { setImmediate as onNextTurn } from "node:timers";

export type SyncWorkKind = "read" | "write";

interface Step {
  run: () => void;
}

export class SyncWorkQueue {
  private readonly lines: Record<SyncWorkKind, Step[]> = { read: [], write: [] };
  private scheduled = false;
  private lastKind: SyncWorkKind = "write";

  /** Runs `step` on a later turn of the event loop, alone in that turn; resolves with its result. */
  run<T>(kind: SyncWorkKind, step: () => T): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      this.lines[kind].push({
        run: () => {
          try {
            resolve(step());
          } catch (error) {
            reject(error);
          }
        },
      });
      this.schedule();
    });
  }

  /** Steps waiting (for tests and diagnostics). */
  get pending(): number {
    return this.lines.read.length + this.lines.write.length;
  }

  private schedule(): void {
    if (this.scheduled || this.pending === 0) return;
    this.scheduled = true;
    onNextTurn(() => this.turn());
  }

  private turn(): void {
    this.scheduled = false;
    const other: SyncWorkKind = this.lastKind === "read" ? "write" : "read";
    const kind = this.lines[other].length > 0 ? other : this.lastKind;
    const step = this.lines[kind].shift();
    if (step) {
      this.lastKind = kind;
      step.run();
    }
    this.schedule();
  }
}
