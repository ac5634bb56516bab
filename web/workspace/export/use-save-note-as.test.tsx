import "@/ui/testing/dom";
import { act, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { ModalProvider } from "../modal";
import type { SaveFileHost } from "./export-host";
import { useSaveNoteAs } from "./use-save-note-as";

const workspace = {
  getLoadedNotes: vi.fn(async (ids: string[]) => ids.map((id) => ({ id, title: "Trip", content: "# Trip" }))),
};
vi.mock("../notes-workspace-provider", () => ({ useNotesWorkspace: () => workspace }));

function setup(writeTextFile: SaveFileHost["writeTextFile"]) {
  const host: SaveFileHost = {
    saveDialog: vi.fn(async () => "/home/u/trip.md"),
    exists: vi.fn(async () => false),
    writeTextFile: vi.fn(writeTextFile),
  };
  const wrapper = ({ children }: { children: ReactNode }) => <ModalProvider>{children}</ModalProvider>;
  const { result } = renderHook(() => useSaveNoteAs(host), { wrapper });
  return { saveAs: result.current, host };
}

afterEach(() => vi.restoreAllMocks());

// The file writer and the modal's view load on first use; loading them here keeps those
// loads (which can take seconds on a busy machine) out of each case's waits.
beforeAll(async () => {
  await Promise.all([import("./save-note-as"), import("../modal-view")]);
}, 60_000);

describe("Save as", () => {
  it.each([
    ["a refused path", () => Promise.reject(new Error("forbidden path: /home/u/trip.md"))],
    ["a full disk", () => Promise.reject(new Error("No space left on device"))],
  ])("a failed write (%s) is logged and reported in the Save failed modal, closed with Close", async (_case, write) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { saveAs, host } = setup(write);
    await act(() => saveAs("n1", "markdown"));
    expect(host.writeTextFile).toHaveBeenCalledWith("/home/u/trip.md", "# Trip");
    expect(logged).toHaveBeenCalledWith("Failed to save note as file", expect.any(Error));
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveTextContent("Save failed");
    expect(dialog).toHaveTextContent("The note could not be saved to the selected file.");
    const buttons = [...dialog.querySelectorAll("button")].map((button) => button.textContent?.trim()).filter(Boolean);
    expect(buttons).toContain("Close");
    await userEvent.click(screen.getAllByRole("button", { name: "Close" }).at(-1)!);
    await waitFor(() => expect(screen.queryByText("Save failed")).toBeNull());
  });

  it("a written file shows no modal", async () => {
    const { saveAs, host } = setup(async () => {});
    await act(() => saveAs("n1", "plainText"));
    expect(host.writeTextFile).toHaveBeenCalled();
    expect(screen.queryByText("Save failed")).toBeNull();
  });
});
