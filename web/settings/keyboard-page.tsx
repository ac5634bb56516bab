import { Fragment } from "react";
import { Kbd } from "@/ui/kbd";
import { SettingsRow, SettingsSection } from "./settings-section";
import { keyboardShortcutGroups } from "./settings-texts";

export function KeyboardPage() {
  return (
    <div className="grid gap-6">
      {keyboardShortcutGroups.map((group) => (
        <SettingsSection key={group.title} title={group.title}>
          {group.rows.map((row) => (
            <SettingsRow key={row.action}>
              <span className="text-xs">{row.action}</span>
              <span className="flex shrink-0 gap-1">
                {row.keys.map((key, index) => (
                  <Fragment key={index}>
                    <Kbd>{key}</Kbd>
                  </Fragment>
                ))}
              </span>
            </SettingsRow>
          ))}
        </SettingsSection>
      ))}
    </div>
  );
}
