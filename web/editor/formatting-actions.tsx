// The editor formatting actions of a window: the mounted note view registers its
// auto-format, find and replace functions here, and the window's app actions ask whether
// they are available and run them.
import { createContext, type ReactNode, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";

type Handler = () => unknown;

export interface EditorFormattingActionValue {
  canAutoFormatNote: boolean;
  canOpenFind: boolean;
  canOpenReplace: boolean;
  runAutoFormatNote: () => Promise<void>;
  runOpenFind: () => void;
  runOpenReplace: () => void;
  registerAutoFormatNoteHandler: (handler: Handler | null) => void;
  registerOpenFindHandler: (handler: Handler | null) => void;
  registerOpenReplaceHandler: (handler: Handler | null) => void;
}

const EditorFormattingActionContext = createContext<EditorFormattingActionValue | null>(null);

export interface EditorFormattingActionProviderProps {
  children?: ReactNode;
  /** The window's active note state, from the workspace. */
  hasActiveNote?: boolean;
  isActiveNoteContentLoading?: boolean;
  isActiveNoteEffectivelyLocked?: boolean;
}

export function EditorFormattingActionProvider({
  children,
  hasActiveNote = true,
  isActiveNoteContentLoading = false,
  isActiveNoteEffectivelyLocked = false,
}: EditorFormattingActionProviderProps) {
  const [autoFormat, setAutoFormat] = useState<{ run: Handler } | null>(null);
  const [openFind, setOpenFind] = useState<{ run: Handler } | null>(null);
  const [openReplace, setOpenReplace] = useState<{ run: Handler } | null>(null);
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);

  const canAutoFormatNote =
    autoFormat !== null && hasActiveNote && !isActiveNoteContentLoading && !isActiveNoteEffectivelyLocked && !running;
  const canOpenFind = openFind !== null && hasActiveNote && !isActiveNoteContentLoading;
  const canOpenReplace = openReplace !== null && hasActiveNote && !isActiveNoteContentLoading;

  const runAutoFormatNote = useCallback(async () => {
    if (!canAutoFormatNote || !autoFormat || runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    try {
      await autoFormat.run();
    } catch (error) {
      console.error("Failed to auto format note", error);
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  }, [autoFormat, canAutoFormatNote]);

  const value = useMemo<EditorFormattingActionValue>(
    () => ({
      canAutoFormatNote,
      canOpenFind,
      canOpenReplace,
      runAutoFormatNote,
      runOpenFind: () => {
        if (canOpenFind) openFind?.run();
      },
      runOpenReplace: () => {
        if (canOpenReplace) openReplace?.run();
      },
      registerAutoFormatNoteHandler: (handler) => setAutoFormat(handler ? { run: handler } : null),
      registerOpenFindHandler: (handler) => setOpenFind(handler ? { run: handler } : null),
      registerOpenReplaceHandler: (handler) => setOpenReplace(handler ? { run: handler } : null),
    }),
    [canAutoFormatNote, canOpenFind, canOpenReplace, runAutoFormatNote, openFind, openReplace],
  );

  return <EditorFormattingActionContext.Provider value={value}>{children}</EditorFormattingActionContext.Provider>;
}

export function useEditorFormattingAction(): EditorFormattingActionValue {
  const value = useContext(EditorFormattingActionContext);
  if (!value) throw new Error("useEditorFormattingAction must be used within EditorFormattingActionProvider.");
  return value;
}

function useRegister(
  select: (value: EditorFormattingActionValue) => (handler: Handler | null) => void,
  handler: Handler | null | undefined,
) {
  const value = useContext(EditorFormattingActionContext);
  const register = value ? select(value) : null;
  useEffect(() => {
    if (!register) return;
    register(handler ?? null);
    return () => register(null);
    // The register functions are stable in effect: they only set the provider's slots.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the register functions only set the provider's slots; a provider appearing or going is what re-registers
  }, [handler, value === null]);
}

export function useRegisterAutoFormatNoteHandler(handler: Handler | null | undefined): void {
  useRegister((value) => value.registerAutoFormatNoteHandler, handler);
}

export function useRegisterOpenFindHandler(handler: Handler | null | undefined): void {
  useRegister((value) => value.registerOpenFindHandler, handler);
}

export function useRegisterOpenReplaceHandler(handler: Handler | null | undefined): void {
  useRegister((value) => value.registerOpenReplaceHandler, handler);
}
