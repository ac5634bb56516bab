// What the app actions may ask of the mounted note editor (find, replace,
// auto-format). The editor registers its functions here while it is mounted;
// without an editor every capability is off.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import type { EditorActionCapabilities } from "./app-actions";

export interface EditorFormattingActions extends EditorActionCapabilities {
  runOpenFind: () => void;
  runOpenReplace: () => void;
  runAutoFormatNote: () => void;
}

export interface EditorActionRegistration {
  openFind?: () => void;
  openReplace?: () => void;
  autoFormat?: () => void;
}

const none: EditorFormattingActions = {
  canOpenFind: false,
  canOpenReplace: false,
  canAutoFormatNote: false,
  runOpenFind: () => {},
  runOpenReplace: () => {},
  runAutoFormatNote: () => {},
};

const ActionsContext = createContext<EditorFormattingActions>(none);
const RegisterContext = createContext<(registration: EditorActionRegistration | null) => void>(() => {});

export function EditorActionsProvider({ children }: { children?: ReactNode }) {
  const [registration, setRegistration] = useState<EditorActionRegistration | null>(null);
  const register = useCallback((next: EditorActionRegistration | null) => setRegistration(next), []);
  const actions = useMemo<EditorFormattingActions>(
    () => ({
      canOpenFind: !!registration?.openFind,
      canOpenReplace: !!registration?.openReplace,
      canAutoFormatNote: !!registration?.autoFormat,
      runOpenFind: () => registration?.openFind?.(),
      runOpenReplace: () => registration?.openReplace?.(),
      runAutoFormatNote: () => registration?.autoFormat?.(),
    }),
    [registration],
  );
  return (
    <RegisterContext.Provider value={register}>
      <ActionsContext.Provider value={actions}>{children}</ActionsContext.Provider>
    </RegisterContext.Provider>
  );
}

export function useEditorFormattingActions(): EditorFormattingActions {
  return useContext(ActionsContext);
}

export function useRegisterEditorActions(): (registration: EditorActionRegistration | null) => void {
  return useContext(RegisterContext);
}
