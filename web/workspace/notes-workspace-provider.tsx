// Runs the window's workspace controller and hands its state to the views in
// six slices, so that a view redraws only when its own slice changes.
import { createContext, useCallback, useContext, useMemo, type ReactNode } from "react";
import { useNativeAuthSession } from "@/auth/use-native-auth-session";
import { useOnlineStatus } from "@/shell/environment";
import { useWindowBootstrap } from "@/shell/window-bootstrap-context";
import { useNoteNotices } from "./note-notices";
import { NoteDndProvider, type UnhandledNoteDrop } from "./note-dnd-provider";
import { useFlushBeforeQuit } from "./flush-before-quit";
import { useNotesWorkspaceController, type NotesWorkspace, type NotesWorkspaceControllerOptions } from "./use-notes-workspace-controller";

function pick<T, K extends keyof T>(source: T, keys: readonly K[]): Pick<T, K> {
  const out = {} as Pick<T, K>;
  for (const key of keys) out[key] = source[key];
  return out;
}

const editorKeys = [
  "organizationId",
  "notes",
  "pendingEditorFocusNoteId",
  "pendingEditorFocusAt",
  "activeNote",
  "activeNoteSummary",
  "workspaceError",
  "isHydrating",
  "isHydratingNoteLocking",
  "isCreatingNote",
  "isActiveNoteContentLoading",
  "isActiveNoteEffectivelyLocked",
  "isSavingActiveNote",
  "isActiveNoteSaveFailed",
  "selectNote",
  "getLoadedNotes",
  "createNote",
  "createNoteInTabs",
  "createWelcomeNote",
  "consumePendingEditorFocus",
  "updateNoteContent",
  "updateNoteMetadata",
  "renameNote",
  "configureVault",
  "unlockVault",
  "lockVault",
  "unlockVaultWithDeviceAuth",
  "openNoteInFocusedWindow",
  "openNotesInFocusedWindow",
] as const satisfies readonly (keyof NotesWorkspace)[];

const tabsKeys = [
  "displayActiveNoteId",
  "selectedNoteIds",
  "openNoteIds",
  "openNotes",
  "vaultUnlocked",
  "selectNoteWithModifiers",
  "navigateToNoteWithKeyboard",
  "insertNotesIntoCurrentWindowTabs",
  "windowSession",
  "closeNote",
] as const satisfies readonly (keyof NotesWorkspace)[];

const sidebarKeys = [
  "folders",
  "folderSidebarNotesById",
  "regularSidebarNotes",
  "activeNoteId",
  "displayActiveNoteId",
  "selectedNoteIds",
  "selectNoteWithModifiers",
  "navigateToNoteWithKeyboard",
  "isSearchActive",
  "isSearchingNotes",
  "searchSnippetByNoteId",
  "windowSession",
  "vaultUnlocked",
  "searchQuery",
  "setSearchQuery",
  "createNote",
  "createFolder",
  "renameFolder",
  "deleteFolder",
  "createNoteInFolder",
  "moveNotesToFolder",
  "moveNotesToUnfiled",
  "isCreatingNote",
] as const satisfies readonly (keyof NotesWorkspace)[];

const layoutKeys = [
  "windowSession",
  "setRightSidebarWidth",
  "activeNoteId",
  "createNoteInTabs",
  "isCreatingNote",
  "openNotesInFocusedWindow",
] as const satisfies readonly (keyof NotesWorkspace)[];

const selectionKeys = [
  "selectedNoteIds",
  "clearSelection",
  "selectNote",
  "selectOnlyNote",
  "selectNoteWithModifiers",
  "navigateToNoteWithKeyboard",
] as const satisfies readonly (keyof NotesWorkspace)[];

export type EditorWorkspace = Pick<NotesWorkspace, (typeof editorKeys)[number]>;
export type TabsWorkspace = Pick<NotesWorkspace, (typeof tabsKeys)[number]>;
export type SidebarWorkspace = Pick<NotesWorkspace, (typeof sidebarKeys)[number]>;
export type LayoutWorkspace = Pick<NotesWorkspace, (typeof layoutKeys)[number]>;
export type SelectionWorkspace = Pick<NotesWorkspace, (typeof selectionKeys)[number]>;

function sliceContext<T>(name: string) {
  const context = createContext<T | null>(null);
  const use = (): T => {
    const value = useContext(context);
    if (value === null) throw new Error(`${name} must be used within NotesWorkspaceProvider.`);
    return value;
  };
  return [context, use] as const;
}

const [EditorContext, useEditorWorkspace] = sliceContext<EditorWorkspace>("useEditorWorkspace");
const [TabsContext, useTabsWorkspace] = sliceContext<TabsWorkspace>("useTabsWorkspace");
const [SidebarContext, useSidebarWorkspace] = sliceContext<SidebarWorkspace>("useSidebarWorkspace");
const [LayoutContext, useLayoutWorkspace] = sliceContext<LayoutWorkspace>("useLayoutWorkspace");
const [SelectionContext, useSelectionWorkspace] = sliceContext<SelectionWorkspace>("useSelectionWorkspace");
const [WholeContext, useNotesWorkspace] = sliceContext<NotesWorkspace>("useNotesWorkspace");

export { useEditorWorkspace, useTabsWorkspace, useSidebarWorkspace, useLayoutWorkspace, useSelectionWorkspace, useNotesWorkspace };

/** The window's workspace, or null in a window without one (the signed-out window). */
export function useOptionalNotesWorkspace(): NotesWorkspace | null {
  return useContext(WholeContext);
}

/** Memoises a slice on the identity of each of its members. */
function useSlice<K extends keyof NotesWorkspace>(workspace: NotesWorkspace, keys: readonly K[]): Pick<NotesWorkspace, K> {
  const values = keys.map((key) => workspace[key]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the slice is new exactly when one of its members is
  return useMemo(() => pick(workspace, keys), values);
}

export interface NotesWorkspaceProviderProps extends Partial<Omit<NotesWorkspaceControllerOptions, "bootstrap" | "session" | "online">> {
  children?: ReactNode;
  /** The window's sync runner for the organisation; it runs beside the controller. */
  useSyncRunner?: (organizationId: string) => void;
}

function useSyncRunnerSlot(run: ((organizationId: string) => void) | undefined, organizationId: string) {
  // The runner is fixed for the provider's life, so the hook order never changes.
  const hook = useMemo(() => run ?? (() => {}), []); // eslint-disable-line react-hooks/exhaustive-deps -- the runner is fixed for the provider's life, so the hook order never changes
  hook(organizationId);
}

export function NotesWorkspaceProvider({ children, useSyncRunner, ...options }: NotesWorkspaceProviderProps) {
  const bootstrap = useWindowBootstrap();
  const { session } = useNativeAuthSession();
  const online = useOnlineStatus();
  const workspace = useNotesWorkspaceController({ ...options, bootstrap, session, online });
  const organizationId = workspace.organizationId.trim();
  useSyncRunnerSlot(organizationId === "" ? undefined : useSyncRunner, organizationId);
  useFlushBeforeQuit();
  useNoteNotices(organizationId, workspace.selectNote);

  const editor = useSlice(workspace, editorKeys);
  const tabs = useSlice(workspace, tabsKeys);
  const sidebar = useSlice(workspace, sidebarKeys);
  const layout = useSlice(workspace, layoutKeys);
  const selection = useSlice(workspace, selectionKeys);
  const { tearOutNotesToNewFocusedWindow } = workspace;
  // A note drag that no window took tears its notes out into a new focused window at the drop point.
  const onUnhandledNoteDrop = useCallback(
    ({ payload, dropPoint }: UnhandledNoteDrop) =>
      void tearOutNotesToNewFocusedWindow({
        noteIds: payload.noteIds,
        sourceSessionId: payload.sourceSessionId,
        sourceKind: payload.sourceKind,
        dropPoint: dropPoint ? { x: dropPoint.screenX, y: dropPoint.screenY } : null,
      }),
    [tearOutNotesToNewFocusedWindow],
  );

  return (
    <WholeContext.Provider value={workspace}>
      <EditorContext.Provider value={editor}>
        <TabsContext.Provider value={tabs}>
          <SidebarContext.Provider value={sidebar}>
            <LayoutContext.Provider value={layout}>
              <SelectionContext.Provider value={selection}>
                <NoteDndProvider
                  organizationId={workspace.organizationId}
                  sessionId={workspace.windowSession?.id ?? null}
                  onUnhandledNoteDrop={onUnhandledNoteDrop}
                >
                  {children}
                </NoteDndProvider>
              </SelectionContext.Provider>
            </LayoutContext.Provider>
          </SidebarContext.Provider>
        </TabsContext.Provider>
      </EditorContext.Provider>
    </WholeContext.Provider>
  );
}
