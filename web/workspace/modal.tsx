// One imperative modal per window: any component below the provider shows a
// confirmation or a short result through `useModal().modal(description)`.
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@/ui/alert-dialog";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/ui/dialog";
import { cn } from "@/ui/utils";

export interface ModalDescription {
  title?: ReactNode;
  description?: ReactNode;
  header?: ReactNode;
  body?: ReactNode;
  footer?: ReactNode;
  hideTitle?: boolean;
  bodyClassName?: string;
  strict?: boolean;
  onOpen?: () => void;
  onClose?: () => void;
}

export interface ConfirmDescription {
  title: ReactNode;
  description: ReactNode;
  /** The confirming button's label ("Delete"); it is drawn as destructive. */
  confirmLabel: string;
  onConfirm: () => void;
}

export interface ModalApi {
  modal: (description: ModalDescription) => void;
  /** A strict "Cancel" / destructive-button confirmation. */
  confirm: (description: ConfirmDescription) => void;
  open: () => void;
  close: () => void;
}

const ModalContext = createContext<ModalApi | null>(null);

export function useModal(): ModalApi {
  const api = useContext(ModalContext);
  if (!api) throw new Error("useModal must be used within a ModalProvider");
  return api;
}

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

export function ModalProvider({ children }: { children?: ReactNode }) {
  const [current, setCurrent] = useState<ModalDescription | null>(null);
  const [isOpen, setOpen] = useState(false);

  const api = useMemo<ModalApi>(
    () => ({
      modal: (description) => {
        setCurrent(description);
        setOpen(true);
      },
      confirm: ({ title, description, confirmLabel, onConfirm }) => {
        const close = () => setOpen(false);
        setCurrent({
          strict: true,
          title,
          description,
          footer: (
            <>
              <Button variant="outline" onClick={close}>
                Cancel
              </Button>
              <Button
                variant="destructive"
                onClick={() => {
                  onConfirm();
                  close();
                }}
              >
                {confirmLabel}
              </Button>
            </>
          ),
        });
        setOpen(true);
      },
      open: () => setOpen(true),
      close: () => setOpen(false),
    }),
    [],
  );

  useEffect(() => {
    if (!current) return;
    if (isOpen) current.onOpen?.();
    else current.onClose?.();
  }, [current, isOpen]);

  const onOpenChange = (next: boolean) => {
    if (!next) setOpen(false);
  };
  const shown = isOpen && current !== null;
  const panel = cn(panelClassName, current?.bodyClassName);
  let dialog: ReactNode = null;
  if (shown && current.strict) {
    dialog = (
      <AlertDialog open onOpenChange={onOpenChange}>
        <AlertDialogContent className={panel}>
          <ModalHeader current={current} strict />
          {current.body !== undefined && <div className="mt-2">{current.body}</div>}
          {current.footer !== undefined && <AlertDialogFooter>{current.footer}</AlertDialogFooter>}
        </AlertDialogContent>
      </AlertDialog>
    );
  } else if (shown) {
    dialog = (
      <Dialog open onOpenChange={onOpenChange}>
        <DialogContent className={panel}>
          <ModalHeader current={current} strict={false} />
          {current.body !== undefined && <div className="mt-2">{current.body}</div>}
          {current.footer !== undefined && <DialogFooter>{current.footer}</DialogFooter>}
        </DialogContent>
      </Dialog>
    );
  }
  return (
    <ModalContext.Provider value={api}>
      {children}
      {dialog}
    </ModalContext.Provider>
  );
}
