import { AppUpdateToasts } from "../updater";

// Sign-in screen of a main window without a session.
export function SignInScreen() {
  return <div data-slot="sign-in-screen" className="flex min-h-svh items-center justify-center" />;
}

// Root of a signed-in focused window, in either presentation.
export function FocusedApp() {
  return (
    <div data-slot="focused-app" className="h-svh overflow-hidden">
      <AppUpdateToasts />
    </div>
  );
}
