// Timing of note switches: the workspace opens an attempt when the user opens
// another note, and the workspace and editor mark each stage as it happens.
// The last 20 attempts are published on `window.__pennovaNoteSwitchPerf` for
// the developer console; with the local-storage flag on, each completed
// attempt's summary is also written to the console.

export type NoteSwitchStatus = "in_progress" | "completed" | "aborted";
export type NoteSwitchStage =
  | "activeNoteIdSet"
  | "contentLoadStarted"
  | "contentLoadEnded"
  | "editorNoteReceived"
  | "setContentStarted"
  | "setContentEnded"
  | "firstPaint";

export interface NoteSwitchAttempt {
  id: string;
  sourceNoteId: string | null;
  targetNoteId: string;
  status: NoteSwitchStatus;
  contentLength: number | null;
  codeBlockCount: number | null;
  selectedAt: number;
  activeNoteIdSetAt: number | null;
  contentLoadStartedAt: number | null;
  contentLoadEndedAt: number | null;
  editorNoteReceivedAt: number | null;
  setContentStartedAt: number | null;
  setContentEndedAt: number | null;
  firstPaintAt: number | null;
  completedAt: number | null;
  abortedAt: number | null;
}

export interface NoteSwitchSummary {
  id: string;
  sourceNoteId: string | null;
  targetNoteId: string;
  status: NoteSwitchStatus;
  contentLength: number | null;
  codeBlockCount: number | null;
  selectionToActiveNoteIdMs: number | null;
  contentLoadDurationMs: number | null;
  selectionToContentLoadEndMs: number | null;
  selectionToEditorNoteReceivedMs: number | null;
  setContentDurationMs: number | null;
  setContentToFirstPaintMs: number | null;
  selectionToFirstPaintMs: number | null;
}

export interface NoteSwitchPerfSnapshot {
  currentAttemptId: string | null;
  attempts: readonly NoteSwitchAttempt[];
  latestSummary: NoteSwitchSummary | null;
}

export interface NoteSwitchPerfApi {
  getSnapshot(): NoteSwitchPerfSnapshot;
  getLatestSummary(): NoteSwitchSummary | null;
  markStage(noteId: string, stage: string, details?: { markdown?: string }): void;
  setConsoleLoggingEnabled(enabled: boolean): void;
}

declare global {
  interface Window {
    __pennovaNoteSwitchPerf?: NoteSwitchPerfApi;
  }
}

export const NOTE_SWITCH_PERF_LOG_KEY = "pennova:note-switch-perf:log";
const MAX_ATTEMPTS = 20;

type StageField = keyof Pick<
  NoteSwitchAttempt,
  | "activeNoteIdSetAt"
  | "contentLoadStartedAt"
  | "contentLoadEndedAt"
  | "editorNoteReceivedAt"
  | "setContentStartedAt"
  | "setContentEndedAt"
  | "firstPaintAt"
>;

// Each stage's field, and whether a repeated mark replaces the first time.
const STAGES: Record<NoteSwitchStage, { field: StageField; latestWins: boolean }> = {
  activeNoteIdSet: { field: "activeNoteIdSetAt", latestWins: false },
  contentLoadStarted: { field: "contentLoadStartedAt", latestWins: false },
  contentLoadEnded: { field: "contentLoadEndedAt", latestWins: false },
  editorNoteReceived: { field: "editorNoteReceivedAt", latestWins: false },
  setContentStarted: { field: "setContentStartedAt", latestWins: true },
  setContentEnded: { field: "setContentEndedAt", latestWins: true },
  firstPaint: { field: "firstPaintAt", latestWins: false },
};

function now(): number {
  return typeof performance !== "undefined" && typeof performance.now === "function" ? performance.now() : Date.now();
}

function duration(from: number | null, to: number | null): number | null {
  if (from === null || to === null) return null;
  return Math.round((to - from) * 100) / 100;
}

export function summarizeAttempt(a: NoteSwitchAttempt): NoteSwitchSummary {
  return {
    id: a.id,
    sourceNoteId: a.sourceNoteId,
    targetNoteId: a.targetNoteId,
    status: a.status,
    contentLength: a.contentLength,
    codeBlockCount: a.codeBlockCount,
    selectionToActiveNoteIdMs: duration(a.selectedAt, a.activeNoteIdSetAt),
    contentLoadDurationMs: duration(a.contentLoadStartedAt, a.contentLoadEndedAt),
    selectionToContentLoadEndMs: duration(a.selectedAt, a.contentLoadEndedAt),
    selectionToEditorNoteReceivedMs: duration(a.selectedAt, a.editorNoteReceivedAt),
    setContentDurationMs: duration(a.setContentStartedAt, a.setContentEndedAt),
    setContentToFirstPaintMs: duration(a.setContentEndedAt, a.firstPaintAt),
    selectionToFirstPaintMs: duration(a.selectedAt, a.firstPaintAt),
  };
}

export function countCodeFenceLines(markdown: string): number | null {
  if (markdown === "") return null;
  return markdown.split("\n").filter((line) => line.startsWith("```")).length;
}

function loggingEnabled(): boolean {
  try {
    return window.localStorage.getItem(NOTE_SWITCH_PERF_LOG_KEY) === "true";
  } catch {
    return false;
  }
}

export function createNoteSwitchPerf(publish: (api: NoteSwitchPerfApi) => void = () => {}) {
  let state: NoteSwitchPerfSnapshot = { currentAttemptId: null, attempts: [], latestSummary: null };
  let sequence = 0;

  const api: NoteSwitchPerfApi = {
    getSnapshot: () => state,
    getLatestSummary: () => state.latestSummary,
    markStage: (noteId, stage, details) => markNoteSwitchStage(noteId, stage, details),
    setConsoleLoggingEnabled: (enabled) => {
      try {
        window.localStorage.setItem(NOTE_SWITCH_PERF_LOG_KEY, enabled ? "true" : "false");
      } catch {
        // Storage unavailable: logging stays as it was.
      }
    },
  };

  function commit(attempts: NoteSwitchAttempt[], currentAttemptId: string | null): void {
    state = { currentAttemptId, attempts, latestSummary: attempts[0] ? summarizeAttempt(attempts[0]) : null };
    publish(api);
  }

  function startNoteSwitchAttempt({ sourceNoteId, targetNoteId }: { sourceNoteId: string | null; targetNoteId: string }): string | null {
    const target = (targetNoteId ?? "").trim();
    if (target === "") return null;
    const newest = state.attempts[0];
    if (newest && newest.status === "in_progress" && newest.targetNoteId === target) return newest.id;
    const t = now();
    sequence += 1;
    const attempt: NoteSwitchAttempt = {
      id: `note-switch-${Date.now()}-${sequence}`,
      sourceNoteId: sourceNoteId ?? null,
      targetNoteId: target,
      status: "in_progress",
      contentLength: null,
      codeBlockCount: null,
      selectedAt: t,
      activeNoteIdSetAt: null,
      contentLoadStartedAt: null,
      contentLoadEndedAt: null,
      editorNoteReceivedAt: null,
      setContentStartedAt: null,
      setContentEndedAt: null,
      firstPaintAt: null,
      completedAt: null,
      abortedAt: null,
    };
    const previous = state.attempts.map((a) => (a.status === "in_progress" ? { ...a, status: "aborted" as const, abortedAt: t } : a));
    commit([attempt, ...previous].slice(0, MAX_ATTEMPTS), attempt.id);
    return attempt.id;
  }

  function markNoteSwitchStage(noteId: string, stage: string, details?: { markdown?: string }): void {
    const newest = state.attempts[0];
    if (!newest || newest.status !== "in_progress" || newest.targetNoteId !== noteId) return;
    const t = now();
    const next: NoteSwitchAttempt = { ...newest };
    const rule = Object.prototype.hasOwnProperty.call(STAGES, stage) ? STAGES[stage as NoteSwitchStage] : undefined;
    if (rule && (rule.latestWins || next[rule.field] === null)) next[rule.field] = t;
    if (details && typeof details.markdown === "string") {
      next.contentLength = details.markdown.length;
      next.codeBlockCount = countCodeFenceLines(details.markdown);
    }
    commit([next, ...state.attempts.slice(1)], state.currentAttemptId);
    if (stage === "firstPaint") complete();
  }

  function complete(): void {
    const newest = state.attempts[0];
    if (!newest || newest.status !== "in_progress" || newest.firstPaintAt === null) return;
    const done: NoteSwitchAttempt = { ...newest, status: "completed", completedAt: newest.firstPaintAt };
    commit([done, ...state.attempts.slice(1)], state.currentAttemptId);
    if (loggingEnabled()) console.info("[note-switch-perf]", summarizeAttempt(done));
  }

  publish(api);
  return { api, startNoteSwitchAttempt, markNoteSwitchStage };
}

const probe = createNoteSwitchPerf((api) => {
  if (typeof window !== "undefined") window.__pennovaNoteSwitchPerf = { ...api };
});

export const startNoteSwitchAttempt = probe.startNoteSwitchAttempt;
export const markNoteSwitchStage = probe.markNoteSwitchStage;
export const getNoteSwitchPerfSnapshot = probe.api.getSnapshot;
