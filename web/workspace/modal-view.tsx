// The drawing of the window's one imperative modal (see `ModalProvider`): a strict
// alert dialog for confirmations, a plain dialog otherwise.
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@/ui/alert-dialog";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/ui/dialog";
import { cn } from "@/ui/utils";
import type { ModalDescription } from "./modal";

const panelClassName = "max-h-[90vh] overflow-y-auto md:max-h-[96vh]";

function ModalHeader({ current, strict }: { current: ModalDescription; strict: boolean }) {
  const Header = strict ? AlertDialogHeader : DialogHeader;
  const Title = strict ? AlertDialogTitle : DialogTitle;
  const Description = strict ? AlertDialogDescription : DialogDescription;
  if (current.header === undefined && current.hideTitle) {
    return (
      <Header className="sr-only">
        <Title>{current.title}</Title>
        <Description>{current.description}</Description>
      </Header>
    );
  }
  return (
    <Header>
      <Title className={current.hideTitle ? "sr-only" : undefined}>{current.title}</Title>
      {current.description !== undefined && <Description>{current.description}</Description>}
      {current.header}
    </Header>
  );
}

export interface ModalViewProps {
  current: ModalDescription;
  onOpenChange(open: boolean): void;
}

export function ModalView({ current, onOpenChange }: ModalViewProps) {
  const panel = cn(panelClassName, current.bodyClassName);
  if (current.strict) {
    return (
      <AlertDialog open onOpenChange={onOpenChange}>
        <AlertDialogContent className={panel}>
          <ModalHeader current={current} strict />
          {current.body !== undefined && <div className="mt-2">{current.body}</div>}
          {current.footer !== undefined && <AlertDialogFooter>{current.footer}</AlertDialogFooter>}
        </AlertDialogContent>
      </AlertDialog>
    );
  }
  return (
    <Dialog open onOpenChange={onOpenChange}>
      <DialogContent className={panel}>
        <ModalHeader current={current} strict={false} />
        {current.body !== undefined && <div className="mt-2">{current.body}</div>}
        {current.footer !== undefined && <DialogFooter>{current.footer}</DialogFooter>}
      </DialogContent>
    </Dialog>
  );
}
