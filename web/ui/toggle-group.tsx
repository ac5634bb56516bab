import { Toggle as TogglePrimitive } from "@base-ui/react/toggle";
import { ToggleGroup as ToggleGroupPrimitive } from "@base-ui/react/toggle-group";
import { cva, type VariantProps } from "class-variance-authority";
import * as React from "react";
import { cn } from "./utils";

export const toggleVariants = cva(
  "group/toggle inline-flex items-center justify-center gap-1 rounded-md text-xs font-medium whitespace-nowrap transition-all outline-none hover:bg-muted hover:text-foreground focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50 aria-invalid:border-destructive aria-invalid:ring-destructive/20 aria-pressed:bg-muted data-[state=on]:bg-muted dark:aria-invalid:ring-destructive/40 [&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-3.5",
  {
    variants: {
      variant: {
        default: "bg-transparent",
        outline: "border border-input bg-transparent hover:bg-muted",
      },
      size: {
        default: "h-7 min-w-7 px-2",
        sm: "h-6 min-w-6 rounded-[min(var(--radius-md),8px)] px-1.5 text-[0.625rem] [&_svg:not([class*='size-'])]:size-3",
        lg: "h-8 min-w-8 px-2",
      },
    },
    defaultVariants: { variant: "default", size: "default" },
  },
);

type ToggleStyle = VariantProps<typeof toggleVariants>;

type GroupStyle = ToggleStyle & { spacing: number; orientation: "horizontal" | "vertical" };

const ToggleGroupContext = React.createContext<GroupStyle>({ spacing: 0, orientation: "horizontal" });

export type ToggleGroupProps = Omit<ToggleGroupPrimitive.Props, "className"> &
  ToggleStyle & {
    className?: string;
    spacing?: number;
    orientation?: "horizontal" | "vertical";
  };

/** A row or column of toggle buttons, one or several pressed. */
export function ToggleGroup({ className, variant, size, spacing = 0, orientation = "horizontal", children, ...props }: ToggleGroupProps) {
  const style = React.useMemo(() => ({ variant, size, spacing, orientation }), [variant, size, spacing, orientation]);
  return (
    <ToggleGroupPrimitive
      data-slot="toggle-group"
      data-variant={variant ?? undefined}
      data-size={size ?? undefined}
      data-spacing={spacing}
      data-orientation={orientation}
      orientation={orientation}
      style={{ "--gap": spacing } as React.CSSProperties}
      className={cn(
        "group/toggle-group flex w-fit flex-row items-center gap-[--spacing(var(--gap))] rounded-md data-[orientation=vertical]:flex-col data-[orientation=vertical]:items-stretch data-[size=sm]:rounded-[min(var(--radius-md),8px)]",
        className,
      )}
      {...props}
    >
      <ToggleGroupContext.Provider value={style}>{children}</ToggleGroupContext.Provider>
    </ToggleGroupPrimitive>
  );
}

export type ToggleGroupItemProps = Omit<TogglePrimitive.Props, "className"> & ToggleStyle & { className?: string };

export function ToggleGroupItem({ className, children, variant = "default", size = "default", ...props }: ToggleGroupItemProps) {
  const group = React.useContext(ToggleGroupContext);
  const effectiveVariant = group.variant ?? variant;
  const effectiveSize = group.size ?? size;
  return (
    <TogglePrimitive
      data-slot="toggle-group-item"
      data-variant={effectiveVariant ?? undefined}
      data-size={effectiveSize ?? undefined}
      data-spacing={group.spacing}
      className={cn(
        "shrink-0 focus:z-10 focus-visible:z-10",
        "group-data-[spacing=0]/toggle-group:rounded-none group-data-[spacing=0]/toggle-group:px-2",
        "group-data-[orientation=horizontal]/toggle-group:group-data-[spacing=0]/toggle-group:first:rounded-l-md group-data-[orientation=vertical]/toggle-group:group-data-[spacing=0]/toggle-group:first:rounded-t-md",
        "group-data-[orientation=horizontal]/toggle-group:group-data-[spacing=0]/toggle-group:last:rounded-r-md group-data-[orientation=vertical]/toggle-group:group-data-[spacing=0]/toggle-group:last:rounded-b-md",
        "group-data-[orientation=horizontal]/toggle-group:group-data-[spacing=0]/toggle-group:data-[variant=outline]:border-l-0 group-data-[orientation=vertical]/toggle-group:group-data-[spacing=0]/toggle-group:data-[variant=outline]:border-t-0",
        "group-data-[orientation=horizontal]/toggle-group:group-data-[spacing=0]/toggle-group:data-[variant=outline]:first:border-l group-data-[orientation=vertical]/toggle-group:group-data-[spacing=0]/toggle-group:data-[variant=outline]:first:border-t",
        toggleVariants({ variant: effectiveVariant, size: effectiveSize }),
        className,
      )}
      {...props}
    >
      {children}
    </TogglePrimitive>
  );
}
