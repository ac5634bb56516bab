import type * as React from "react";
import { cn } from "./utils";

function part(slot: string, base: string) {
  function Part({ className, ...props }: React.ComponentProps<"div">) {
    return <div data-slot={slot} className={cn(base, className)} {...props} />;
  }
  Part.displayName = slot;
  return Part;
}

/** A dashed, centred block for an empty region, with texts and actions. */
export const Empty = part(
  "empty",
  "flex w-full min-w-0 flex-1 flex-col items-center justify-center gap-4 rounded-xl border-dashed border-border p-6 text-center text-balance",
);
export const EmptyHeader = part("empty-header", "flex max-w-sm flex-col items-center gap-1");
export const EmptyTitle = part("empty-title", "font-heading text-sm font-medium tracking-tight");
export const EmptyDescription = part(
  "empty-description",
  "text-xs/relaxed text-muted-foreground [&>a]:underline [&>a]:underline-offset-4 [&>a:hover]:text-primary",
);
export const EmptyContent = part("empty-content", "flex w-full max-w-sm min-w-0 flex-col items-center gap-2 text-xs/relaxed text-balance");
