import "./testing/dom";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { AlertDialog, AlertDialogContent, AlertDialogFooter, AlertDialogTitle } from "./alert-dialog";
import { Button } from "./button";
import { Dialog, DialogContent, DialogFooter, DialogTitle, DialogTrigger } from "./dialog";
import { Sheet, SheetContent, SheetTitle } from "./sheet";

function renderDialog(props: { showCloseButton?: boolean; footerClose?: boolean } = {}) {
  const onOpenChange = vi.fn();
  render(
    <>
      <button type="button">outside</button>
      <Dialog onOpenChange={onOpenChange}>
        <DialogTrigger render={<Button />}>Open dialog</DialogTrigger>
        <DialogContent showCloseButton={props.showCloseButton}>
          <DialogTitle>Rename note</DialogTitle>
          <input aria-label="name" />
          <DialogFooter showCloseButton={props.footerClose}>
            <Button>Save</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>,
  );
  return onOpenChange;
}

async function openDialog() {
  await userEvent.click(screen.getByRole("button", { name: "Open dialog" }));
  return screen.findByRole("dialog", { name: "Rename note" });
}

describe("Dialog", () => {
  it("closes on a press outside", async () => {
    const onOpenChange = renderDialog();
    await openDialog();
    await userEvent.click(document.querySelector("[data-slot=dialog-overlay]")!);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(onOpenChange).toHaveBeenLastCalledWith(false, expect.anything());
  });

  it("closes on Escape and returns focus to the trigger", async () => {
    renderDialog();
    await openDialog();
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(screen.getByRole("button", { name: "Open dialog" })).toHaveFocus());
  });

  it("moves the focus into the popup", async () => {
    renderDialog();
    const dialog = await openDialog();
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
  });

  it.each([
    [undefined, 1],
    [true, 1],
    [false, 0],
  ])("with showCloseButton %s shows %i corner close buttons", async (showCloseButton, count) => {
    renderDialog({ showCloseButton });
    const dialog = await openDialog();
    const closers = dialog.querySelectorAll("[data-slot=dialog-close]");
    expect(closers).toHaveLength(count);
    if (count) {
      expect(closers[0]).toHaveAccessibleName("Close");
      await userEvent.click(closers[0]);
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    }
  });

  it("adds an outline Close button after the footer's buttons", async () => {
    renderDialog({ showCloseButton: false, footerClose: true });
    const dialog = await openDialog();
    const footer = dialog.querySelector("[data-slot=dialog-footer]")!;
    const last = footer.lastElementChild as HTMLElement;
    expect(last).toHaveTextContent("Close");
    expect(last).toHaveAttribute("data-slot", "button");
    expect(last.className).toContain("border-border");
    await userEvent.click(last);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});

describe("AlertDialog", () => {
  function renderAlert() {
    const onOpenChange = vi.fn();
    render(
      <AlertDialog defaultOpen onOpenChange={onOpenChange}>
        <AlertDialogContent size="sm">
          <AlertDialogTitle>Delete note?</AlertDialogTitle>
          <AlertDialogFooter>
            <Button variant="outline">Cancel</Button>
            <Button variant="destructive">Delete</Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>,
    );
    return onOpenChange;
  }

  it("ignores a press outside", async () => {
    const onOpenChange = renderAlert();
    const dialog = await screen.findByRole("alertdialog", { name: "Delete note?" });
    expect(dialog).toHaveAttribute("data-size", "sm");
    await userEvent.click(document.querySelector("[data-slot=alert-dialog-overlay]")!);
    await userEvent.click(document.body);
    expect(screen.getByRole("alertdialog")).toBeInTheDocument();
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it("closes on Escape and adds no close control", async () => {
    renderAlert();
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog.querySelector("[data-slot$=close]")).toBeNull();
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
  });
});

describe("Sheet", () => {
  it.each([
    [undefined, "right"],
    ["left", "left"],
    ["top", "top"],
    ["bottom", "bottom"],
  ] as const)("side %s slides from the %s", async (side, expected) => {
    render(
      <Sheet defaultOpen>
        <SheetContent side={side}>
          <SheetTitle>Details</SheetTitle>
        </SheetContent>
      </Sheet>,
    );
    const sheet = await screen.findByRole("dialog", { name: "Details" });
    expect(sheet).toHaveAttribute("data-side", expected);
    expect(sheet.querySelector("[data-slot=sheet-close]")).toHaveAccessibleName("Close");
  });

  it("closes on a press outside", async () => {
    render(
      <Sheet defaultOpen>
        <SheetContent showCloseButton={false}>
          <SheetTitle>Details</SheetTitle>
        </SheetContent>
      </Sheet>,
    );
    const sheet = await screen.findByRole("dialog");
    expect(sheet.querySelector("[data-slot=sheet-close]")).toBeNull();
    await userEvent.click(document.querySelector("[data-slot=sheet-overlay]")!);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});
