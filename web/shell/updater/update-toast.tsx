import { LoaderCircleIcon, XIcon } from "lucide-react";
import { Button } from "@/ui/button";

export type UpdateToastVariant = "available" | "downloading" | "installed";

export interface UpdateToastProps {
  variant: UpdateToastVariant;
  version?: string | null;
  isAutoUpdating: boolean;
  onUpdate?: () => void;
  onRestart?: () => void;
  onDismiss?: () => void;
}

export function updateToastText(variant: UpdateToastVariant, version: string | null | undefined, isAutoUpdating: boolean) {
  if (variant === "downloading") return "Downloading update...";
  if (variant === "installed") return "Update ready";
  const name = version ? `Update ${version} available` : "Update available";
  return isAutoUpdating ? `${name}. Downloading...` : name;
}

// The compact body of the update notices that stay on screen.
export function UpdateToast({ variant, version, isAutoUpdating, onUpdate, onRestart, onDismiss }: UpdateToastProps) {
  const action =
    variant === "available" && !isAutoUpdating && onUpdate
      ? { label: "Update", run: onUpdate }
      : variant === "installed" && onRestart
        ? { label: "Restart", run: onRestart }
        : null;
  return (
    <div
      data-slot="update-toast"
      data-variant={variant}
      className="flex items-center gap-3 rounded-sm border border-border bg-background px-3 py-1.5 shadow-sm"
    >
      {variant === "downloading" ? (
        <LoaderCircleIcon aria-hidden className="size-3.5 shrink-0 animate-spin text-primary" />
      ) : (
        <span aria-hidden data-slot="update-toast-dot" className="size-1.5 shrink-0 rounded-full bg-primary" />
      )}
      <span className="text-xs font-medium text-foreground">{updateToastText(variant, version, isAutoUpdating)}</span>
      {action && (
        <Button variant="ghost" size="sm" className="h-6 px-2 text-xs" onClick={action.run}>
          {action.label}
        </Button>
      )}
      <Button variant="ghost" size="icon" aria-label="Close" className="size-6 text-muted-foreground" onClick={onDismiss}>
        <XIcon className="size-3" />
      </Button>
    </div>
  );
}
