import type { ReactNode } from "react";
import { AppUpdateToasts } from "../updater";

// Workspace tree of a signed-in main window.
export function MainApp() {
  return (
    <div data-slot="main-app" className="h-svh overflow-hidden">
      <AppUpdateToasts />
    </div>
  );
}

// Root of a signed-in focused window, in either presentation.
export function FocusedApp() {
  return (
    <div data-slot="focused-app" className="h-svh overflow-hidden">
      <AppUpdateToasts />
    </div>
  );
}

// App-action host of a window that shows no workspace; for now it serves the
// update notices.
export function SignedOutActionsHost() {
  return (
    <div data-slot="signed-out-actions-host" hidden>
      <AppUpdateToasts />
    </div>
  );
}

// Host of the window's modal dialogs.
export function ModalProvider({ children }: { children?: ReactNode }) {
  return <>{children}</>;
}
