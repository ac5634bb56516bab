// Test helpers for the window's width, which jsdom does not model.

type Listener = (event: MediaQueryListEvent) => void;

const listeners = new Set<{ query: string; listener: Listener }>();

function matches(query: string): boolean {
  const max = /max-width:\s*(\d+)px/.exec(query);
  const min = /min-width:\s*(\d+)px/.exec(query);
  if (max && window.innerWidth > Number(max[1])) return false;
  if (min && window.innerWidth < Number(min[1])) return false;
  return true;
}

/** Installs a matchMedia that answers width queries from window.innerWidth. */
export function installMatchMedia(): void {
  window.matchMedia = (query: string) =>
    ({
      get matches() {
        return matches(query);
      },
      media: query,
      onchange: null,
      addEventListener: (_type: string, listener: Listener) => listeners.add({ query, listener }),
      removeEventListener: (_type: string, listener: Listener) => {
        for (const entry of listeners) if (entry.listener === listener) listeners.delete(entry);
      },
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    }) as unknown as MediaQueryList;
}

/** Sets the inner width and tells every media listener. */
export function setWindowWidth(width: number): void {
  Object.defineProperty(window, "innerWidth", { configurable: true, writable: true, value: width });
  for (const { query, listener } of [...listeners]) {
    listener({ matches: matches(query), media: query } as MediaQueryListEvent);
  }
}
