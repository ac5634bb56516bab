// The sync steps of all requests (a slice of a push, a pull page, a reconcile,
// a chunk of attachment bytes) wait here and run one per turn of the loop that
// runs them (the sync worker's, or the service's own for an in-memory
// database). Between two steps the loop takes in new work (and, in the
// service's own loop, answers cheap requests), so one client, or twenty pushing
// at once, never holds the others for longer than one step.
//
// Reads, writes and attachment bytes wait in separate lines and take turns: a
// small pull does not queue behind every slice of every push in progress, an
// upload moves on while pushes run, and a stream of pulls starves neither.
import { setImmediate as onNextTurn } from "node:timers";

export type SyncWorkKind = "read" | "write" | "bytes";

/** The order in which the lines take turns. */
const LINES: readonly SyncWorkKind[] = ["read", "write", "bytes"];

interface Step {
  run: () => void;
}

export class SyncWorkQueue {
  private readonly lines: Record<SyncWorkKind, Step[]> = { read: [], write: [], bytes: [] };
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
    return LINES.reduce((sum, kind) => sum + this.lines[kind].length, 0);
  }

  private schedule(): void {
    if (this.scheduled || this.pending === 0) return;
    this.scheduled = true;
    onNextTurn(() => this.turn());
  }

  private turn(): void {
    this.scheduled = false;
    // The next line after the last one served that has a step waiting.
    const last = LINES.indexOf(this.lastKind);
    const kind = [1, 2, 3].map((n) => LINES[(last + n) % LINES.length]!).find((line) => this.lines[line].length > 0);
    const step = kind && this.lines[kind].shift();
    if (kind && step) {
      this.lastKind = kind;
      step.run();
    }
    this.schedule();
  }
}
