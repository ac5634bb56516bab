// A notice in the window's flow below the toolbar: it takes its own row and
// never lies over the sidebar, the note or a drop target. Several notices stack
// one under the other, each in its row.
import type { ReactNode } from "react";

export function NoticeRow({ slot, children }: { slot: string; children: ReactNode }) {
  return (
    <div className="mx-auto w-full max-w-[48rem] shrink-0 px-4 pt-2" data-slot={slot}>
      <div role="status" className="flex items-center gap-3 rounded-md border border-border bg-muted px-3 py-2 text-xs text-foreground">
        {children}
      </div>
    </div>
  );
}
