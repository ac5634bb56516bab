import { BanIcon, CheckIcon, FileQuestionIcon, InfoIcon, Loader2Icon, TriangleAlertIcon, XCircleIcon } from "lucide-react";
import type * as React from "react";
import { Icon } from "./icon";
import { cn } from "./utils";

export type FeedbackStateVariant = "default" | "empty" | "error" | "loading" | "success" | "warning" | "no_access" | "not_found" | "info";

type VariantRow = { title: string; description: string; icon?: () => React.ReactNode };

export const feedbackStateVariants: Record<FeedbackStateVariant, VariantRow> = {
  default: { title: "Default Feedback State", description: "Select a variant to display a feedback state" },
  empty: { title: "No results", description: "No data to display" },
  error: {
    title: "Error",
    description: "An error occured while loading data",
    icon: () => <XCircleIcon size={30} className="text-destructive" />,
  },
  loading: {
    title: "Loading",
    description: "Please wait while loading data",
    icon: () => <Loader2Icon size={26} className="animate-spin" />,
  },
  success: {
    title: "Success",
    description: "Operation completed successfully",
    icon: () => <CheckIcon size={30} className="text-[oklch(52.7%_0.154_150.069)]" />,
  },
  warning: {
    title: "Warning",
    description: "Proceed with caution",
    icon: () => <TriangleAlertIcon size={30} className="text-current" />,
  },
  no_access: {
    title: "No access",
    description: "You do not have access to this data",
    icon: () => (
      <div className="flex justify-center">
        <div className="rounded-lg bg-secondary p-2.5 shadow-sm">
          <BanIcon strokeWidth={1.5} className="size-6 text-primary drop-shadow-[0_1px_2px_rgb(0_0_0/0.15)]" />
        </div>
      </div>
    ),
  },
  not_found: {
    title: "Not found",
    description: "The requested data was not found",
    icon: () => <FileQuestionIcon size={30} className="text-current" />,
  },
  info: {
    title: "Info",
    description: "Informational message",
    icon: () => <InfoIcon size={30} className="text-current" />,
  },
};

const gridBackground: React.CSSProperties = {
  backgroundImage:
    "linear-gradient(to right, rgb(128 128 128 / 0.04) 1px, transparent 1px), linear-gradient(to bottom, rgb(128 128 128 / 0.04) 1px, transparent 1px)",
  backgroundSize: "14px 24px",
};

export type FeedbackStateProps = Omit<React.ComponentProps<"div">, "title"> & {
  variant?: FeedbackStateVariant;
  title?: string;
  description?: string;
  icon?: string;
  withIcon?: boolean;
  displayAs?: "default" | "card";
  bg?: "Grid";
};

/** A centred panel reporting the state of a region, with optional actions. */
export function FeedbackState({
  variant,
  title,
  description,
  icon,
  withIcon = true,
  displayAs = "default",
  bg,
  children,
  className,
  style,
  ...props
}: FeedbackStateProps) {
  const row = variant ? feedbackStateVariants[variant] : undefined;
  const shownTitle = title ?? row?.title;
  const shownDescription = description ?? row?.description;
  return (
    <div
      title={shownTitle || undefined}
      aria-label={shownTitle || undefined}
      aria-description={shownDescription || undefined}
      className={cn(
        "relative flex h-full flex-col items-center justify-center gap-3.5 p-10",
        displayAs === "card" && "rounded-lg border border-border p-6",
        bg === "Grid" && "size-full",
        className,
      )}
      style={bg === "Grid" ? { ...gridBackground, ...style } : style}
      {...props}
    >
      {withIcon && icon && <Icon icon={icon} className="size-10 text-muted-foreground" />}
      {withIcon && row?.icon?.()}
      <div className="mx-auto flex max-w-sm flex-col gap-1 text-center text-balance">
        <div className="font-semibold">{shownTitle}</div>
        <p className="text-sm text-muted-foreground">{shownDescription}</p>
      </div>
      {children}
    </div>
  );
}
