import { AppUpdateToasts } from "../updater";

// Root of a signed-in focused window, in either presentation.
export function FocusedApp() {
  return (
    <div data-slot="focused-app" className="h-svh overflow-hidden">
      <AppUpdateToasts />
    </div>
  );
}
