// Runs "Export all notes" for a window: the vault check for locked notes, the
// folder dialog, the export with its progress, and the closing report.
import { useCallback, useRef, useState } from "react";
import { Button } from "@/ui/button";
import { errorMessage as messageOf } from "@/lib/errors";
import { openPath } from "@/lib/opener";
import { useModal } from "../modal";
import { useNotesWorkspace } from "../notes-workspace-provider";
import type { DeviceUnlockResult } from "../vault";
import { createExportFileSystem, pickExportDestination } from "./export-host";
import type { ExportFileSystem, ExportProgress } from "./export-notes";

export const EXPORT_WARNINGS_TEXT = "Some attachments or references could not be exported. Details are included in pennova-export.json.";

export interface ExportAllNotesDeps {
  pickDestination?: () => Promise<string | null>;
  createFileSystem?: () => ExportFileSystem;
  openFolder?: (path: string) => Promise<void>;
}

export interface ExportAllNotes {
  runExportAllNotes: (options?: { skipVaultCheck?: boolean }) => Promise<void>;
  isExporting: boolean;
  progress: ExportProgress | null;
  vaultPromptOpen: boolean;
  setVaultPromptOpen: (open: boolean) => void;
  submitPassword: (password: string) => Promise<void>;
  requestDeviceUnlock: () => Promise<DeviceUnlockResult>;
  isVaultConfigured: boolean;
  canUseDeviceUnlock: boolean;
  isVaultBusy: boolean;
  errorMessage: string | null;
}

export function useExportAllNotes(deps: ExportAllNotesDeps = {}): ExportAllNotes {
  const workspace = useNotesWorkspace();
  const { modal, close } = useModal();
  const [isExporting, setIsExporting] = useState(false);
  const [progress, setProgress] = useState<ExportProgress | null>(null);
  const [vaultPromptOpen, setVaultPromptOpen] = useState(false);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const waiting = useRef(false);
  const running = useRef(false);
  const latest = useRef({ workspace, deps });
  latest.current = { workspace, deps };

  const showResult = useCallback(
    (title: string, body: string) =>
      modal({
        title,
        description: body,
        footer: <Button onClick={close}>Close</Button>,
      }),
    [close, modal],
  );

  const runExportAllNotes = useCallback(
    async ({ skipVaultCheck = false }: { skipVaultCheck?: boolean } = {}) => {
      const { workspace: ws, deps: d } = latest.current;
      if (running.current) return;
      if (!skipVaultCheck && !ws.vaultUnlocked && ws.notes.some((note) => note.locked)) {
        waiting.current = true;
        setVaultPromptOpen(true);
        return;
      }
      waiting.current = false;
      running.current = true;
      try {
        const outputDirectory = await (d.pickDestination ?? pickExportDestination)();
        if (!outputDirectory) return;
        setIsExporting(true);
        setProgress(null);
        try {
          // The exporter (and the note format it rewrites) loads with the first export.
          const { exportNotesToFolder, exportSummaryText } = await import("./export-notes");
          const result = await exportNotesToFolder(
            { outputDirectory, organizationId: ws.organizationId, onProgress: setProgress },
            (d.createFileSystem ?? createExportFileSystem)(),
          );
          try {
            await (d.openFolder ?? openPath)(result.rootDirectory);
          } catch (error) {
            console.error("Failed to open export folder", error);
          }
          const summary = exportSummaryText(result);
          showResult("Export complete", result.warningCount > 0 ? `${summary} ${EXPORT_WARNINGS_TEXT}` : summary);
        } catch (error) {
          showResult("Export failed", typeof error === "string" && error ? error : messageOf(error, "Failed to export notes."));
        }
      } finally {
        running.current = false;
        setIsExporting(false);
        setProgress(null);
      }
    },
    [showResult],
  );

  const submitPassword = useCallback(
    async (password: string) => {
      const ws = latest.current.workspace;
      try {
        await ws.unlockVault(password);
        setErrorMessage(null);
      } catch (error) {
        setErrorMessage(messageOf(error, "Failed to unlock the vault."));
        throw error;
      }
      setVaultPromptOpen(false);
      if (waiting.current) await runExportAllNotes({ skipVaultCheck: true });
    },
    [runExportAllNotes],
  );

  const requestDeviceUnlock = useCallback(async () => {
    const outcome = await latest.current.workspace.unlockVaultWithDeviceAuth();
    if (outcome === "unlocked" && waiting.current) {
      setVaultPromptOpen(false);
      await runExportAllNotes({ skipVaultCheck: true });
    }
    return outcome;
  }, [runExportAllNotes]);

  const setPromptOpen = useCallback((open: boolean) => {
    setVaultPromptOpen(open);
    if (!open) waiting.current = false;
  }, []);

  return {
    runExportAllNotes,
    isExporting,
    progress,
    vaultPromptOpen,
    setVaultPromptOpen: setPromptOpen,
    submitPassword,
    requestDeviceUnlock,
    isVaultConfigured: workspace.isVaultConfigured,
    canUseDeviceUnlock: false,
    isVaultBusy: workspace.isVaultBusy,
    errorMessage: errorMessage ?? workspace.noteLockError,
  };
}

const phaseLabels: Record<ExportProgress["phase"], string> = {
  loading: "Loading notes...",
  copying_attachments: "Exporting notes...",
  writing_manifest: "Writing manifest...",
};

/** A small panel in the window's corner while an export runs. */
export function ExportProgressPanel({ isExporting, progress }: { isExporting: boolean; progress: ExportProgress | null }) {
  if (!isExporting) return null;
  const label = progress ? phaseLabels[progress.phase] : "Exporting notes...";
  const counts = progress && progress.phase === "copying_attachments" ? ` ${progress.completed} / ${progress.total}` : "";
  const ratio = progress && progress.total > 0 ? Math.min(1, progress.completed / progress.total) : 0;
  return (
    <div
      role="status"
      aria-live="polite"
      data-slot="export-progress"
      className="fixed right-4 bottom-4 z-50 grid w-64 gap-2 rounded-md border bg-popover p-3 text-sm text-popover-foreground shadow-md"
    >
      <span>
        {label}
        {counts}
      </span>
      <div className="h-1.5 overflow-hidden rounded-full bg-muted">
        <div className="h-full bg-primary transition-[width]" style={{ width: `${Math.round(ratio * 100)}%` }} />
      </div>
    </div>
  );
}
