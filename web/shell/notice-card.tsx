import { cn } from "@/ui/utils";

// A centred card with a title and a message, for windows that cannot show
// their workspace.
export function NoticeCard({ title, message, bare = false }: { title: string; message: string; bare?: boolean }) {
  return (
    <div data-slot="notice-card" className="flex min-h-svh w-full items-center justify-center p-6">
      <div className={cn("w-full max-w-[32rem] rounded-[var(--radius)] p-4 text-sm", !bare && "border border-border bg-card")}>
        <div className="mb-2 font-medium text-card-foreground">{title}</div>
        <div className="text-muted-foreground">{message}</div>
      </div>
    </div>
  );
}

export function OnboardingPlaceholder() {
  return <NoticeCard title="Onboarding coming soon" message="Finish onboarding in the main window to continue." />;
}

export function FocusedWindowUnavailable() {
  return <NoticeCard bare title="Focused window unavailable" message="Sign in from the main window to open focused windows." />;
}
