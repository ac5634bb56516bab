// The root of a focused window: its own workspace showing only the tab strip
// and the active note, the always-on-top button, the details sidebar, the
// clean-up that deletes the window's session when it closes, and the close of
// a window left without tabs.
import { PanelRightIcon, PinIcon, PlusIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { isDesktopShell } from "@/lib/bridge";
import { closeWindow, destroyWindow, onCloseRequested, type CloseRequestedEvent } from "@/lib/window";
import type { UnlistenFn } from "@/lib/event";
import { useWindowBootstrap } from "@/shell/window-bootstrap-context";
import { windowSessionService } from "@/store";
import { Button } from "@/ui/button";
import { SidebarProvider } from "@/ui/sidebar";
import { cn } from "@/ui/utils";
import { NoteLockVaultProvider } from "@/vault/workspace-vault";
import type { LayoutControls } from "./app-actions";
import { AppActionsHost, requestVaultPassword } from "./app-actions-host";
import { FOCUSED_WINDOW_MESSAGES, useAlwaysOnTopSupported } from "./focused-windows";
import { LayoutControlsProvider } from "./layout-controls";
import { DETAILS_SIDEBAR_WIDTH, useWindowSyncRunner, WindowEditorFormattingActions } from "./main-app";
import { ActiveNoteEditor, NoteDetailsSidebar, useClearSelectionOnPress, WorkspaceToolbar } from "./note-view";
import { NoteTabs } from "./note-tabs";
import { flushAllNotesDataSaves } from "./notes-data";
import { useSidebarResize } from "./sidebar-resize";
import { NotesWorkspaceProvider, useNotesWorkspace } from "./notes-workspace-provider";
import { SyncSignInNotice } from "./sync-sign-in-notice";

export const EMPTY_FOCUSED_WINDOW_CLOSE_DELAY_MS = 150;

export interface FocusedWindowCloseCleanupDeps {
  desktop: () => boolean;
  listen: (handler: (event: CloseRequestedEvent) => Promise<void>) => Promise<UnlistenFn>;
  /** Writes what the window's editors and pending saves still hold. */
  flushSaves: () => Promise<void>;
  removeSession: (input: { windowId: string; organizationId: string }) => Promise<void>;
  destroy: () => Promise<void>;
}

const hostCloseCleanupDeps: FocusedWindowCloseCleanupDeps = {
  desktop: isDesktopShell,
  listen: (handler) => onCloseRequested(handler),
  flushSaves: flushAllNotesDataSaves,
  removeSession: (input) => windowSessionService.remove(input),
  destroy: () => destroyWindow(),
};

/**
 * On the first close request of a focused window: the request is held, the
 * window's pending text is written, its session is deleted, and then the
 * window is destroyed. Requests that arrive while this runs wait for it;
 * requests after it pass.
 */
export function useFocusedWindowCloseCleanup(depsOverride?: Partial<FocusedWindowCloseCleanupDeps>) {
  const bootstrap = useWindowBootstrap();
  const depsRef = useRef({ ...hostCloseCleanupDeps, ...depsOverride });
  const { kind, sessionId } = bootstrap;
  const organizationId = bootstrap.scope.organizationId;
  useEffect(() => {
    const deps = depsRef.current;
    if (kind !== "focused" || !deps.desktop()) return;
    let phase: "open" | "cleaning" | "done" = "open";
    let stopped = false;
    let unlisten: UnlistenFn | null = null;
    deps
      .listen(async (event) => {
        if (phase === "done") return;
        event.preventDefault();
        if (phase === "cleaning") return;
        phase = "cleaning";
        try {
          await deps.flushSaves();
        } catch (error) {
          console.error("Failed to write pending notes before close.", error);
        }
        try {
          await deps.removeSession({ windowId: sessionId, organizationId });
        } catch (error) {
          console.error(FOCUSED_WINDOW_MESSAGES.deleteBeforeClose, error);
        }
        phase = "done";
        await deps.destroy().catch((error: unknown) => console.error("Failed to close the focused window.", error));
      })
      .then(
        (stop) => {
          if (stopped) stop();
          else unlisten = stop;
        },
        (error: unknown) => console.error(FOCUSED_WINDOW_MESSAGES.installCleanup, error),
      );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [kind, organizationId, sessionId]);
}

/**
 * Closes the window once, `EMPTY_FOCUSED_WINDOW_CLOSE_DELAY_MS` after it is
 * ready and has no tabs; tabs that appear in the meantime cancel the close.
 * A failed close is logged and may be tried again.
 */
export function useEmptyWindowAutoClose({ enabled, empty, close }: { enabled: boolean; empty: boolean; close: () => Promise<void> }) {
  const attempted = useRef(false);
  const closeRef = useRef(close);
  closeRef.current = close;
  const [retry, setRetry] = useState(0);
  useEffect(() => {
    if (!enabled || !empty || attempted.current) return;
    const timer = setTimeout(() => {
      attempted.current = true;
      closeRef.current().catch((error: unknown) => {
        console.error(FOCUSED_WINDOW_MESSAGES.autoClose, error);
        attempted.current = false;
        setRetry((value) => value + 1);
      });
    }, EMPTY_FOCUSED_WINDOW_CLOSE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [enabled, empty, retry]);
}

export function FocusedWindowView() {
  const workspace = useNotesWorkspace();
  const { openNoteIds, alwaysOnTop, toggleAlwaysOnTop, isHydrating, isHydratingNoteLocking, isCreatingNote, createNoteInTabs } = workspace;
  const alwaysOnTopSupported = useAlwaysOnTopSupported();
  const [detailsOpen, setDetailsOpen] = useState(false);
  // Focused sessions keep no sidebar width: it lasts while the window does.
  const details = useSidebarResize({ shown: DETAILS_SIDEBAR_WIDTH.start, range: DETAILS_SIDEBAR_WIDTH, grows: -1 });
  const onPointerDown = useClearSelectionOnPress(null);

  const ready = !isHydrating && !isHydratingNoteLocking;
  const empty = ready && openNoteIds.length === 0;
  const desktop = isDesktopShell();
  const close = useCallback(() => closeWindow(), []);
  useEmptyWindowAutoClose({ enabled: ready && desktop, empty, close });

  const toggleDetails = useCallback(() => setDetailsOpen((value) => !value), []);
  const controls = useMemo<LayoutControls>(
    () => ({
      leftSidebarOpen: false,
      noteDetailsOpen: detailsOpen,
      toggleLeftSidebar: () => {},
      toggleNoteDetails: toggleDetails,
      openNoteDetails: () => setDetailsOpen(true),
    }),
    [detailsOpen, toggleDetails],
  );

  let content: ReactNode;
  if (empty && desktop) content = <div className="flex-1" data-slot="focused-window-empty" />;
  else {
    content = (
      <div className="flex min-h-0 flex-1 flex-col pt-2" onPointerDown={onPointerDown} data-slot="focused-note-column">
        {workspace.workspaceError && (
          <div role="alert" className="mx-auto mb-2 w-full max-w-[48rem] px-4">
            <div className="rounded-md border border-destructive/40 bg-destructive/5 px-3 py-2 text-xs text-destructive">
              <p className="font-medium">{workspace.workspaceError}</p>
            </div>
          </div>
        )}
        <ActiveNoteEditor />
      </div>
    );
  }

  const alwaysOnTopLabel = alwaysOnTop ? "Disable always-on-top" : "Enable always-on-top";
  return (
    <LayoutControlsProvider value={controls}>
      <AppActionsHost>
        <div className="flex h-svh min-w-0 flex-1 overflow-hidden" data-slot="focused-window-view">
          <main className="relative flex min-h-0 min-w-0 flex-1 flex-col overflow-hidden bg-background">
            <WorkspaceToolbar view="focused" open={false} className="mt-2 pl-[100px]">
              <NoteTabs />
              <Button
                variant="ghost"
                size="icon-sm"
                title="New note"
                aria-label="New note"
                disabled={isCreatingNote}
                onClick={() => void createNoteInTabs()}
              >
                <PlusIcon />
              </Button>
              <Button
                variant="ghost"
                size="icon-sm"
                className="hidden md:inline-flex"
                title="Open note details"
                aria-label="Open note details"
                aria-pressed={detailsOpen}
                onClick={toggleDetails}
              >
                <PanelRightIcon />
              </Button>
              <Button
                variant="ghost"
                size="icon-sm"
                title={alwaysOnTopSupported ? alwaysOnTopLabel : "Always-on-top is not available on this desktop"}
                aria-label={alwaysOnTopLabel}
                aria-pressed={alwaysOnTop}
                disabled={!alwaysOnTopSupported}
                data-slot="always-on-top"
                onClick={toggleAlwaysOnTop}
              >
                <PinIcon className={cn(alwaysOnTop && "fill-current")} />
              </Button>
            </WorkspaceToolbar>
            <SyncSignInNotice />
            {content}
          </main>
          <NoteDetailsSidebar
            open={detailsOpen}
            width={details.width}
            showResizeHandle={detailsOpen}
            isResizing={details.isResizing}
            onResizeStart={details.onResizeStart}
          />
        </div>
      </AppActionsHost>
    </LayoutControlsProvider>
  );
}

function FocusedWindowCloseCleanup() {
  useFocusedWindowCloseCleanup();
  return null;
}

/** Root of a signed-in focused window. */
export function FocusedApp() {
  return (
    <>
      <FocusedWindowCloseCleanup />
      <NoteLockVaultProvider>
        <NotesWorkspaceProvider useSyncRunner={useWindowSyncRunner} onVaultSetupRequired={(noteIds) => requestVaultPassword(noteIds)}>
          <SidebarProvider className="h-svh overflow-hidden" data-slot="focused-app">
            <WindowEditorFormattingActions>
              <FocusedWindowView />
            </WindowEditorFormattingActions>
          </SidebarProvider>
        </NotesWorkspaceProvider>
      </NoteLockVaultProvider>
    </>
  );
}
