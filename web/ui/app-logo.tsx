import { cn } from "./utils";

// The application's mark: dark on light pages, white on dark ones. It follows
// the root element's `dark` class, so the right image shows from the first paint.
export function AppLogo({ className, withGlow = false }: { className?: string; withGlow?: boolean }) {
  return (
    <div data-slot="app-logo" className={cn("flex items-center justify-center", className)}>
      <img src="/icon-dark.svg" alt="App logo" width={65} height={65} className="max-w-full object-contain dark:hidden" />
      <img
        src="/icon-light.svg"
        alt="App logo"
        width={65}
        height={65}
        className={cn("hidden max-w-full object-contain dark:block", withGlow && "dark:drop-shadow-[0_0_18px_rgba(255,255,255,0.35)]")}
      />
    </div>
  );
}
