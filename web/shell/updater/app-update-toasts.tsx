// Shows the updater's notices as toasts, asks for the page's start-up check
// in the main window and starts the start-up automatic install. Renders
// nothing itself.
import { useEffect, useRef } from "react";
import { toast } from "@/ui/toast";
import { isDesktopShell } from "@/lib/bridge";
import { useAppUpdate, type AppUpdateSnapshot, type UpdateCheckSource } from "./app-update-store";
import { isVersionSuppressed, removeSuppression, writeSuppression } from "./available-toast-suppression";
import { useAutoUpdateEnabled, useWindowKind } from "./host-state";
import { UpdateToast } from "./update-toast";

export const availableToastId = "app-update-available";
export const installingToastId = "app-update-installing";
export const installedToastId = "app-update-installed";
export const manualResultToastId = "app-update-manual-result";
export const installFailedToastId = "app-update-install-failed";

const position = "bottom-right" as const;
const untilDismissed = Number.POSITIVE_INFINITY;

export interface AutoInstallInput {
  autoUpdateEnabled: boolean | null;
  status: AppUpdateSnapshot["status"];
  version: string | null | undefined;
  lastCheckedBy: UpdateCheckSource | null;
  attemptedVersion: string | null;
}

// Only a setting that has been read and is on starts an install by itself.
export function shouldAutoInstall({ autoUpdateEnabled, status, version, lastCheckedBy, attemptedVersion }: AutoInstallInput) {
  return autoUpdateEnabled === true && status === "available" && !!version && lastCheckedBy === "startup" && attemptedVersion !== version;
}

export function AppUpdateToasts() {
  const update = useAppUpdate();
  const kind = useWindowKind();
  const autoUpdateEnabled = useAutoUpdateEnabled();
  const { status, isChecking, lastCheckedAt, lastCheckedBy, lastError, lastErrorSource, lastSkipReason } = update;
  const { runStartupUpdateCheck, installAvailableUpdate, relaunch } = update;
  const version = update.availableUpdate?.version ?? null;

  const announcedVersion = useRef<string | null>(null);
  const judgedManualResult = useRef<string | null>(null);
  const installedShown = useRef(false);
  const attemptedVersion = useRef<string | null>(null);

  // 1. Start-up check.
  useEffect(() => {
    if (isDesktopShell() && kind === "main" && !isChecking) void runStartupUpdateCheck();
  }, [kind, isChecking, runStartupUpdateCheck]);

  // 2. Automatic install of an update found at start-up.
  useEffect(() => {
    if (!shouldAutoInstall({ autoUpdateEnabled, status, version, lastCheckedBy, attemptedVersion: attemptedVersion.current })) return;
    attemptedVersion.current = version;
    installAvailableUpdate().catch(() => {
      attemptedVersion.current = null;
    });
  }, [autoUpdateEnabled, version, lastCheckedBy, status, installAvailableUpdate]);

  // 3. Available notice.
  useEffect(() => {
    if (status !== "available" || !version) return;
    if (announcedVersion.current === version && lastCheckedBy !== "manual") return;
    if (lastCheckedBy === "manual") {
      removeSuppression();
    } else {
      if (autoUpdateEnabled === null) return; // wait for the setting: the notice's text depends on it
      if (isVersionSuppressed(version)) return;
      writeSuppression(version);
    }
    announcedVersion.current = version;
    const isAutoUpdating = autoUpdateEnabled === true && lastCheckedBy === "startup";
    const startInstall = () => {
      toast.dismiss(availableToastId);
      void installAvailableUpdate();
    };
    toast.custom(
      () => (
        <UpdateToast
          variant="available"
          version={version}
          isAutoUpdating={isAutoUpdating}
          onUpdate={startInstall}
          onDismiss={() => toast.dismiss(availableToastId)}
        />
      ),
      { id: availableToastId, duration: untilDismissed, position },
    );
  }, [autoUpdateEnabled, version, lastCheckedBy, status, lastSkipReason, installAvailableUpdate]);

  // 4. Leaving available.
  useEffect(() => {
    if (status === "available" || announcedVersion.current === null) return;
    announcedVersion.current = null;
    attemptedVersion.current = null;
    installedShown.current = false;
    removeSuppression();
    toast.dismiss(availableToastId);
  }, [status]);

  // 5. Downloading notice.
  useEffect(() => {
    if (status !== "downloading") {
      toast.dismiss(installingToastId);
      return;
    }
    toast.custom(() => <UpdateToast variant="downloading" isAutoUpdating={false} onDismiss={() => toast.dismiss(installingToastId)} />, {
      id: installingToastId,
      duration: untilDismissed,
      position,
    });
  }, [status]);

  // 6. Installed notice.
  useEffect(() => {
    if (status !== "installed" || installedShown.current) return;
    installedShown.current = true;
    const restart = () => {
      relaunch().catch((reason: unknown) => {
        toast.error("Restart failed", {
          description: reason instanceof Error ? reason.message : "Failed to restart the app.",
          duration: 6000,
          position,
        });
      });
    };
    toast.custom(
      () => (
        <UpdateToast variant="installed" isAutoUpdating={false} onRestart={restart} onDismiss={() => toast.dismiss(installedToastId)} />
      ),
      { id: installedToastId, duration: untilDismissed, position },
    );
  }, [status, relaunch]);

  // 7. Result of a manual check. A failed install is reported by rule 8.
  useEffect(() => {
    if (!lastCheckedAt || lastCheckedBy !== "manual") return;
    const pair = `${lastCheckedAt}|${status}`;
    if (judgedManualResult.current === pair) return;
    judgedManualResult.current = pair;
    const options = { id: manualResultToastId, position };
    if (status === "idle" && !lastError && !lastSkipReason) {
      toast.success("No updates found", { ...options, duration: 3500 });
    } else if (status === "checking" || status === "downloading") {
      // still running
    } else if (lastSkipReason === "offline") {
      toast.info("Offline", { ...options, description: "Could not check for updates while offline.", duration: 3500 });
    } else if (status === "error" && lastError && lastErrorSource !== "install") {
      toast.error("Update check failed", { ...options, description: lastError, duration: 4500 });
    }
  }, [status, lastCheckedAt, lastCheckedBy, lastError, lastErrorSource, lastSkipReason]);

  // 8. A failed install, automatic or asked for, is reported with its failure text.
  useEffect(() => {
    if (status !== "error" || lastErrorSource !== "install" || !lastError) return;
    toast.error("Update failed", { id: installFailedToastId, description: lastError, duration: 6000, position });
  }, [status, lastError, lastErrorSource]);

  return null;
}
