import type { LucideIcon, LucideProps } from "lucide-react";
import * as React from "react";

export type IconName = string;

type Loader = () => Promise<{ default: LucideIcon }>;

// The table of every drawing's loader is large: it loads with the first icon shown by name.
let loaderTable: Promise<Record<string, Loader>> | null = null;
function loadLoaderTable(): Promise<Record<string, Loader>> {
  loaderTable ??= import("lucide-react/dynamicIconImports").then(
    (module) => module.default as unknown as Record<string, Loader>,
    (error: unknown) => {
      loaderTable = null;
      throw error;
    },
  );
  return loaderTable;
}

export type IconProps = Omit<LucideProps, "ref"> & {
  /** The icon's kebab-case name in the icon set, such as `check`. */
  icon: IconName;
};

/**
 * An icon of the icon set, chosen by name. Each drawing is loaded on first
 * use; the previous drawing stays until the new one has arrived. An unknown
 * name or a failed load is logged and draws nothing new.
 */
export function Icon({ icon, size = 20, ...props }: IconProps) {
  const [Drawing, setDrawing] = React.useState<LucideIcon | null>(null);

  React.useEffect(() => {
    let current = true;
    loadLoaderTable()
      .then((loaders) => {
        const load = Object.hasOwn(loaders, icon) ? loaders[icon] : undefined;
        if (!load) {
          console.error(`Icon "${icon}" is not in the icon set.`);
          return null;
        }
        return load();
      })
      .then(
        (module) => {
          if (current && module) setDrawing(() => module.default);
        },
        (error: unknown) => {
          console.error(`Failed to load icon "${icon}".`, error);
        },
      );
    return () => {
      current = false;
    };
  }, [icon]);

  return Drawing ? <Drawing data-slot="icon" size={size} {...props} /> : null;
}
