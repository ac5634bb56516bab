import "@/ui/testing/dom";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "@/lib/testing/fake-host";
import type { WindowBootstrap } from "@/shell/window-bootstrap";
import { WindowBootstrapProvider } from "@/shell/window-bootstrap-context";
import { settingsService } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import { ModalProvider } from "@/workspace/modal";
import { SettingsModal } from "./settings-modal";

const bootstrap: WindowBootstrap = {
  kind: "main",
  sessionId: "main",
  scope: { type: "all", organizationId: "org-1" },
  source: "browser",
  routePath: "/",
  routeError: null,
  presentation: "window",
};

function Providers({ children }: { children: ReactNode }) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  return (
    <QueryClientProvider client={client}>
      <WindowBootstrapProvider bootstrap={bootstrap}>
        <ModalProvider>{children}</ModalProvider>
      </WindowBootstrapProvider>
    </QueryClientProvider>
  );
}

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
});
afterEach(() => removeFakeHost());

function renderDialog() {
  const view = render(<SettingsModal open onOpenChange={() => {}} />, { wrapper: Providers });
  return {
    ...view,
    close: () => view.rerender(<SettingsModal open={false} onOpenChange={() => {}} />),
  };
}

// The first render loads the whole dialog; on a busy machine that alone can take seconds.
describe("SettingsModal", { timeout: 20000 }, () => {
  it("opens on General; a stored empty language shows as English", async () => {
    await settingsService.saveAccount({ settings: { country: "", language: "", currency: "EUR" } });
    renderDialog();
    expect(screen.getByText("Persisted regional defaults for the app.")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("combobox", { name: "Language" })).toHaveTextContent("English"));
    expect(screen.getByRole("combobox", { name: "Currency" })).toHaveTextContent("EUR");
    expect(screen.getByRole("combobox", { name: "Country" })).toHaveTextContent("Select a country");
  });

  it("choosing Full and closing at once stores the page width", async () => {
    const user = userEvent.setup();
    const { close } = renderDialog();
    const group = await screen.findByRole("group", { name: "Default page width" });
    await waitFor(() => expect(screen.getByRole("button", { name: "Full" })).toBeEnabled());
    await user.click(screen.getByRole("button", { name: "Full" }));
    expect(group).toBeInTheDocument();
    const save = vi.spyOn(settingsService, "saveDefaultNote");
    close();
    // Written when the dialog closes, well before the 350 ms wait would have ended.
    await waitFor(() => expect(save).toHaveBeenCalled(), { timeout: 200 });
    await waitFor(async () => expect((await settingsService.getDefaultNote({ organizationId: "org-1" })).pageWidth).toBe("full"));
  });

  it.each([
    ["Keyboard", "Open selected or active note in focused window"],
    ["Archived Notes", "No archived notes yet."],
  ])("the %s page", async (section, text) => {
    const user = userEvent.setup();
    renderDialog();
    await user.click(screen.getByRole("button", { name: section }));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it("About shows the version with the fallback build number and opens links through the opener", async () => {
    const host = installFakeHost({ label: "main" });
    host.respond("get_app_metadata", () => ({ version: "0.1.21", buildNumber: null }));
    const user = userEvent.setup();
    renderDialog();
    await user.click(screen.getByRole("button", { name: "About" }));
    expect(await screen.findByText("0.1.21 (260611214742)")).toBeInTheDocument();
    await user.click(screen.getByRole("link", { name: /Privacy Policy/ }));
    await act(async () => {});
    const call = host.calls.find((c) => c.command === "plugin:opener|open_url");
    expect(call?.args).toEqual({ url: "https://pennova.app/policies/privacy-policy" });
  });

  it("About logs a failed metadata call and shows Unknown", async () => {
    const host = installFakeHost({ label: "main" });
    host.respond("get_app_metadata", () => {
      throw new Error("no metadata");
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const user = userEvent.setup();
    renderDialog();
    await user.click(screen.getByRole("button", { name: "About" }));
    expect(await screen.findByText("Unknown (260611214742)")).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith("Failed to load app metadata", expect.anything());
  });
});
