import "@/ui/testing/dom";
import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { ModalProvider, useModal, type ModalApi } from "./modal";

function renderHost() {
  let api!: ModalApi;
  function Probe() {
    api = useModal();
    return <button type="button">outside</button>;
  }
  render(
    <ModalProvider>
      <Probe />
    </ModalProvider>,
  );
  return () => api;
}

// The modal's view loads on first use; loading it here keeps that load (which
// can take seconds on a busy machine) out of each case's waits.
beforeAll(async () => {
  await import("./modal-view");
}, 60_000);

describe("ModalProvider", () => {
  it("refuses use outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useModal())).toThrow("useModal must be used within a ModalProvider");
  });

  it("shows only the second of two modals and calls its onOpen", async () => {
    const api = renderHost();
    const first = { onOpen: vi.fn(), onClose: vi.fn() };
    const second = { onOpen: vi.fn(), onClose: vi.fn() };
    act(() => {
      api().modal({ title: "First", ...first });
      api().modal({ title: "Second", ...second });
    });
    expect(await screen.findByRole("dialog", { name: "Second" })).toBeInTheDocument();
    expect(screen.queryByText("First")).toBeNull();
    expect(second.onOpen).toHaveBeenCalledTimes(1);
    expect(first.onClose).not.toHaveBeenCalled();
  });

  it("calls onClose of the shown modal on close, and open shows it again", async () => {
    const api = renderHost();
    const onClose = vi.fn();
    const onOpen = vi.fn();
    act(() => api().modal({ title: "Deleted", body: <p>Three notes</p>, onOpen, onClose }));
    await screen.findByRole("dialog", { name: "Deleted" });
    act(() => api().close());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => api().open());
    expect(await screen.findByText("Three notes")).toBeInTheDocument();
    expect(onOpen).toHaveBeenCalledTimes(2);
  });

  it.each([
    { strict: true, role: "alertdialog", staysOpen: true },
    { strict: false, role: "dialog", staysOpen: false },
  ])("strict=$strict: a click outside leaves it open: $staysOpen", async ({ strict, role, staysOpen }) => {
    const api = renderHost();
    const onClose = vi.fn();
    act(() => api().modal({ title: "Confirm", strict, onClose, footer: <button type="button">OK</button> }));
    await screen.findByRole(role, { name: "Confirm" });
    const overlay = document.querySelector("[data-slot=dialog-overlay], [data-slot=alert-dialog-overlay]");
    await userEvent.click(overlay ?? document.body);
    if (staysOpen) {
      expect(screen.getByRole(role, { name: "Confirm" })).toBeInTheDocument();
      expect(onClose).not.toHaveBeenCalled();
    } else {
      await waitFor(() => expect(screen.queryByRole(role)).toBeNull());
      expect(onClose).toHaveBeenCalledTimes(1);
    }
  });

  it("hides title and description with hideTitle and no header", async () => {
    const api = renderHost();
    act(() => api().modal({ title: "Hidden title", description: "Hidden text", hideTitle: true, body: <p>Body</p> }));
    await screen.findByText("Body");
    const header = screen.getByText("Hidden title").closest("[data-slot$=header]");
    expect(header).toHaveClass("sr-only");
    expect(header).toContainElement(screen.getByText("Hidden text"));
  });

  it("keeps the title visible beside an extra header element", async () => {
    const api = renderHost();
    act(() => api().modal({ title: "Export", header: <span>Extra</span> }));
    expect(await screen.findByText("Extra")).toBeInTheDocument();
    expect(screen.getByText("Export")).not.toHaveClass("sr-only");
  });
});
