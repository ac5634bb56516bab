import type { ReactNode } from "react";

// Marks a region of the workspace for profiling; renders its children unchanged.
export function ProfilerRegion({ children }: { id: string; children?: ReactNode }) {
  return <>{children}</>;
}
