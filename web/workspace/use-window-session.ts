// The window's session as React state: loaded or created on mount, every
// change written optimistically and in order, read again when another
// window (or this one) announces a change of it, tabs pruned once the notes
// list has loaded.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { isDesktopShell } from "@/lib/bridge";
import { setAlwaysOnTop as applyWindowAlwaysOnTop } from "@/lib/window";
import type { WindowBootstrap } from "@/shell/window-bootstrap";
import { deepEqual, nowIso, windowSessionService, type WindowSession } from "@/store";
import { errorMessage } from "./notes-data";
import { nextActiveNoteId, onWindowSessionUpdate, SESSION_ERRORS } from "./window-session";

export interface UseWindowSessionOptions {
  bootstrap: Pick<WindowBootstrap, "kind" | "sessionId">;
  organizationId: string;
  availableNoteIds: readonly string[];
  notesAreHydrating: boolean;
  /** Tabs are pruned only against a list that loaded successfully. */
  notesListLoaded: boolean;
  onError: (message: string | null) => void;
  service?: Pick<typeof windowSessionService, "get" | "create" | "update">;
  applyAlwaysOnTop?: (value: boolean) => Promise<void>;
}

function sameTabs(a: WindowSession, b: WindowSession): boolean {
  return (
    a.updated_at === b.updated_at &&
    a.active_note_id === b.active_note_id &&
    a.tabs.length === b.tabs.length &&
    a.tabs.every((id, index) => id === b.tabs[index])
  );
}

export function useWindowSession(options: UseWindowSessionOptions) {
  const { bootstrap, organizationId, availableNoteIds, notesAreHydrating, notesListLoaded } = options;
  const service = options.service ?? windowSessionService;
  const onErrorRef = useRef(options.onError);
  onErrorRef.current = options.onError;
  const report = useCallback((error: unknown, fallback: string) => onErrorRef.current(errorMessage(error, fallback)), []);

  const [session, setSession] = useState<WindowSession | null>(null);
  const [isHydratingSession, setHydrating] = useState(true);
  // The note whose editor takes the caret once it shows, and when that was asked for: the
  // editor may appear later (its code loading), and a click or key since then wins.
  const [pendingEditorFocus, setPendingEditorFocus] = useState<{ noteId: string; at: number } | null>(null);
  const sessionRef = useRef<WindowSession | null>(null);
  const changeCounter = useRef(0);
  const identity = `${bootstrap.kind}|${bootstrap.sessionId}|${organizationId}`;
  const identityRef = useRef(identity);
  identityRef.current = identity;

  const setCurrent = useCallback((next: WindowSession | null) => {
    sessionRef.current = next;
    setSession(next);
  }, []);

  // Loading.
  useEffect(() => {
    let cancelled = false;
    setHydrating(true);
    (async () => {
      try {
        const found = await service.get({ organizationId, windowId: bootstrap.sessionId });
        const loaded =
          found ??
          (await service.create({
            kind: bootstrap.kind === "focused" ? "focused" : "main",
            organizationId,
            sessionId: bootstrap.sessionId,
          }));
        if (cancelled) return;
        setCurrent(loaded);
        onErrorRef.current(null);
      } catch (error) {
        if (!cancelled) report(error, SESSION_ERRORS.load);
      } finally {
        if (!cancelled) setHydrating(false);
      }
    })();
    return () => {
      cancelled = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the session is loaded once per window identity
  }, [identity]);

  const refresh = useCallback(async () => {
    const started = identityRef.current;
    try {
      const found = await service.get({ organizationId, windowId: bootstrap.sessionId });
      if (!found || started !== identityRef.current) return;
      const current = sessionRef.current;
      if (!current || !sameTabs(current, found)) setCurrent(found);
      onErrorRef.current(null);
    } catch (error) {
      report(error, SESSION_ERRORS.refresh);
    }
  }, [bootstrap.sessionId, organizationId, report, service, setCurrent]);

  useEffect(
    () =>
      onWindowSessionUpdate((message) => {
        if (message.sessionIds.includes(bootstrap.sessionId)) void refresh();
      }),
    [bootstrap.sessionId, refresh],
  );

  useEffect(() => {
    if (bootstrap.kind !== "focused") return;
    const onFocus = () => void refresh();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [bootstrap.kind, refresh]);

  const writeChange = useCallback(
    (change: (current: WindowSession) => Partial<WindowSession> | null) => {
      const current = sessionRef.current;
      if (!current) return;
      const fields = change(current);
      if (!fields) return;
      const next = { ...current, ...fields, updated_at: nowIso() } as WindowSession;
      changeCounter.current += 1;
      const ticket = changeCounter.current;
      setCurrent(next);
      service
        .update({ organizationId, windowSession: next })
        .then((stored) => {
          if (ticket !== changeCounter.current) return;
          // The stored row usually reads back as written: the window then draws nothing again.
          if (!deepEqual(stored, sessionRef.current)) setCurrent(stored);
          onErrorRef.current(null);
        })
        .catch((error: unknown) => {
          if (ticket === changeCounter.current) report(error, SESSION_ERRORS.persist);
        });
    },
    [organizationId, report, service, setCurrent],
  );

  // Pruning: only against a notes list that has loaded.
  const available = useMemo(() => new Set(availableNoteIds), [availableNoteIds]);
  useEffect(() => {
    if (!session || notesAreHydrating || !notesListLoaded) return;
    const tabs = session.tabs.filter((id) => available.has(id));
    const active =
      session.active_note_id !== null && available.has(session.active_note_id) ? session.active_note_id : (tabs[tabs.length - 1] ?? null);
    if (tabs.length === session.tabs.length && active === session.active_note_id) return;
    writeChange(() => ({ tabs, active_note_id: active }));
  }, [available, notesAreHydrating, notesListLoaded, session, writeChange]);

  // Always on top of a focused window.
  const applyAlwaysOnTop = options.applyAlwaysOnTop;
  const alwaysOnTop = session?.kind === "focused" ? session.always_on_top : false;
  useEffect(() => {
    if (bootstrap.kind !== "focused" || session?.kind !== "focused") return;
    const apply = applyAlwaysOnTop ?? (isDesktopShell() ? applyWindowAlwaysOnTop : null);
    apply?.(alwaysOnTop).catch((error: unknown) => report(error, SESSION_ERRORS.alwaysOnTop));
  }, [alwaysOnTop, applyAlwaysOnTop, bootstrap.kind, report, session?.kind]);

  const selectNote = useCallback(
    (noteId: string) =>
      writeChange((current) => ({
        tabs: current.tabs.includes(noteId) ? current.tabs : [...current.tabs, noteId],
        active_note_id: noteId,
      })),
    [writeChange],
  );
  const setActiveNote = useCallback(
    (noteId: string | null) => writeChange((current) => (current.active_note_id === noteId ? null : { active_note_id: noteId })),
    [writeChange],
  );
  const setOpenNoteIds = useCallback((ids: string[]) => writeChange(() => ({ tabs: [...new Set(ids)] })), [writeChange]);
  const closeNotes = useCallback(
    (ids: readonly string[]) =>
      writeChange((current) => {
        const closed = new Set(ids);
        const tabs = current.tabs.filter((id) => !closed.has(id));
        const active = nextActiveNoteId(current.tabs, current.active_note_id, ids);
        if (tabs.length === current.tabs.length && active === current.active_note_id) return null;
        return { tabs, active_note_id: active };
      }),
    [writeChange],
  );
  const closeNote = useCallback((id: string) => closeNotes([id]), [closeNotes]);
  const setAlwaysOnTop = useCallback(
    (value: boolean) =>
      writeChange((current) => (current.kind === "focused" && current.always_on_top !== value ? { always_on_top: value } : null)),
    [writeChange],
  );
  const toggleAlwaysOnTop = useCallback(
    () => writeChange((current) => (current.kind === "focused" ? { always_on_top: !current.always_on_top } : null)),
    [writeChange],
  );
  const setRightSidebarWidth = useCallback(
    (width: number | null) =>
      writeChange((current) => {
        if (!("right_sidebar_width" in current)) return null;
        if (width !== null && !Number.isFinite(width)) return null;
        const value = width === null ? null : Math.round(width);
        return current.right_sidebar_width === value ? null : { right_sidebar_width: value };
      }),
    [writeChange],
  );
  const setPendingEditorFocusNoteId = useCallback(
    // Asked again for the same note, the request keeps the time it was first asked: a press
    // since then still wins.
    (noteId: string | null) =>
      setPendingEditorFocus((current) =>
        noteId === null ? null : current?.noteId === noteId ? current : { noteId, at: performance.now() },
      ),
    [],
  );
  const consumePendingEditorFocus = useCallback(
    (noteId: string) => setPendingEditorFocus((current) => (current?.noteId === noteId ? null : current)),
    [],
  );

  return {
    windowSession: session,
    activeNoteId: session?.active_note_id ?? null,
    openNoteIds: session?.tabs ?? EMPTY,
    alwaysOnTop,
    isHydratingSession,
    pendingEditorFocusNoteId: pendingEditorFocus?.noteId ?? null,
    pendingEditorFocusAt: pendingEditorFocus?.at ?? null,
    setPendingEditorFocusNoteId,
    consumePendingEditorFocus,
    selectNote,
    setActiveNote,
    setOpenNoteIds,
    closeNote,
    closeNotes,
    setAlwaysOnTop,
    toggleAlwaysOnTop,
    setRightSidebarWidth,
    refresh,
  };
}

const EMPTY: string[] = [];

export type WindowSessionApi = ReturnType<typeof useWindowSession>;
