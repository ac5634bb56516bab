// The signed-in main window: workspace provider, the left sidebar, the note
// view and the note-details sidebar, with the layout controls the actions use.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { EditorFormattingActionProvider } from "@/editor";
import { SidebarProvider, useSidebar } from "@/ui/sidebar";
import type { LayoutControls } from "./app-actions";
import { AppActionsHost, requestVaultPassword } from "./app-actions-host";
import { removeStaleFocusedSessions } from "./focused-windows";
import { LayoutControlsProvider } from "./layout-controls";
import { LeftSidebar } from "./left-sidebar";
import { MainView, NoteDetailsSidebar } from "./note-view";
import { clampWidth, useSidebarResize } from "./sidebar-resize";
import { useNativeAuthSession } from "@/auth/use-native-auth-session";
import { useCloudSyncRunner } from "@/sync/use-cloud-sync";
import { NoteLockVaultProvider } from "@/vault/workspace-vault";
import { NotesWorkspaceProvider, useEditorWorkspace, useLayoutWorkspace } from "./notes-workspace-provider";

export const LEFT_SIDEBAR_WIDTH = { start: 220, min: 200, max: 300 } as const;
export const DETAILS_SIDEBAR_WIDTH = { start: 280, min: 240, max: 360 } as const;

export { clampWidth };

/**
 * Once per organisation the main window shows: the stored sessions of focused
 * windows that are gone (the program quit with them open) are removed.
 */
export function useStaleFocusedSessionCleanup(organizationId: string | null | undefined): void {
  useEffect(() => {
    if (organizationId == null) return;
    const pageStart = new Date(performance.timeOrigin).toISOString();
    removeStaleFocusedSessions(organizationId, pageStart).catch((error: unknown) =>
      console.error("Removing the sessions of closed focused windows failed", error),
    );
  }, [organizationId]);
}

export function MainLayout() {
  const { open, toggleSidebar, isMobile } = useSidebar();
  useStaleFocusedSessionCleanup(useEditorWorkspace().organizationId);
  const { windowSession, setRightSidebarWidth } = useLayoutWorkspace();
  const [noteDetailsOpen, setNoteDetailsOpen] = useState(false);
  const storedWidth = windowSession && "right_sidebar_width" in windowSession ? windowSession.right_sidebar_width : null;
  // The left width lasts as long as the page; the details width is kept in the window session.
  const left = useSidebarResize({ shown: LEFT_SIDEBAR_WIDTH.start, range: LEFT_SIDEBAR_WIDTH, grows: 1 });
  const details = useSidebarResize({
    shown: storedWidth ?? DETAILS_SIDEBAR_WIDTH.start,
    range: DETAILS_SIDEBAR_WIDTH,
    grows: -1,
    onEnd: setRightSidebarWidth,
  });
  const toggleNoteDetails = useCallback(() => setNoteDetailsOpen((value) => !value), []);
  const controls = useMemo<LayoutControls>(
    () => ({
      leftSidebarOpen: open,
      noteDetailsOpen,
      toggleLeftSidebar: toggleSidebar,
      toggleNoteDetails,
      openNoteDetails: () => setNoteDetailsOpen(true),
    }),
    [noteDetailsOpen, open, toggleNoteDetails, toggleSidebar],
  );
  return (
    <LayoutControlsProvider value={controls}>
      <AppActionsHost>
        <LeftSidebar
          width={left.width}
          showResizeHandle={open && !isMobile}
          isResizing={left.isResizing}
          onResizeStart={left.onResizeStart}
        />
        <div className="flex h-svh min-w-0 flex-1">
          <MainView noteDetailsOpen={noteDetailsOpen} toggleNoteDetails={toggleNoteDetails} />
          <NoteDetailsSidebar
            open={noteDetailsOpen}
            width={details.width}
            showResizeHandle={noteDetailsOpen}
            isResizing={details.isResizing}
            onResizeStart={details.onResizeStart}
          />
        </div>
      </AppActionsHost>
    </LayoutControlsProvider>
  );
}

/** The window's sync runner for the workspace's organisation. */
export function useWindowSyncRunner(organizationId: string): void {
  const { session, isHydrating } = useNativeAuthSession();
  useCloudSyncRunner(organizationId, { signedIn: isHydrating ? undefined : session !== null });
}

/** The window's editor formatting actions, available by the state of the window's active note. */
export function WindowEditorFormattingActions({ children }: { children?: ReactNode }) {
  const { activeNoteSummary, isActiveNoteContentLoading, isActiveNoteEffectivelyLocked } = useEditorWorkspace();
  return (
    <EditorFormattingActionProvider
      hasActiveNote={activeNoteSummary !== null && activeNoteSummary !== undefined}
      isActiveNoteContentLoading={isActiveNoteContentLoading}
      isActiveNoteEffectivelyLocked={isActiveNoteEffectivelyLocked}
    >
      {children}
    </EditorFormattingActionProvider>
  );
}

export function MainApp() {
  return (
    <NoteLockVaultProvider>
      <NotesWorkspaceProvider useSyncRunner={useWindowSyncRunner} onVaultSetupRequired={(noteIds) => requestVaultPassword(noteIds)}>
        <SidebarProvider className="h-svh overflow-hidden" data-slot="main-app">
          <WindowEditorFormattingActions>
            <MainLayout />
          </WindowEditorFormattingActions>
        </SidebarProvider>
      </NotesWorkspaceProvider>
    </NoteLockVaultProvider>
  );
}
