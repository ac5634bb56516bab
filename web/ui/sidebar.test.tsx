import "./testing/dom";
import { act, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type * as React from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { SideNav, SideNavMenuButton } from "./side-nav";
import { Sidebar, SidebarMenuButton, SidebarProvider, type SidebarProviderProps, useSidebar } from "./sidebar";
import { installMatchMedia, setWindowWidth } from "./testing/window";

beforeEach(() => {
  installMatchMedia();
  setWindowWidth(1280);
});

function wrapper(props: Partial<SidebarProviderProps> = {}) {
  return ({ children }: { children: React.ReactNode }) => <SidebarProvider {...props}>{children}</SidebarProvider>;
}

describe("SidebarProvider", () => {
  it("starts expanded with the default widths", () => {
    const { result } = renderHook(() => useSidebar(), { wrapper: wrapper() });
    expect(result.current.state).toBe("expanded");
    expect(result.current.open).toBe(true);
    expect(result.current.openMobile).toBe(false);
    const root = document.querySelector<HTMLElement>("[data-slot=sidebar-wrapper]")!;
    expect(root.style.getPropertyValue("--sidebar-width")).toBe("16rem");
    expect(root.style.getPropertyValue("--sidebar-width-icon")).toBe("3rem");
  });

  it.each([
    ["defaultOpen false", { defaultOpen: false }, "collapsed"],
    ["a controlled open false", { open: false, onOpenChange: () => {} }, "collapsed"],
    ["a controlled open true over defaultOpen false", { open: true, defaultOpen: false, onOpenChange: () => {} }, "expanded"],
  ])("follows %s", (_name, props, state) => {
    const { result } = renderHook(() => useSidebar(), { wrapper: wrapper(props) });
    expect(result.current.state).toBe(state);
  });

  it("toggles its own value without onOpenChange", () => {
    const { result } = renderHook(() => useSidebar(), { wrapper: wrapper() });
    act(() => result.current.toggleSidebar());
    expect(result.current.state).toBe("collapsed");
    act(() => result.current.setOpen(true));
    expect(result.current.state).toBe("expanded");
  });

  it("hands the flipped value to onOpenChange and waits for the caller's open", () => {
    const onOpenChange = vi.fn();
    const { result } = renderHook(() => useSidebar(), { wrapper: wrapper({ onOpenChange }) });
    act(() => result.current.toggleSidebar());
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(result.current.state).toBe("expanded");
  });

  it("passes the current value to a function given to setOpen", () => {
    const { result } = renderHook(() => useSidebar(), { wrapper: wrapper() });
    const update = vi.fn((open: boolean) => !open);
    act(() => result.current.setOpen(update));
    expect(update).toHaveBeenCalledWith(true);
    expect(result.current.open).toBe(false);
  });

  it("keeps the state record's identity while nothing changes", () => {
    const { result, rerender } = renderHook(() => useSidebar(), { wrapper: wrapper() });
    const first = result.current;
    rerender();
    expect(result.current).toBe(first);
  });

  it("throws outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useSidebar())).toThrow("useSidebar must be used within a SidebarProvider.");
    expect(() => render(<Sidebar />)).toThrow("useSidebar must be used within a SidebarProvider.");
    expect(() => render(<SidebarMenuButton />)).toThrow("useSidebar must be used within a SidebarProvider.");
  });
});

function Toggle() {
  const { toggleSidebar, state, openMobile } = useSidebar();
  return (
    <button type="button" onClick={toggleSidebar}>
      toggle {state} {String(openMobile)}
    </button>
  );
}

function renderWithToggle() {
  render(
    <SidebarProvider>
      <Sidebar>folders</Sidebar>
      <Toggle />
    </SidebarProvider>,
  );
}

describe("Sidebar on a narrow window", () => {
  it("opens the sheet and leaves the state unchanged", async () => {
    setWindowWidth(600);
    render(
      <SidebarProvider>
        <Sidebar sidebarWidth="320px">
          <span>folders</span>
        </Sidebar>
        <Toggle />
      </SidebarProvider>,
    );
    expect(screen.queryByText("folders")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: /toggle/ }));
    const sheet = await screen.findByRole("dialog", { name: "Sidebar" });
    expect(sheet).toHaveAttribute("data-mobile", "true");
    expect(sheet).toHaveAttribute("data-slot", "sidebar");
    expect(sheet).toHaveAttribute("data-sidebar", "sidebar");
    expect(sheet).toHaveAccessibleDescription("Displays the mobile sidebar.");
    expect(sheet.style.getPropertyValue("--sidebar-width")).toBe("18rem");
    expect(screen.getByText("folders")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /toggle/, hidden: true })).toHaveTextContent("toggle expanded true");
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });

  it("closes the sheet on Escape", async () => {
    setWindowWidth(600);
    renderWithToggle();
    await userEvent.click(screen.getByRole("button", { name: /toggle/ }));
    await screen.findByRole("dialog");
    await userEvent.keyboard("{Escape}");
    expect(screen.getByRole("button", { name: /toggle/ })).toHaveTextContent("toggle expanded false");
  });

  it("switches form when the width crosses 768 px, keeping both values", async () => {
    renderWithToggle();
    await userEvent.click(screen.getByRole("button", { name: /toggle/ }));
    expect(screen.getByRole("button", { name: /toggle/ })).toHaveTextContent("toggle collapsed false");
    expect(document.querySelector("[data-slot=sidebar]")).toHaveAttribute("data-state", "collapsed");
    act(() => setWindowWidth(700));
    expect(document.querySelector("[data-slot=sidebar][data-state]")).toBeNull();
    act(() => setWindowWidth(1000));
    expect(document.querySelector("[data-slot=sidebar]")).toHaveAttribute("data-collapsible", "offcanvas");
  });
});

describe("Sidebar on a wide window", () => {
  it.each([
    [{}, { "data-state": "expanded", "data-collapsible": "", "data-variant": "sidebar", "data-side": "left" }, true],
    [{ defaultOpen: false }, { "data-state": "collapsed", "data-collapsible": "offcanvas" }, true],
    [
      { defaultOpen: false, collapsible: "icon", variant: "inset", side: "right" },
      { "data-collapsible": "icon", "data-variant": "inset", "data-side": "right" },
      true,
    ],
    [{ defaultOpen: false, collapsible: "none" }, {}, false],
  ] as const)("%o publishes %o", (props, attributes, wide) => {
    const { defaultOpen, ...sidebarProps } = props as { defaultOpen?: boolean } & React.ComponentProps<typeof Sidebar>;
    render(
      <SidebarProvider defaultOpen={defaultOpen}>
        <Sidebar {...sidebarProps}>x</Sidebar>
      </SidebarProvider>,
    );
    const root = document.querySelector("[data-slot=sidebar]")!;
    for (const [name, value] of Object.entries(attributes)) expect(root).toHaveAttribute(name, value);
    expect(root.hasAttribute("data-state")).toBe(wide);
  });

  it("sets its own width override on the root", () => {
    render(
      <SidebarProvider>
        <Sidebar sidebarWidth="320px">x</Sidebar>
      </SidebarProvider>,
    );
    const root = document.querySelector<HTMLElement>("[data-slot=sidebar]")!;
    expect(root.style.getPropertyValue("--sidebar-width")).toBe("320px");
  });

  it.each([
    ["expanded", true, true],
    ["collapsed", false, false],
  ])("hides a menu button's tooltip while %s", async (_name, defaultOpen, hidden) => {
    render(
      <SidebarProvider defaultOpen={defaultOpen}>
        <SidebarMenuButton tooltip="Notes" isActive>
          <span>Notes row</span>
        </SidebarMenuButton>
      </SidebarProvider>,
    );
    const button = screen.getByRole("button", { name: "Notes row" });
    expect(button).toHaveAttribute("data-active", "");
    expect(button).toHaveAttribute("data-slot", "sidebar-menu-button");
    await userEvent.hover(button);
    const tip = await screen.findByText("Notes", { selector: "[data-slot=tooltip-content]" });
    expect(tip.hasAttribute("hidden")).toBe(hidden);
  });
});

describe("SideNavMenuButton", () => {
  it.each([
    [1280, false],
    [600, true],
  ])("at %i px hides its tooltip: %s", async (width, hidden) => {
    setWindowWidth(width);
    render(
      <SideNav>
        <SideNavMenuButton tooltip={{ children: "General settings", className: "caller-tip" }}>
          <span>General</span>
        </SideNavMenuButton>
      </SideNav>,
    );
    const nav = document.querySelector<HTMLElement>("[data-slot=side-nav]")!;
    expect(nav.style.getPropertyValue("--sidebar-width")).toBe("16rem");
    await userEvent.hover(screen.getByRole("button", { name: "General" }));
    const tip = await screen.findByText("General settings", { selector: "[data-slot=tooltip-content]" });
    expect(tip.hasAttribute("hidden")).toBe(hidden);
    expect(tip.classList).toContain("caller-tip");
  });

  it("lets a caller's style replace the width variable", () => {
    render(<SideNav style={{ width: 200 }} />);
    const nav = document.querySelector<HTMLElement>("[data-slot=side-nav]")!;
    expect(nav.style.getPropertyValue("--sidebar-width")).toBe("");
    expect(nav.style.width).toBe("200px");
  });
});
