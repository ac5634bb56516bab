// The version and the maker's links, opened in the default browser.
import { ExternalLinkIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { getAppMetadata, type AppMetadata } from "@/lib/app";
import { openUrl } from "@/lib/opener";
import { cn } from "@/ui/utils";
import { SettingsRow, SettingsRowText, SettingsSection } from "./settings-section";
import { FALLBACK_BUILD_NUMBER, aboutLinks, isOpenableLink, versionLabel, type AboutLink } from "./settings-texts";

function LinkRow({ link }: { link: AboutLink }) {
  const openable = isOpenableLink(link.href);
  const body = (
    <>
      <SettingsRowText label={link.label} description={openable ? link.description : `${link.description} Link pending.`} />
      <ExternalLinkIcon className="size-3.5 shrink-0" aria-hidden="true" />
    </>
  );
  if (!openable) {
    return (
      <div aria-disabled="true" className="flex cursor-not-allowed items-center justify-between gap-4 px-4 py-3 opacity-50">
        {body}
      </div>
    );
  }
  return (
    <a
      href={link.href}
      target="_blank"
      rel="noopener noreferrer"
      className={cn("flex items-center justify-between gap-4 px-4 py-3 outline-none hover:bg-muted/50 focus-visible:bg-muted")}
      onClick={(event) => {
        event.preventDefault();
        openUrl(link.href).catch((error: unknown) => console.error(`Failed to open ${link.href}`, error));
      }}
    >
      {body}
    </a>
  );
}

export function AboutPage() {
  const [metadata, setMetadata] = useState<AppMetadata | null>(null);
  useEffect(() => {
    let open = true;
    getAppMetadata()
      .then((answer) => {
        if (open) setMetadata(answer);
      })
      .catch((error: unknown) => {
        console.error("Failed to load app metadata", error);
        if (open) setMetadata({ version: "Unknown", buildNumber: FALLBACK_BUILD_NUMBER });
      });
    return () => {
      open = false;
    };
  }, []);
  return (
    <div className="grid gap-6">
      <SettingsSection title="Pennova">
        <SettingsRow>
          <SettingsRowText label="Version" />
          <span className="text-xs tabular-nums" data-slot="settings-version">
            {versionLabel(metadata)}
          </span>
        </SettingsRow>
      </SettingsSection>
      <SettingsSection title="Links" variant="background">
        {aboutLinks.map((link) => (
          <LinkRow key={link.label} link={link} />
        ))}
      </SettingsSection>
    </div>
  );
}
