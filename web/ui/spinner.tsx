import { LoaderCircleIcon } from "lucide-react";
import type * as React from "react";
import { cn } from "./utils";

/** The spinning loader, announced as "Loading". */
export function Spinner({ className, ...props }: React.ComponentProps<"svg">) {
  return (
    <LoaderCircleIcon data-slot="spinner" role="status" aria-label="Loading" className={cn("size-4 animate-spin", className)} {...props} />
  );
}
