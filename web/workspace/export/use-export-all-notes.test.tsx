import "@/ui/testing/dom";
import { act, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ModalProvider } from "../modal";
import type { ExportFileSystem, ExportResult } from "./export-notes";
import { EXPORT_WARNINGS_TEXT, useExportAllNotes } from "./use-export-all-notes";

const workspace = {
  organizationId: "org-1",
  notes: [] as Array<{ id: string; locked: boolean }>,
  vaultUnlocked: false,
  isVaultConfigured: true,
  isVaultBusy: false,
  noteLockError: null,
  unlockVault: vi.fn(async () => {}),
  unlockVaultWithDeviceAuth: vi.fn(async () => "unlocked" as const),
};
vi.mock("../notes-workspace-provider", () => ({ useNotesWorkspace: () => workspace }));

const exportNotes = vi.fn<(...args: unknown[]) => Promise<ExportResult>>();
vi.mock("./export-notes", async (original) => ({
  ...(await original<typeof import("./export-notes")>()),
  exportNotesToFolder: (...args: unknown[]) => exportNotes(...args),
}));

const result: ExportResult = {
  outputDirectory: "/home/u/out",
  rootDirectory: "/home/u/out/pennova-export-x",
  manifestPath: "/home/u/out/pennova-export-x/pennova-export.json",
  noteCount: 12,
  attachmentCount: 1,
  warningCount: 0,
  warnings: [],
};

function setup() {
  const deps = {
    pickDestination: vi.fn(async (): Promise<string | null> => "/home/u/out"),
    createFileSystem: () => ({}) as ExportFileSystem,
    openFolder: vi.fn(async () => {}),
  };
  const wrapper = ({ children }: { children: ReactNode }) => <ModalProvider>{children}</ModalProvider>;
  const view = renderHook(() => useExportAllNotes(deps), { wrapper });
  return { ...view, deps };
}

// The exporter and the modal's view load on first use; loading them here keeps
// those loads (which can take seconds on a busy machine) out of each case's waits.
beforeAll(async () => {
  await Promise.all([import("./export-notes"), import("../modal-view")]);
}, 60_000);

beforeEach(() => {
  workspace.notes = [];
  workspace.vaultUnlocked = false;
  exportNotes.mockReset();
});

describe("useExportAllNotes", () => {
  it.each([
    ["no warnings", 0, "12 notes and 1 attachment exported."],
    ["a warning", 1, `12 notes and 1 attachment exported with 1 warning. ${EXPORT_WARNINGS_TEXT}`],
  ])("success with %s opens the folder and reports", async (_, warningCount, text) => {
    exportNotes.mockResolvedValue({ ...result, warningCount });
    const { result: hook, deps } = setup();
    await act(() => hook.current.runExportAllNotes());
    expect(exportNotes.mock.calls[0][0]).toMatchObject({ outputDirectory: "/home/u/out", organizationId: "org-1" });
    expect(deps.openFolder).toHaveBeenCalledWith(result.rootDirectory);
    expect(await screen.findByText("Export complete")).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(hook.current.isExporting).toBe(false);
  });

  it("a failure shows Export failed with the error's text", async () => {
    exportNotes.mockRejectedValue(new Error("forbidden path: /etc/x"));
    const { result: hook } = setup();
    await act(() => hook.current.runExportAllNotes());
    expect(await screen.findByText("Export failed")).toBeInTheDocument();
    expect(screen.getByText("forbidden path: /etc/x")).toBeInTheDocument();
  });

  it("a cancelled folder dialog ends quietly", async () => {
    const { result: hook, deps } = setup();
    deps.pickDestination.mockResolvedValue(null);
    await act(() => hook.current.runExportAllNotes());
    expect(exportNotes).not.toHaveBeenCalled();
  });

  it("locked notes with the vault locked ask first; the right password runs the waiting export", async () => {
    workspace.notes = [{ id: "n1", locked: true }];
    exportNotes.mockResolvedValue(result);
    const { result: hook } = setup();
    await act(() => hook.current.runExportAllNotes());
    expect(hook.current.vaultPromptOpen).toBe(true);
    expect(exportNotes).not.toHaveBeenCalled();
    await act(() => hook.current.submitPassword("secret"));
    expect(workspace.unlockVault).toHaveBeenCalledWith("secret");
    expect(hook.current.vaultPromptOpen).toBe(false);
    expect(exportNotes).toHaveBeenCalledTimes(1);
  });

  it("a wrong password keeps the prompt open with the vault's error", async () => {
    workspace.notes = [{ id: "n1", locked: true }];
    workspace.unlockVault.mockRejectedValueOnce(new Error("Incorrect password."));
    const { result: hook } = setup();
    await act(() => hook.current.runExportAllNotes());
    await act(() => hook.current.submitPassword("nope").catch(() => {}));
    expect(hook.current.vaultPromptOpen).toBe(true);
    expect(hook.current.errorMessage).toBe("Incorrect password.");
    expect(exportNotes).not.toHaveBeenCalled();
  });
});
