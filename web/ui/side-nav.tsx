import type * as React from "react";
import { MenuButtonWithTooltip, type SidebarMenuButtonProps } from "./sidebar";
import { TooltipProvider } from "./tooltip";
import { useIsMobile } from "./use-mobile";
import { cn } from "./utils";

/** A sidebar-like navigation column that needs no SidebarProvider. */
export function SideNav({ className, style, children, ...props }: React.ComponentProps<"nav">) {
  return (
    <TooltipProvider delay={0}>
      <nav
        data-slot="side-nav"
        className={cn("flex h-full flex-col bg-sidebar text-sidebar-foreground", className)}
        style={style ?? ({ "--sidebar-width": "16rem" } as React.CSSProperties)}
        {...props}
      >
        {children}
      </nav>
    </TooltipProvider>
  );
}

export function SideNavMenuButton(props: SidebarMenuButtonProps) {
  const isMobile = useIsMobile();
  return <MenuButtonWithTooltip {...props} tooltipHidden={isMobile} />;
}
