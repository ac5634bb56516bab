// Cloud sync of the window's organisation.
import { useWindowBootstrap } from "@/shell/window-bootstrap-context";
import { useCloudSyncSettings } from "@/sync/use-cloud-sync";
import { Button } from "@/ui/button";
import { Switch } from "@/ui/switch";
import { SettingsRow, SettingsRowText, SettingsSection } from "./settings-section";
import { repairDescription, syncDescription, syncPhaseLabel } from "./settings-texts";

export function AdvancedPage() {
  const organizationId = useWindowBootstrap().scope?.organizationId ?? "";
  const { status, setEnabled, requestSyncNow, requestRepairNow } = useCloudSyncSettings(organizationId);
  const syncing = status.phase === "syncing";
  const reconciling = status.reconcile.running;
  return (
    <SettingsSection title="Sync" description="Cloud sync is optional and workspace-scoped.">
      <SettingsRow>
        <SettingsRowText label="Enable cloud sync" description={syncDescription(status)} htmlFor="settings-sync-enabled" />
        <Switch
          id="settings-sync-enabled"
          checked={status.enabled}
          onCheckedChange={(checked) => {
            setEnabled(checked).catch((error: unknown) => console.error("Failed to change cloud sync", error));
          }}
        />
      </SettingsRow>
      <SettingsRow>
        <SettingsRowText label="Current status" description={syncPhaseLabel(status.phase)} />
        <Button variant="secondary" size="sm" disabled={!status.enabled || syncing} onClick={requestSyncNow}>
          Sync now
        </Button>
      </SettingsRow>
      <SettingsRow>
        <SettingsRowText label="Repair missing data" description={repairDescription(status)} />
        <Button variant="secondary" size="sm" disabled={!status.enabled || syncing || reconciling} onClick={requestRepairNow}>
          {reconciling ? "Repairing..." : "Repair missing data"}
        </Button>
      </SettingsRow>
    </SettingsSection>
  );
}
