// General: regional defaults, automatic updates, the theme, defaults for new
// notes and the signed-in account.
import { useState } from "react";
import { useNativeAuthSession } from "@/auth/use-native-auth-session";
import { useWindowBootstrap } from "@/shell/window-bootstrap-context";
import { useLocalSettings } from "@/store";
import type { PageWidth } from "@/store";
import { Button } from "@/ui/button";
import { FeedbackState } from "@/ui/feedback-state";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/ui/select";
import { Spinner } from "@/ui/spinner";
import { Switch } from "@/ui/switch";
import { useTheme } from "@/ui/theme";
import { ToggleGroup, ToggleGroupItem } from "@/ui/toggle-group";
import { SettingsRow, SettingsRowText, SettingsSection } from "./settings-section";
import { countryOptions, currencyOptions, languageOptions, type SettingsOption } from "./settings-options";
import { signedInLabel } from "./settings-texts";
import { signOutFromSettings } from "./sign-out";
import { ThemePicker } from "./theme-picker";
import { useAccountSettings, useDefaultNoteSettings } from "./use-settings-record";

function itemsOf(options: readonly SettingsOption[]): Record<string, string> {
  return Object.fromEntries(options.map((option) => [option.value, option.label]));
}
const countryItems = itemsOf(countryOptions);
const languageItems = itemsOf(languageOptions);
// The currency select shows the chosen code itself, its list the names.
const currencyItems = Object.fromEntries(currencyOptions.map((option) => [option.value, option.value]));

function RegionalSelect({
  id,
  placeholder,
  options,
  items,
  value,
  disabled,
  onChange,
}: {
  id: string;
  placeholder: string;
  options: readonly SettingsOption[];
  items: Record<string, string>;
  value: string;
  disabled: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <Select items={items} value={value === "" ? null : value} disabled={disabled} onValueChange={(next) => next && onChange(next)}>
      <SelectTrigger id={id} size="sm" className="w-56">
        <SelectValue placeholder={placeholder} />
      </SelectTrigger>
      <SelectContent>
        {options.map((option) => (
          <SelectItem key={option.value} value={option.value}>
            {option.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

function SwitchRow({
  id,
  label,
  description,
  checked,
  disabled,
  onChange,
}: {
  id: string;
  label: string;
  description: string;
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <SettingsRow>
      <SettingsRowText label={label} description={description} htmlFor={id} />
      <Switch id={id} checked={checked} disabled={disabled} onCheckedChange={onChange} />
    </SettingsRow>
  );
}

const pageWidths: ReadonlyArray<{ value: PageWidth; label: string }> = [
  { value: "narrow", label: "Narrow" },
  { value: "wide", label: "Wide" },
  { value: "full", label: "Full" },
];

export function GeneralPage() {
  const bootstrap = useWindowBootstrap();
  const organizationId = bootstrap.scope?.organizationId ?? "";
  const local = useLocalSettings();
  const account = useAccountSettings();
  const defaults = useDefaultNoteSettings({ organizationId });
  const { theme, setTheme } = useTheme();
  const auth = useNativeAuthSession();
  const [signingOut, setSigningOut] = useState(false);

  const hydrating = local.isHydrating || account.isHydrating || defaults.isHydrating;
  const saving = local.isSaving || account.isSaving || defaults.isSaving;
  const error = local.errorMessage ?? account.errorMessage ?? defaults.errorMessage;
  const accountSettings = account.accountSettings;
  const noteSettings = defaults.defaultNoteSettings;
  const user = auth.session?.user ?? null;

  const setAccount = (field: "country" | "language" | "currency", value: string) => {
    if (accountSettings) account.setAccountSettings({ ...accountSettings, [field]: value });
  };

  return (
    <div className="grid gap-6">
      <SettingsSection title="General" description="Persisted regional defaults for the app.">
        <SettingsRow>
          <SettingsRowText label="Country" htmlFor="settings-country" />
          <RegionalSelect
            id="settings-country"
            placeholder="Select a country"
            options={countryOptions}
            items={countryItems}
            value={accountSettings?.country ?? ""}
            disabled={hydrating}
            onChange={(value) => setAccount("country", value)}
          />
        </SettingsRow>
        <SettingsRow>
          <SettingsRowText label="Language" htmlFor="settings-language" />
          <RegionalSelect
            id="settings-language"
            placeholder="Select a language"
            options={languageOptions}
            items={languageItems}
            value={accountSettings?.language ?? ""}
            disabled={hydrating}
            onChange={(value) => setAccount("language", value)}
          />
        </SettingsRow>
        <SettingsRow>
          <SettingsRowText label="Currency" htmlFor="settings-currency" />
          <RegionalSelect
            id="settings-currency"
            placeholder="Select a currency"
            options={currencyOptions}
            items={currencyItems}
            value={accountSettings?.currency ?? ""}
            disabled={hydrating}
            onChange={(value) => setAccount("currency", value)}
          />
        </SettingsRow>
        <SwitchRow
          id="settings-auto-updates"
          label="Automatic updates"
          description="Download and prepare desktop app updates in the background."
          checked={local.localSettings?.autoUpdateEnabled ?? true}
          disabled={hydrating}
          onChange={(checked) => {
            if (local.localSettings) local.setLocalSettings({ ...local.localSettings, autoUpdateEnabled: checked });
          }}
        />
      </SettingsSection>

      <SettingsSection title="Appearance" description="Choose the app theme." variant="transparent">
        <ThemePicker theme={theme ?? "system"} setTheme={setTheme} />
      </SettingsSection>

      <SettingsSection title="Notes" description="Default settings for new notes.">
        <SettingsRow>
          <SettingsRowText label="Page width" />
          <ToggleGroup
            aria-label="Default page width"
            variant="outline"
            size="sm"
            value={noteSettings ? [noteSettings.pageWidth] : []}
            disabled={hydrating}
            onValueChange={(values: unknown[]) => {
              const next = values.find((value) => value !== noteSettings?.pageWidth) as PageWidth | undefined;
              if (next && noteSettings) defaults.setDefaultNoteSettings({ ...noteSettings, pageWidth: next });
            }}
          >
            {pageWidths.map((width) => (
              <ToggleGroupItem key={width.value} value={width.value}>
                {width.label}
              </ToggleGroupItem>
            ))}
          </ToggleGroup>
        </SettingsRow>
        <SwitchRow
          id="settings-show-toc"
          label="Show Outline"
          description="Show the table of contents by default in new notes."
          checked={noteSettings?.showToc ?? false}
          disabled={hydrating}
          onChange={(checked) => noteSettings && defaults.setDefaultNoteSettings({ ...noteSettings, showToc: checked })}
        />
        <SwitchRow
          id="settings-show-last-edited"
          label="Show last edited"
          description="Show the last edited timestamp in new notes."
          checked={noteSettings?.showLastEdited ?? false}
          disabled={hydrating}
          onChange={(checked) => noteSettings && defaults.setDefaultNoteSettings({ ...noteSettings, showLastEdited: checked })}
        />
      </SettingsSection>

      {hydrating && <Spinner className="mx-auto" aria-label="Loading settings" />}
      {saving && <FeedbackState variant="info" title="Saving settings..." description="" withIcon={false} className="p-2" />}
      {error && <FeedbackState variant="error" title={error} description="" className="p-2" />}

      {user && (
        <SettingsSection title="Account" description="Manage the account connected to this device.">
          <SettingsRow>
            <SettingsRowText label="Signed in" description={signedInLabel(user)} />
            <Button
              variant="secondary"
              size="sm"
              disabled={signingOut}
              onClick={() => {
                setSigningOut(true);
                void signOutFromSettings({ signOut: auth.signOut, organizationId }).finally(() => setSigningOut(false));
              }}
            >
              Sign out
            </Button>
          </SettingsRow>
        </SettingsSection>
      )}
    </div>
  );
}
