// The notices below a window's toolbar, each in its own row: the sync sign-in
// first (it asks for an action), then the key ring's.
import { KeyRingNotice } from "@/auth/key-ring-notice";
import { SyncSignInNotice } from "./sync-sign-in-notice";

export function WorkspaceNotices() {
  return (
    <>
      <SyncSignInNotice />
      <KeyRingNotice />
    </>
  );
}
