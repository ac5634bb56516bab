// The settings dialog of a window: a side navigation over five pages.
import { ArchiveIcon, InfoIcon, KeyboardIcon, SettingsIcon, SlidersHorizontalIcon, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/ui/dialog";
import { SideNav, SideNavMenuButton } from "@/ui/side-nav";
import { cn } from "@/ui/utils";
import { AboutPage } from "./about-page";
import { AdvancedPage } from "./advanced-page";
import { ArchivedNotesPage } from "./archived-notes-page";
import { GeneralPage } from "./general-page";
import { KeyboardPage } from "./keyboard-page";

export type SettingsSectionId = "general" | "keyboard" | "archived-notes" | "advanced" | "about";

export const settingsSections: ReadonlyArray<{ id: SettingsSectionId; label: string; icon: LucideIcon }> = [
  { id: "general", label: "General", icon: SettingsIcon },
  { id: "keyboard", label: "Keyboard", icon: KeyboardIcon },
  { id: "archived-notes", label: "Archived Notes", icon: ArchiveIcon },
  { id: "advanced", label: "Advanced", icon: SlidersHorizontalIcon },
  { id: "about", label: "About", icon: InfoIcon },
];

const pages: Record<SettingsSectionId, () => React.ReactNode> = {
  general: GeneralPage,
  keyboard: KeyboardPage,
  "archived-notes": ArchivedNotesPage,
  advanced: AdvancedPage,
  about: AboutPage,
};

export function SettingsLayout({ initialSection = "general" }: { initialSection?: SettingsSectionId }) {
  const [current, setCurrent] = useState<SettingsSectionId>(initialSection);
  const section = settingsSections.find((entry) => entry.id === current) ?? settingsSections[0];
  const Page = pages[section.id];
  return (
    <div className="flex h-full min-h-0">
      <SideNav aria-label="Settings sections" className="hidden w-full max-w-[15rem] shrink-0 gap-1 border-r p-2 md:flex">
        {settingsSections.map(({ id, label, icon: Icon }) => (
          <SideNavMenuButton
            key={id}
            isActive={id === current}
            aria-current={id === current ? "page" : undefined}
            onClick={() => setCurrent(id)}
          >
            <Icon />
            <span>{label}</span>
          </SideNavMenuButton>
        ))}
      </SideNav>
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-12 shrink-0 items-center gap-2 border-b px-4 text-sm">
          <span className="hidden text-muted-foreground md:inline">Settings</span>
          <span className="hidden text-muted-foreground md:inline" aria-hidden="true">
            /
          </span>
          <span className="font-medium" data-slot="settings-current-section">
            {section.label}
          </span>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto p-4" data-slot="settings-page">
          <Page />
        </div>
      </div>
    </div>
  );
}

export function SettingsModal({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        data-slot="settings-dialog"
        className={cn(
          "flex h-full max-h-none w-full max-w-none flex-col gap-0 overflow-hidden rounded-none p-0",
          "sm:h-[80vh] sm:max-w-[90vw] sm:rounded-xl lg:max-w-[56rem]",
        )}
      >
        <DialogTitle className="sr-only">Settings</DialogTitle>
        <DialogDescription className="sr-only">Settings of this device and account.</DialogDescription>
        <SettingsLayout />
      </DialogContent>
    </Dialog>
  );
}
