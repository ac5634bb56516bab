import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { windowSessionService, type WindowSession } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import { useWindowSession } from "./use-window-session";
import { moveNoteTabs, nextActiveNoteId, planNoteTabMove, SESSION_ERRORS, type WindowSessionStore } from "./window-session";

const ORG = "org-1";
const T = "2026-03-01T10:00:00.000Z";

function session(id: string, tabs: string[], active: string | null, kind: "main" | "focused" = "main"): WindowSession {
  const base = {
    id,
    organization_id: ORG,
    tabs,
    active_note_id: active,
    metadata: {},
    x_position: null,
    y_position: null,
    width: null,
    height: null,
    created_at: T,
    updated_at: T,
  };
  return kind === "focused"
    ? { ...base, kind, always_on_top: false }
    : {
        ...base,
        kind,
        left_sidebar_collapsed: false,
        right_sidebar_collapsed: false,
        left_sidebar_width: null,
        right_sidebar_width: null,
      };
}

describe("nextActiveNoteId", () => {
  it.each([
    { tabs: ["A", "B", "C"], active: "B", closed: ["B"], next: "C" },
    { tabs: ["A", "B", "C"], active: "C", closed: ["C"], next: "B" },
    { tabs: ["A", "B", "C"], active: "A", closed: ["B"], next: "A" },
    { tabs: ["A", "B", "C"], active: "B", closed: ["B", "C"], next: "A" },
    { tabs: ["A"], active: "A", closed: ["A"], next: null },
    { tabs: ["A", "B"], active: "X", closed: ["X"], next: "B" },
    { tabs: ["A", "B"], active: null, closed: ["A"], next: null },
  ])("closing $closed of $tabs with $active active gives $next", ({ tabs, active, closed, next }) => {
    expect(nextActiveNoteId(tabs, active, closed)).toBe(next);
  });
});

describe("planNoteTabMove", () => {
  const strip = session("main-org-1", ["A", "B", "C"], "A");
  it.each([
    { name: "A onto the right edge of C", ids: ["A"], index: 3, tabs: ["B", "C", "A"] },
    { name: "C onto the left edge of A", ids: ["C"], index: 0, tabs: ["C", "A", "B"] },
    { name: "B to an index past the end", ids: ["B"], index: 99, tabs: ["A", "C", "B"] },
    { name: "new notes to a fractional index", ids: ["X", "Y", "X"], index: 1.7, tabs: ["A", "X", "Y", "B", "C"] },
    { name: "a note to no index", ids: ["Z"], index: Number.NaN, tabs: ["A", "B", "C", "Z"] },
  ])("$name", ({ ids, index, tabs }) => {
    const plan = planNoteTabMove({
      targetSession: strip,
      sourceSession: strip,
      noteIds: ids,
      insertIndex: index,
      removeFromSource: true,
      updatedAt: "later",
    });
    expect(plan.targetSession.tabs).toEqual(tabs);
    expect(plan.targetSession.active_note_id).toBe(ids[0]);
    expect(plan.changedSessionIds).toEqual(["main-org-1"]);
  });

  it("a move that changes nothing reports no change", () => {
    const plan = planNoteTabMove({
      targetSession: strip,
      sourceSession: null,
      noteIds: ["A"],
      insertIndex: 0,
      removeFromSource: false,
      updatedAt: "later",
    });
    expect(plan).toMatchObject({ changed: false, changedSessionIds: [] });
    expect(plan.targetSession).toBe(strip);
  });
});

describe("moveNoteTabs", () => {
  function memoryStore(sessions: WindowSession[], failUpdateOf?: string) {
    const rows = new Map(sessions.map((s) => [s.id, s]));
    const writes: string[] = [];
    const store: WindowSessionStore = {
      get: async ({ windowId }) => rows.get(windowId) ?? null,
      update: async ({ windowSession }) => {
        writes.push(`${windowSession.id}:${(windowSession.tabs ?? []).join(",")}`);
        if (windowSession.id === failUpdateOf) throw new Error("write failed");
        rows.set(windowSession.id, windowSession as WindowSession);
        return windowSession as WindowSession;
      },
    };
    return { rows, writes, store };
  }

  it.each([
    { kind: "tab" as const, sourceTabs: ["B"], sourceActive: "B" },
    { kind: "sidebar" as const, sourceTabs: ["A", "B"], sourceActive: "A" },
  ])("a $kind drag from window 1 into window 2", async ({ kind, sourceTabs, sourceActive }) => {
    const { rows, store } = memoryStore([session("w1", ["A", "B"], "A"), session("w2", ["C"], "C", "focused")]);
    const broadcast = vi.fn();
    await moveNoteTabs(
      { targetSessionId: "w2", organizationId: ORG, sourceSessionId: "w1", noteIds: ["A"], insertIndex: 1, sourceKind: kind },
      store,
      broadcast,
    );
    expect(rows.get("w2")).toMatchObject({ tabs: ["C", "A"], active_note_id: "A" });
    expect(rows.get("w1")).toMatchObject({ tabs: sourceTabs, active_note_id: sourceActive });
    expect(broadcast).toHaveBeenCalledWith({
      sessionIds: kind === "tab" ? ["w2", "w1"] : ["w2"],
      sourceSessionId: "w1",
    });
  });

  it("writes and sends nothing for a move that changes nothing", async () => {
    const { writes, store } = memoryStore([session("w1", ["A", "B"], "A")]);
    const broadcast = vi.fn();
    await moveNoteTabs({ targetSessionId: "w1", organizationId: ORG, noteIds: ["A"], insertIndex: 0, sourceKind: "tab" }, store, broadcast);
    expect(writes).toEqual([]);
    expect(broadcast).not.toHaveBeenCalled();
  });

  it.each([
    { target: "missing", source: "w1", error: SESSION_ERRORS.targetMissing },
    { target: "w1", source: "missing", error: SESSION_ERRORS.sourceMissing },
  ])("refuses a move with a missing session ($error)", async ({ target, source, error }) => {
    const { store } = memoryStore([session("w1", ["A"], "A")]);
    await expect(
      moveNoteTabs(
        { targetSessionId: target, organizationId: ORG, sourceSessionId: source, noteIds: ["A"], insertIndex: 0, sourceKind: "tab" },
        store,
        () => {},
      ),
    ).rejects.toThrow(error);
  });

  it("puts the target back when the source cannot be written, so the note stays in exactly one window", async () => {
    const { rows, store } = memoryStore([session("w1", ["A", "B"], "A"), session("w2", ["C"], "C")], "w1");
    const broadcast = vi.fn();
    await expect(
      moveNoteTabs(
        { targetSessionId: "w2", organizationId: ORG, sourceSessionId: "w1", noteIds: ["A"], insertIndex: 1, sourceKind: "tab" },
        store,
        broadcast,
      ),
    ).rejects.toThrow("write failed");
    expect(rows.get("w2")!.tabs).toEqual(["C"]);
    expect(rows.get("w1")!.tabs).toEqual(["A", "B"]);
    expect(broadcast).not.toHaveBeenCalled();
  });
});

describe("useWindowSession", () => {
  beforeEach(() => {
    resetStores("browser-local-state");
    resetBrowserLocalState();
  });

  const bootstrap = { kind: "main" as const, sessionId: `main-${ORG}` };

  async function seed(tabs: string[], active: string | null) {
    const created = await windowSessionService.create({ kind: "main", organizationId: ORG, sessionId: bootstrap.sessionId });
    await windowSessionService.update({
      organizationId: ORG,
      windowSession: { ...created, tabs, active_note_id: active },
    });
  }

  it.each([
    {
      name: "a deleted active note leaves its tab, and the last remaining tab becomes active",
      tabs: ["A", "B", "C"],
      active: "B",
      listed: ["A", "C"],
      expected: { tabs: ["A", "C"], active: "C" },
    },
    {
      name: "a listed active note that is no tab stays active",
      tabs: ["A"],
      active: "X",
      listed: ["A", "X"],
      expected: { tabs: ["A"], active: "X" },
    },
  ])("$name", async ({ tabs, active, listed, expected }) => {
    await seed(tabs, active);
    const { result } = renderHook(() =>
      useWindowSession({
        bootstrap,
        organizationId: ORG,
        availableNoteIds: listed,
        notesAreHydrating: false,
        notesListLoaded: true,
        onError: () => {},
      }),
    );
    await waitFor(() => expect(result.current.openNoteIds).toEqual(expected.tabs));
    expect(result.current.activeNoteId).toBe(expected.active);
  });

  it("never prunes against a notes list that failed to load", async () => {
    await seed(["A", "B"], "A");
    const { result } = renderHook(() =>
      useWindowSession({
        bootstrap,
        organizationId: ORG,
        availableNoteIds: [],
        notesAreHydrating: false,
        notesListLoaded: false,
        onError: () => {},
      }),
    );
    await waitFor(() => expect(result.current.isHydratingSession).toBe(false));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(result.current.openNoteIds).toEqual(["A", "B"]);
    expect((await windowSessionService.get({ organizationId: ORG, windowId: bootstrap.sessionId }))!.tabs).toEqual(["A", "B"]);
  });

  /** The hook on a loaded session while the notes list still loads (so nothing is pruned). */
  async function renderWithoutPruning(service: Parameters<typeof useWindowSession>[0]["service"], onRender = () => {}) {
    const rendered = renderHook(() => {
      onRender();
      return useWindowSession({
        bootstrap,
        organizationId: ORG,
        availableNoteIds: ["A", "B", "C"],
        notesAreHydrating: true,
        notesListLoaded: false,
        onError: () => {},
        service,
      });
    });
    await waitFor(() => expect(rendered.result.current.windowSession).not.toBeNull());
    return rendered;
  }

  it("the answer of an earlier write does not undo a later change", async () => {
    await seed([], null);
    const resolvers: Array<() => void> = [];
    const service = {
      get: windowSessionService.get,
      create: windowSessionService.create,
      update: vi.fn(async (input: Parameters<typeof windowSessionService.update>[0]) => {
        await new Promise<void>((resolve) => resolvers.push(resolve));
        return windowSessionService.update(input);
      }),
    };
    const { result } = await renderWithoutPruning(service);
    act(() => result.current.selectNote("A"));
    act(() => result.current.selectNote("B"));
    // The earlier write answers only now, after the later change.
    await act(async () => {
      resolvers[0]();
      await service.update.mock.results[0].value;
    });
    expect(result.current.activeNoteId).toBe("B");
    expect(result.current.openNoteIds).toEqual(["A", "B"]);
  });

  it.each([
    ["reads back as written", (stored: WindowSession) => stored, false],
    ["was changed by the store", (stored: WindowSession) => ({ ...stored, tabs: [...stored.tabs, "C"] }), true],
  ])("a written session that %s is taken over only when it differs", async (_case, answer, replaced) => {
    await seed([], null);
    const service = {
      get: windowSessionService.get,
      create: windowSessionService.create,
      update: vi.fn(async (input: Parameters<typeof windowSessionService.update>[0]) => answer(await windowSessionService.update(input))),
    };
    const renders = { count: 0 };
    const { result } = await renderWithoutPruning(service, () => (renders.count += 1));
    act(() => result.current.selectNote("A"));
    const written = result.current.windowSession;
    const rendersAfterChange = renders.count;
    await act(async () => {
      await service.update.mock.results[0].value;
    });
    expect(result.current.openNoteIds).toEqual(replaced ? ["A", "C"] : ["A"]);
    // The same answer draws nothing again: the window keeps the object it showed.
    expect(result.current.windowSession === written).toBe(!replaced);
    expect(renders.count > rendersAfterChange).toBe(replaced);
  });

  it("a caret request raised again for the same note keeps the time it was first asked", async () => {
    await seed([], null);
    const { result } = await renderWithoutPruning(windowSessionService);
    act(() => result.current.setPendingEditorFocusNoteId("A"));
    const first = result.current.pendingEditorFocusAt;
    // A press between the two requests must still count against the repeated one.
    await waitFor(() => expect(performance.now()).toBeGreaterThan(first!));
    act(() => result.current.setPendingEditorFocusNoteId("A"));
    expect(result.current.pendingEditorFocusAt).toBe(first);
    act(() => result.current.setPendingEditorFocusNoteId("B"));
    expect(result.current.pendingEditorFocusNoteId).toBe("B");
    expect(result.current.pendingEditorFocusAt).toBeGreaterThan(first!);
  });
});
