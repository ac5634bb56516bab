// Three pictures of the app in light, dark and the system's choice.
import type { Theme } from "@/ui/theme";
import { cn } from "@/ui/utils";

const light = { bg: "#f4f4f5", bar: "#e4e4e7", line: "#d4d4d8" };
const dark = { bg: "#18181b", bar: "#27272a", line: "#3f3f46" };

function Preview({ theme }: { theme: Theme }) {
  if (theme === "system") {
    return (
      <svg width="80" height="56" viewBox="0 0 80 56" aria-hidden="true">
        <defs>
          <clipPath id="theme-preview-clip">
            <rect width="80" height="56" rx="6" />
          </clipPath>
        </defs>
        <g clipPath="url(#theme-preview-clip)">
          <rect width="40" height="56" fill={light.bg} />
          <rect x="8" y="8" width="28" height="10" fill={light.bar} />
          <rect x="8" y="24" width="22" height="5" fill={light.line} />
          <rect x="8" y="33" width="16" height="5" fill={light.line} />
          <rect x="40" width="40" height="56" fill={dark.bg} />
          <rect x="44" y="8" width="28" height="10" fill={dark.bar} />
          <rect x="44" y="24" width="22" height="5" fill={dark.line} />
          <rect x="44" y="33" width="16" height="5" fill={dark.line} />
        </g>
      </svg>
    );
  }
  const c = theme === "dark" ? dark : light;
  return (
    <svg width="80" height="56" viewBox="0 0 80 56" aria-hidden="true">
      <rect width="80" height="56" rx="6" fill={c.bg} />
      <rect x="8" y="8" width="64" height="10" fill={c.bar} />
      <rect x="8" y="24" width="48" height="5" fill={c.line} />
      <rect x="8" y="33" width="36" height="5" fill={c.line} />
    </svg>
  );
}

export const themeOptions: ReadonlyArray<{ value: Theme; label: string }> = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
  { value: "system", label: "Follow System" },
];

export function ThemePicker({ theme, setTheme }: { theme: Theme; setTheme: (theme: Theme) => void }) {
  return (
    <div role="radiogroup" aria-label="Theme" className="flex flex-wrap gap-4">
      {themeOptions.map((option) => {
        const checked = option.value === theme;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={checked}
            data-theme-option={option.value}
            onClick={() => {
              if (!checked) setTheme(option.value);
            }}
            className="group grid w-24 justify-items-center gap-1.5 rounded-md outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
          >
            <span
              className={cn(
                "flex w-24 justify-center rounded-lg border-2 p-1.5 transition-colors",
                checked ? "border-primary" : "border-transparent group-hover:border-border",
              )}
            >
              <Preview theme={option.value} />
            </span>
            <span className={cn("text-xs", checked ? "font-semibold text-foreground" : "text-muted-foreground")}>{option.label}</span>
          </button>
        );
      })}
    </div>
  );
}
