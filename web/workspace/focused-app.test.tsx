import "@/ui/testing/dom";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, configure, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CloseRequestedEvent } from "@/lib/window";
import { resolveWindowBootstrap } from "@/shell/window-bootstrap";
import { WindowBootstrapProvider } from "@/shell/window-bootstrap-context";
import { noteService, windowSessionService } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import {
  EMPTY_FOCUSED_WINDOW_CLOSE_DELAY_MS,
  FocusedApp,
  useEmptyWindowAutoClose,
  useFocusedWindowCloseCleanup,
  type FocusedWindowCloseCleanupDeps,
} from "./focused-app";
import { FOCUSED_WINDOW_MESSAGES } from "./focused-windows";
import { MainApp } from "./main-app";
import { ModalProvider } from "./modal";

vi.mock("@/shell/updater", () => ({
  useAppUpdate: () => ({ checkForUpdates: async () => {} }),
  AppUpdateToasts: () => null,
}));
vi.mock("@/auth/use-native-auth-session", () => ({
  useNativeAuthSession: () => ({
    session: null,
    isHydrating: false,
    isSignedIn: true,
    refreshSession: async () => {},
    signOut: async () => {},
  }),
}));

if (!Range.prototype.getClientRects) {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
}

const ORG = "org-1";
configure({ asyncUtilTimeout: 5000 });

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function bootstrapWrapper(sessionId: string) {
  const bootstrap = resolveWindowBootstrap(`/focused/${sessionId}`, "native", `?orgId=${ORG}`);
  return ({ children }: { children?: ReactNode }) => <WindowBootstrapProvider bootstrap={bootstrap}>{children}</WindowBootstrapProvider>;
}

/**
 * The host's close requests as the page sees them: each goes to the listener,
 * and a request nobody prevented destroys the window.
 */
function fakeCloseRequests(log: string[]) {
  let listener: ((event: CloseRequestedEvent) => Promise<void>) | null = null;
  const deps: Partial<FocusedWindowCloseCleanupDeps> = {
    desktop: () => true,
    listen: async (handler) => {
      listener = handler;
      return () => {
        listener = null;
      };
    },
    destroy: async () => void log.push("destroy"),
  };
  const request = async () => {
    let prevented = false;
    const event = { label: "focused-s", preventDefault: () => (prevented = true), isPreventDefault: () => prevented };
    await listener?.(event);
    if (!prevented) log.push("destroy (passed)");
  };
  return { deps, request };
}

describe("closing a focused window", () => {
  it("writes pending text, then deletes the session, then destroys the window; later requests pass", async () => {
    const session = await windowSessionService.create({ kind: "focused", organizationId: ORG, tabs: ["a"] });
    const main = await windowSessionService.create({ kind: "main", organizationId: ORG, sessionId: `main-${ORG}` });
    const log: string[] = [];
    let finishFlush = () => {};
    const { deps, request } = fakeCloseRequests(log);
    deps.flushSaves = () =>
      new Promise<void>((resolve) => {
        log.push("flush");
        finishFlush = resolve;
      });
    deps.removeSession = async (input) => {
      log.push("remove");
      await windowSessionService.remove(input);
    };
    renderHook(() => useFocusedWindowCloseCleanup(deps), { wrapper: bootstrapWrapper(session.id) });
    await act(async () => {});

    const first = request();
    await act(async () => {});
    // A second press while the text is still being written waits for the clean-up.
    await act(() => request());
    expect(log).toEqual(["flush"]);
    finishFlush();
    await act(() => first);
    expect(log).toEqual(["flush", "remove", "destroy"]);
    expect(await windowSessionService.get({ organizationId: ORG, windowId: session.id })).toBeNull();
    expect(await windowSessionService.get({ organizationId: ORG, windowId: main.id })).not.toBeNull();

    await act(() => request());
    expect(log).toEqual(["flush", "remove", "destroy", "destroy (passed)"]);
  });

  it("still closes the window when the session cannot be deleted, and says so", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const log: string[] = [];
    const { deps, request } = fakeCloseRequests(log);
    deps.flushSaves = async () => {};
    deps.removeSession = () => Promise.reject(new Error("database is locked"));
    renderHook(() => useFocusedWindowCloseCleanup(deps), { wrapper: bootstrapWrapper("s") });
    await act(async () => {});
    await act(() => request());
    expect(log).toEqual(["destroy"]);
    expect(error).toHaveBeenCalledWith(FOCUSED_WINDOW_MESSAGES.deleteBeforeClose, expect.any(Error));
  });

  it("logs a listener that cannot be installed", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    renderHook(() => useFocusedWindowCloseCleanup({ desktop: () => true, listen: () => Promise.reject(new Error("no bus")) }), {
      wrapper: bootstrapWrapper("s"),
    });
    await act(async () => {});
    expect(error).toHaveBeenCalledWith(FOCUSED_WINDOW_MESSAGES.installCleanup, expect.any(Error));
  });
});

describe("an empty focused window", () => {
  it("closes 150 ms after it is left without tabs, and the close deletes its session", async () => {
    vi.useFakeTimers();
    const session = await windowSessionService.create({ kind: "focused", organizationId: ORG, tabs: [] });
    const log: string[] = [];
    const { deps, request } = fakeCloseRequests(log);
    deps.flushSaves = async () => {};
    deps.removeSession = (input) => windowSessionService.remove(input);
    renderHook(
      () => {
        useFocusedWindowCloseCleanup(deps);
        useEmptyWindowAutoClose({ enabled: true, empty: true, close: request });
      },
      { wrapper: bootstrapWrapper(session.id) },
    );
    await act(async () => {});
    await act(() => vi.advanceTimersByTimeAsync(EMPTY_FOCUSED_WINDOW_CLOSE_DELAY_MS - 1));
    expect(log).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(log).toEqual(["destroy"]);
    expect(await windowSessionService.get({ organizationId: ORG, windowId: session.id })).toBeNull();
  });

  it.each([
    ["tabs that appear within the delay cancel the close", { enabled: true, empty: false }, 0],
    ["a window still loading is not closed", { enabled: false, empty: true }, 0],
  ])("%s", async (_case, later, closes) => {
    vi.useFakeTimers();
    const close = vi.fn(async () => {});
    const { rerender } = renderHook((props: { enabled: boolean; empty: boolean }) => useEmptyWindowAutoClose({ ...props, close }), {
      initialProps: { enabled: true, empty: true },
    });
    await act(() => vi.advanceTimersByTimeAsync(100));
    rerender(later);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(close).toHaveBeenCalledTimes(closes);
  });

  it("logs a failed close and tries again", async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const close = vi.fn().mockRejectedValueOnce(new Error("busy")).mockResolvedValue(undefined);
    renderHook(() => useEmptyWindowAutoClose({ enabled: true, empty: true, close }));
    await act(() => vi.advanceTimersByTimeAsync(EMPTY_FOCUSED_WINDOW_CLOSE_DELAY_MS));
    expect(error).toHaveBeenCalledWith(FOCUSED_WINDOW_MESSAGES.autoClose, expect.any(Error));
    await act(() => vi.advanceTimersByTimeAsync(EMPTY_FOCUSED_WINDOW_CLOSE_DELAY_MS * 4));
    expect(close).toHaveBeenCalledTimes(2);
  });
});

describe("FocusedApp", { timeout: 30_000 }, () => {
  async function mountWithNote() {
    const note = await noteService.create({ organizationId: ORG, title: "Groceries", content: "Milk and bread" });
    const session = await windowSessionService.create({ kind: "focused", organizationId: ORG, tabs: [note.id], activeNoteId: note.id });
    const bootstrap = resolveWindowBootstrap(`/focused/${session.id}`, "browser", `?orgId=${ORG}`);
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={queryClient}>
        <WindowBootstrapProvider bootstrap={bootstrap}>
          <ModalProvider>
            <FocusedApp />
          </ModalProvider>
        </WindowBootstrapProvider>
      </QueryClientProvider>,
    );
    return { note, session };
  }

  it("shows the session's note with its tab strip and the window's buttons", async () => {
    await mountWithNote();
    await waitFor(() => expect(screen.getByTestId("pennova-editor-content").textContent).toContain("Milk and bread"), { timeout: 15_000 });
    expect(screen.getAllByText("Groceries").length).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "New note" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Open note details" })).toBeInTheDocument();
    expect(document.querySelector('[data-slot="focused-app"]')).not.toBeNull();
  });

  it("toggling always-on-top twice leaves the session flag as it was", async () => {
    const { session } = await mountWithNote();
    const stored = async () =>
      (await windowSessionService.get({ organizationId: ORG, windowId: session.id })) as { always_on_top: boolean };
    const button = await screen.findByRole("button", { name: "Enable always-on-top" });
    expect(button).toHaveAttribute("aria-pressed", "false");
    await userEvent.click(button);
    const on = await screen.findByRole("button", { name: "Disable always-on-top" });
    expect(on).toHaveAttribute("aria-pressed", "true");
    await waitFor(async () => expect((await stored()).always_on_top).toBe(true));
    await userEvent.click(on);
    await screen.findByRole("button", { name: "Enable always-on-top" });
    await waitFor(async () => expect((await stored()).always_on_top).toBe(false));
  });

  it.each([
    ["a focused window", "focused", ["a"]],
    ["the main window", "main", ["a", "b"]],
  ] as const)('"Open in New Window" on a tab of %s opens the note in a new focused window', async (_case, kind, sourceTabs) => {
    const a = await noteService.create({ organizationId: ORG, title: "Alpha", content: "first" });
    const b = await noteService.create({ organizationId: ORG, title: "Beta", content: "second" });
    const session = await windowSessionService.create({
      kind,
      organizationId: ORG,
      tabs: [a.id, b.id],
      activeNoteId: a.id,
      sessionId: kind === "main" ? `main-${ORG}` : undefined,
    });
    const opened = vi.spyOn(window, "open").mockReturnValue({ focus: () => {} } as Window);
    const path = kind === "main" ? "/" : `/focused/${session.id}`;
    const bootstrap = resolveWindowBootstrap(path, "browser", `?orgId=${ORG}`);
    const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={queryClient}>
        <WindowBootstrapProvider bootstrap={bootstrap}>
          <ModalProvider>{kind === "main" ? <MainApp /> : <FocusedApp />}</ModalProvider>
        </WindowBootstrapProvider>
      </QueryClientProvider>,
    );
    const sourceId = bootstrap.sessionId;
    expect(sourceId).toBe(session.id);
    const tab = await waitFor(() => {
      const found = document.querySelector(`[data-note-tab-id="${b.id}"]`);
      expect(found).not.toBeNull();
      return found as HTMLElement;
    });
    await userEvent.pointer({ keys: "[MouseRight]", target: tab });
    await userEvent.click(await screen.findByRole("menuitem", { name: "Open in New Window" }));
    const focused = async () =>
      (await windowSessionService.list({ organizationId: ORG })).filter((entry) => entry.kind === "focused" && entry.id !== session.id);
    await waitFor(async () => expect((await focused()).map((entry) => entry.tabs)).toEqual([[b.id]]));
    const [created] = await focused();
    expect(opened).toHaveBeenCalledWith(expect.stringContaining(created.id), expect.anything());
    await waitFor(async () =>
      expect((await windowSessionService.get({ organizationId: ORG, windowId: sourceId }))?.tabs).toEqual(
        sourceTabs.map((id: string) => (id === "a" ? a.id : b.id)),
      ),
    );
  });

  it("opens the details sidebar from its button, closed at start", async () => {
    await mountWithNote();
    const button = await screen.findByRole("button", { name: "Open note details" });
    expect(document.querySelector('[data-slot="note-details-sidebar"]')).toBeNull();
    await userEvent.click(button);
    expect(document.querySelector('[data-slot="note-details-sidebar"]')).not.toBeNull();
    expect(document.querySelector<HTMLElement>('[data-slot="note-details-sidebar"]')?.style.getPropertyValue("--sidebar-width")).toBe(
      "280px",
    );
  });
});
