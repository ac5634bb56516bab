import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "@/lib/testing/deferred";
import { installFakeHost, removeFakeHost } from "@/lib/testing/fake-host";
import { ThemeProvider, useTheme, type ThemeSettingsStore } from "./theme-provider";

// A media query whose answer the test sets and changes.
function stubAppearance(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  vi.stubGlobal(
    "matchMedia",
    vi.fn(() => query),
  );
  return (next: boolean) => {
    dark = next;
    for (const l of listeners) l();
  };
}

function deferredStore(theme: string | Promise<never> = "system") {
  const read = deferred<{ theme: string }>();
  const store: ThemeSettingsStore & { patches: unknown[] } = {
    patches: [],
    getLocal: vi.fn(() => read.promise),
    patchLocal: vi.fn(async (partial) => {
      store.patches.push(partial);
      return partial;
    }),
  };
  return { store, answer: () => read.resolve({ theme: theme as string }), fail: () => read.reject("store failed") };
}

const root = () => document.documentElement;
const codeLinks = () => Array.from(document.head.querySelectorAll('link[rel="stylesheet"]')).map((l) => l.getAttribute("href"));

let picker: ReturnType<typeof useTheme>;
function Picker() {
  picker = useTheme();
  return <span data-testid="theme">{picker.theme}</span>;
}

beforeEach(() => {
  localStorage.clear();
  root().className = "";
  root().style.colorScheme = "";
  document.head.innerHTML = "";
  vi.useFakeTimers();
});
afterEach(() => {
  removeFakeHost();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("ThemeProvider outside the desktop host", () => {
  it.each([
    [null, false, "system", "light"],
    [null, true, "system", "dark"],
    ["", true, "system", "dark"],
    ["dark", false, "dark", "dark"],
    ["light", true, "light", "light"],
    ["sepia", true, "system", "dark"],
    ["dark mode", false, "system", "light"],
  ])("stored %j with a dark system %s: choice %s, applied %s", (stored, systemDark, choice, applied) => {
    stubAppearance(systemDark);
    if (stored !== null) localStorage.setItem("ui-theme", stored);
    const store = deferredStore().store;
    render(
      <ThemeProvider settingsStore={store}>
        <Picker />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("theme").textContent).toBe(choice);
    expect(root().className).toBe(applied);
    expect(root().style.colorScheme).toBe(applied);
    expect(codeLinks()).toEqual([`/code-theme-${applied}.css?mode=${applied}`]);
    expect(store.getLocal).not.toHaveBeenCalled();
  });

  it("stores a change at once, applies it with its colour scheme, and never saves to the device record", () => {
    stubAppearance(false);
    const { store } = deferredStore();
    render(
      <ThemeProvider settingsStore={store}>
        <Picker />
      </ThemeProvider>,
    );
    act(() => picker.setTheme("dark"));
    expect(localStorage.getItem("ui-theme")).toBe("dark");
    expect(root().className).toBe("dark");
    expect(root().style.colorScheme).toBe("dark");
    act(() => vi.advanceTimersByTime(1000));
    expect(store.patchLocal).not.toHaveBeenCalled();
  });

  it("follows the system appearance while the choice is system, and re-applies otherwise", () => {
    const setDark = stubAppearance(false);
    render(
      <ThemeProvider>
        <Picker />
      </ThemeProvider>,
    );
    act(() => setDark(true));
    expect(root().className).toBe("dark");
    expect(root().style.colorScheme).toBe("dark");
    act(() => picker.setTheme("light"));
    const before = document.getElementById("code-theme-link");
    act(() => setDark(false));
    expect(root().className).toBe("light");
    const after = document.getElementById("code-theme-link");
    expect(after).not.toBe(before);
    expect(codeLinks()).toEqual(["/code-theme-light.css?mode=light"]);
  });

  it("replaces the highlighter's own sheets with the code-colour sheet", () => {
    stubAppearance(false);
    document.head.innerHTML =
      '<link rel="stylesheet" href="/node_modules/highlight.js/styles/github.css"><link rel="stylesheet" href="/app.css">';
    render(<ThemeProvider defaultTheme="dark" />);
    expect(codeLinks()).toEqual(["/app.css", "/code-theme-dark.css?mode=dark"]);
  });
});

describe("ThemeProvider in the desktop host", () => {
  beforeEach(() => {
    installFakeHost();
    stubAppearance(false);
  });

  function mount(store: ThemeSettingsStore) {
    return render(
      <ThemeProvider settingsStore={store}>
        <Picker />
      </ThemeProvider>,
    );
  }

  it("paints local storage first, then adopts the device record and saves it once after 250 ms", async () => {
    localStorage.setItem("ui-theme", "dark");
    const { store, answer } = deferredStore("light");
    mount(store);
    expect(root().className).toBe("dark");
    await act(async () => answer());
    expect(root().className).toBe("light");
    expect(root().style.colorScheme).toBe("light");
    expect(localStorage.getItem("ui-theme")).toBe("light");
    act(() => vi.advanceTimersByTime(249));
    expect(store.patchLocal).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(store.patches).toEqual([{ theme: "light" }]);
  });

  it("saves nothing when the record agrees with local storage", async () => {
    const { store, answer } = deferredStore("system");
    mount(store);
    await act(async () => answer());
    act(() => vi.advanceTimersByTime(1000));
    expect(store.patchLocal).not.toHaveBeenCalled();
  });

  it("saves only the last of quick changes, and only the theme key", async () => {
    const { store, answer } = deferredStore("system");
    mount(store);
    await act(async () => answer());
    act(() => picker.setTheme("dark"));
    act(() => vi.advanceTimersByTime(100));
    act(() => picker.setTheme("light"));
    act(() => vi.advanceTimersByTime(100));
    act(() => picker.setTheme("dark"));
    act(() => vi.advanceTimersByTime(250));
    expect(store.patches).toEqual([{ theme: "dark" }]);
  });

  it("does not save changes made before the record is read", async () => {
    const { store, answer } = deferredStore("system");
    mount(store);
    act(() => picker.setTheme("dark"));
    act(() => vi.advanceTimersByTime(1000));
    expect(store.patchLocal).not.toHaveBeenCalled();
    await act(async () => answer());
    expect(screen.getByTestId("theme").textContent).toBe("system");
  });

  it("keeps local storage when the record cannot be read, and saves later changes", async () => {
    localStorage.setItem("ui-theme", "dark");
    const { store, fail } = deferredStore();
    mount(store);
    await act(async () => fail());
    expect(root().className).toBe("dark");
    act(() => picker.setTheme("light"));
    act(() => vi.advanceTimersByTime(250));
    expect(store.patches).toEqual([{ theme: "light" }]);
  });

  it("ignores a failed save", async () => {
    const { store, answer } = deferredStore("system");
    vi.mocked(store.patchLocal).mockRejectedValue(new Error("disk full"));
    mount(store);
    await act(async () => answer());
    act(() => picker.setTheme("dark"));
    await act(async () => vi.advanceTimersByTime(250));
    expect(root().className).toBe("dark");
    expect(localStorage.getItem("ui-theme")).toBe("dark");
  });

  it("drops the answer and the pending save when unmounted", async () => {
    const { store, answer } = deferredStore("dark");
    const view = mount(store);
    view.unmount();
    await act(async () => answer());
    expect(localStorage.getItem("ui-theme")).toBeNull();

    const second = deferredStore("system");
    const again = mount(second.store);
    await act(async () => second.answer());
    act(() => picker.setTheme("dark"));
    again.unmount();
    act(() => vi.advanceTimersByTime(1000));
    expect(second.store.patchLocal).not.toHaveBeenCalled();
  });
});

describe("useTheme without a provider", () => {
  it("answers system and a setTheme that does nothing", () => {
    const { result } = renderHook(() => useTheme());
    expect(result.current.theme).toBe("system");
    expect(() => result.current.setTheme("dark")).not.toThrow();
    expect(localStorage.getItem("ui-theme")).toBeNull();
  });
});
