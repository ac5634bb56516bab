import * as React from "react";

/** Inner widths below this count as a narrow window. */
export const MOBILE_BREAKPOINT = 768;

/**
 * Whether the window is narrow: false on the first render, then whether the
 * inner width is below 768 px, re-read from the width whenever the media
 * condition changes.
 */
export function useIsMobile(): boolean {
  const [isMobile, setIsMobile] = React.useState<boolean | undefined>(undefined);

  React.useEffect(() => {
    const query = window.matchMedia(`(max-width: ${MOBILE_BREAKPOINT - 1}px)`);
    const onChange = () => setIsMobile(window.innerWidth < MOBILE_BREAKPOINT);
    query.addEventListener("change", onChange);
    onChange();
    return () => query.removeEventListener("change", onChange);
  }, []);

  return !!isMobile;
}
