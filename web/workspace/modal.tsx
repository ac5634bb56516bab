// One imperative modal per window: any component below the provider shows a
// confirmation or a short result through `useModal().modal(description)`.
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { Button } from "@/ui/button";
import { LazyDialog, lazyPart } from "@/ui/lazy-part";
import type { ModalViewProps } from "./modal-view";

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

// The dialog's drawing loads with the first modal shown.
const modalView = lazyPart<ModalViewProps>(() => import("./modal-view").then((module) => ({ default: module.ModalView })));

const ModalContext = createContext<ModalApi | null>(null);

export function useModal(): ModalApi {
  const api = useContext(ModalContext);
  if (!api) throw new Error("useModal must be used within a ModalProvider");
  return api;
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
  return (
    <ModalContext.Provider value={api}>
      {children}
      <LazyDialog open={shown} name="the dialog">
        {shown && <modalView.Component current={current} onOpenChange={onOpenChange} />}
      </LazyDialog>
    </ModalContext.Provider>
  );
}
