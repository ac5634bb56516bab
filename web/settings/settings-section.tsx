// A titled block of settings rows separated by dividers.
import type { ReactNode } from "react";
import { cn } from "@/ui/utils";

export function SettingsSection({
  title,
  description,
  variant = "accent",
  children,
}: {
  title: string;
  description?: string;
  variant?: "accent" | "background" | "transparent";
  children?: ReactNode;
}) {
  return (
    <section className="grid gap-2" aria-label={title}>
      <div className="grid gap-0.5">
        <h3 className="text-sm font-medium">{title}</h3>
        {description && <p className="text-xs text-muted-foreground">{description}</p>}
      </div>
      <div
        className={cn(
          "divide-y divide-border",
          variant === "accent" && "rounded-lg border bg-card",
          variant === "background" && "rounded-lg border bg-background",
        )}
      >
        {children}
      </div>
    </section>
  );
}

export function SettingsRow({ className, children }: { className?: string; children?: ReactNode }) {
  return <div className={cn("flex items-center justify-between gap-4 px-4 py-3", className)}>{children}</div>;
}

export function SettingsRowText({ label, description, htmlFor }: { label: string; description?: ReactNode; htmlFor?: string }) {
  return (
    <div className="grid min-w-0 gap-0.5">
      {htmlFor ? (
        <label htmlFor={htmlFor} className="text-xs font-medium">
          {label}
        </label>
      ) : (
        <span className="text-xs font-medium">{label}</span>
      )}
      {description && <span className="text-xs text-muted-foreground">{description}</span>}
    </div>
  );
}
