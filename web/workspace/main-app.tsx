// The signed-in main window: workspace provider, the left sidebar, the note
// view and the note-details sidebar, with the layout controls the actions use.
import { useCallback, useMemo, useState } from "react";
import { SidebarProvider, useSidebar } from "@/ui/sidebar";
import type { LayoutControls } from "./app-actions";
import { AppActionsHost } from "./app-actions-host";
import { EditorActionsProvider } from "./editor-actions";
import { LayoutControlsProvider } from "./layout-controls";
import { LeftSidebar } from "./left-sidebar";
import { MainView, NoteDetailsSidebar } from "./note-view";
import { NotesWorkspaceProvider, useLayoutWorkspace } from "./notes-workspace-provider";

export const LEFT_SIDEBAR_WIDTH = { start: 220, min: 200, max: 300 } as const;
export const DETAILS_SIDEBAR_WIDTH = { start: 280, min: 240, max: 360 } as const;

export function clampWidth(value: number, range: { min: number; max: number }): number {
  return Math.round(Math.min(range.max, Math.max(range.min, value)));
}

export function MainLayout() {
  const { open, toggleSidebar } = useSidebar();
  const { windowSession } = useLayoutWorkspace();
  const [noteDetailsOpen, setNoteDetailsOpen] = useState(false);
  const storedWidth = windowSession && "right_sidebar_width" in windowSession ? windowSession.right_sidebar_width : null;
  const detailsWidth = storedWidth ?? DETAILS_SIDEBAR_WIDTH.start;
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
      <AppActionsHost />
      <LeftSidebar width={LEFT_SIDEBAR_WIDTH.start} />
      <div className="flex h-svh min-w-0 flex-1">
        <MainView noteDetailsOpen={noteDetailsOpen} toggleNoteDetails={toggleNoteDetails} />
        <NoteDetailsSidebar open={noteDetailsOpen} width={detailsWidth} />
      </div>
    </LayoutControlsProvider>
  );
}

export function MainApp() {
  return (
    <NotesWorkspaceProvider onVaultSetupRequired={() => window.dispatchEvent(new CustomEvent("pennova:vault-setup-requested"))}>
      <SidebarProvider className="h-svh overflow-hidden" data-slot="main-app">
        <EditorActionsProvider>
          <MainLayout />
        </EditorActionsProvider>
      </SidebarProvider>
    </NotesWorkspaceProvider>
  );
}
