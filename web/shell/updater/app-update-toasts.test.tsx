import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { queryKeys } from "@/store/query-keys";
import { deferred, enterDesktopHost, leaveDesktopHost, setOnline, updateHandle, type Deferred } from "./test-helpers";

const clients = vi.hoisted(() => ({
  check: vi.fn<() => Promise<unknown>>(),
  relaunch: vi.fn<() => Promise<void>>(),
}));

type Sonner = typeof import("sonner");
type Store = typeof import("./app-update-store");
type Toasts = typeof import("./app-update-toasts");
type Suppression = typeof import("./available-toast-suppression");

let sonner: Sonner;
let store: Store;
let toasts: Toasts;
let suppression: Suppression;
let settings: Deferred<{ autoUpdateEnabled?: boolean }>;
let queryClient: QueryClient;
let bootstrapOf: typeof import("../window-bootstrap").readWindowBootstrap;
let BootstrapProvider: typeof import("../window-bootstrap-context").WindowBootstrapProvider;

const storedSettings = (fields: { autoUpdateEnabled?: boolean }) => ({ theme: "system", noteLock: {}, ...fields });

// Stands for the settings page saving a new value through the shared cache.
function changeStoredSettings(fields: { autoUpdateEnabled?: boolean }) {
  act(() => queryClient.setQueryData(queryKeys.Settings.Local, storedSettings(fields)));
}

beforeEach(async () => {
  vi.resetModules();
  vi.doMock("@/lib/updater", () => ({ check: () => clients.check() }));
  vi.doMock("@/lib/process", () => ({ relaunch: () => clients.relaunch() }));
  vi.doMock("@/store/services", () => ({
    settingsService: { getLocal: () => settings.promise.then(storedSettings), saveLocal: async () => {} },
  }));
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  clients.check.mockReset();
  clients.relaunch.mockReset();
  window.localStorage.clear();
  window.history.replaceState({}, "", "/");
  enterDesktopHost();
  setOnline(true);
  vi.spyOn(console, "debug").mockImplementation(() => {});
  await loadPage();
  settings = deferred();
});

// Imports the page's modules afresh, as a new page load would.
async function loadPage() {
  sonner = await import("sonner");
  store = await import("./app-update-store");
  toasts = await import("./app-update-toasts");
  suppression = await import("./available-toast-suppression");
  bootstrapOf = (await import("../window-bootstrap")).readWindowBootstrap;
  BootstrapProvider = (await import("../window-bootstrap-context")).WindowBootstrapProvider;
}

afterEach(() => {
  sonner.toast.dismiss(); // the toast list outlives the module reset
  cleanup();
  leaveDesktopHost();
});

function mount() {
  const { Toaster } = sonner;
  const { AppUpdateToasts } = toasts;
  return render(
    <QueryClientProvider client={queryClient}>
      <BootstrapProvider bootstrap={bootstrapOf(window.location.pathname, window.location.search)}>
        <Toaster />
        <AppUpdateToasts />
      </BootstrapProvider>
    </QueryClientProvider>,
  );
}

const button = (name: string) => screen.queryByRole("button", { name });

// The close button of the notice that shows `text`.
function closeButtonOf(text: string): HTMLElement {
  const body = screen.getByText(text).closest("[data-slot=update-toast]") as HTMLElement;
  return within(body).getByRole("button", { name: "Close" });
}

async function startupCheckDone(store: Store) {
  await waitFor(() => expect(store.getUpdateSnapshot().lastCheckedAt).not.toBeNull());
}

describe("start-up", () => {
  it("with automatic updates on installs at once and walks through the notices", async () => {
    const done = deferred<void>();
    const handle = updateHandle({}, () => done.promise);
    clients.check.mockResolvedValue(handle);
    settings.resolve({});
    mount();
    expect(await screen.findByText("Downloading update...")).toBeInTheDocument();
    expect(handle.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(button("Update")).toBeNull();
    expect(suppression.readSuppression()).toBeNull(); // removed when the status left "available"
    act(() => done.resolve());
    expect(await screen.findByText("Update ready")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText("Downloading update...")).toBeNull());
    clients.relaunch.mockResolvedValue();
    fireEvent.click(button("Restart")!);
    await waitFor(() => expect(clients.relaunch).toHaveBeenCalledTimes(1));
  });

  it("announces the found update with the automatic text while the install starts", async () => {
    const custom = vi.spyOn(sonner.toast, "custom");
    clients.check.mockResolvedValue(updateHandle({}, () => new Promise(() => {})));
    settings.resolve({ autoUpdateEnabled: true });
    mount();
    await waitFor(() =>
      expect(custom).toHaveBeenCalledWith(expect.any(Function), expect.objectContaining({ id: toasts.availableToastId })),
    );
    const [render, options] = custom.mock.calls.find(([, o]) => o?.id === toasts.availableToastId)!;
    const { container } = (await import("@testing-library/react")).render(<>{(render as (id: number) => React.ReactNode)(1)}</>);
    expect(container).toHaveTextContent("Update 1.2.0 available. Downloading...");
    expect(options).toMatchObject({ duration: Number.POSITIVE_INFINITY, position: "bottom-right" });
  });

  it("with automatic updates off offers Update and installs on the click", async () => {
    const handle = updateHandle();
    clients.check.mockResolvedValue(handle);
    settings.resolve({ autoUpdateEnabled: false });
    mount();
    expect(await screen.findByText("Update 1.2.0 available")).toBeInTheDocument();
    expect(handle.downloadAndInstall).not.toHaveBeenCalled();
    expect(suppression.readSuppression()).toMatchObject({ version: "1.2.0" });
    fireEvent.click(button("Update")!);
    expect(await screen.findByText("Update ready")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText("Update 1.2.0 available")).toBeNull());
    expect(handle.downloadAndInstall).toHaveBeenCalledTimes(1);
  });

  it("waits for the stored setting before installing, and a stored off is kept", async () => {
    const handle = updateHandle();
    clients.check.mockResolvedValue(handle);
    mount();
    await waitFor(() => expect(store.getUpdateSnapshot().status).toBe("available"));
    await new Promise((r) => setTimeout(r, 20));
    expect(handle.downloadAndInstall).not.toHaveBeenCalled();
    expect(screen.queryByText(/Update 1.2.0 available/)).toBeNull();
    await act(async () => settings.resolve({ autoUpdateEnabled: false }));
    expect(await screen.findByText("Update 1.2.0 available")).toBeInTheDocument();
    expect(handle.downloadAndInstall).not.toHaveBeenCalled();
  });

  it("offers the update without installing it when the settings cannot be read", async () => {
    const handle = updateHandle();
    clients.check.mockResolvedValue(handle);
    settings.reject(new Error("no database"));
    mount();
    expect(await screen.findByText("Update 1.2.0 available")).toBeInTheDocument();
    expect(button("Update")).not.toBeNull();
    expect(handle.downloadAndInstall).not.toHaveBeenCalled();
  });

  it("turning automatic updates on while the update waits installs it at once", async () => {
    const handle = updateHandle({}, () => new Promise(() => {}));
    clients.check.mockResolvedValue(handle);
    settings.resolve({ autoUpdateEnabled: false });
    mount();
    expect(await screen.findByText("Update 1.2.0 available")).toBeInTheDocument();
    changeStoredSettings({ autoUpdateEnabled: true });
    expect(await screen.findByText("Downloading update...")).toBeInTheDocument();
    expect(handle.downloadAndInstall).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByText(/available/)).toBeNull());
  });

  it("a failed automatic install shows Update failed with its text", async () => {
    clients.check.mockResolvedValue(updateHandle({}, () => Promise.reject(new Error("The update was refused: bad signature"))));
    settings.resolve({});
    mount();
    expect(await screen.findByText("Update failed")).toBeInTheDocument();
    expect(screen.getByText("The update was refused: bad signature")).toBeInTheDocument();
    expect(screen.queryByText("Update check failed")).toBeNull();
  });

  it.each([
    ["outside the desktop host", () => leaveDesktopHost()],
    ["in a focused window", () => window.history.replaceState({}, "", "/focused/s1")],
  ])("asks for no start-up check %s", async (_name, arrange) => {
    arrange();
    clients.check.mockResolvedValue(updateHandle());
    settings.resolve({});
    mount();
    await new Promise((r) => setTimeout(r, 20));
    expect(clients.check).not.toHaveBeenCalled();
    expect(screen.queryByText(/Update/)).toBeNull();
  });
});

describe("suppression record", () => {
  const now = 1_800_000_000_000;

  it.each([
    ["judged at expiresAt", now, false],
    ["judged a millisecond later", now - 1, true],
  ])("a start-up result %s", async (_name, expiresAt, announced) => {
    vi.spyOn(Date, "now").mockReturnValue(now);
    window.localStorage.setItem(suppression.suppressionStorageKey, JSON.stringify({ version: "1.2.0", expiresAt }));
    clients.check.mockResolvedValue(updateHandle());
    settings.resolve({ autoUpdateEnabled: false });
    mount();
    await waitFor(() => expect(store.getUpdateSnapshot().status).toBe("available"));
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByText("Update 1.2.0 available") !== null).toBe(announced);
    if (announced) expect(suppression.readSuppression()).toEqual({ version: "1.2.0", expiresAt: now + 120_000 });
  });

  it.each([
    ["not JSON", "{"],
    ["a version that is no text", JSON.stringify({ version: 1, expiresAt: 9e15 })],
    ["a missing expiry", JSON.stringify({ version: "1.2.0" })],
    ["another version", JSON.stringify({ version: "1.1.0", expiresAt: 9e15 })],
  ])("a record with %s suppresses nothing", (_name, raw) => {
    window.localStorage.setItem(suppression.suppressionStorageKey, raw);
    expect(suppression.isVersionSuppressed("1.2.0")).toBe(false);
  });
});

describe("manual checks", () => {
  beforeEach(() => settings.resolve({}));

  async function manualCheck() {
    await act(() => store.checkForUpdates());
  }

  it("shows No updates found for 3.5 s, and a second result replaces it", async () => {
    const success = vi.spyOn(sonner.toast, "success");
    const error = vi.spyOn(sonner.toast, "error");
    clients.check.mockResolvedValue(null);
    mount();
    await startupCheckDone(store); // the start-up check shows nothing
    expect(success).not.toHaveBeenCalled();
    await manualCheck();
    expect(await screen.findByText("No updates found")).toBeInTheDocument();
    expect(success).toHaveBeenLastCalledWith("No updates found", {
      id: toasts.manualResultToastId,
      position: "bottom-right",
      duration: 3500,
    });
    clients.check.mockRejectedValue(new Error("The update server answered HTTP 500."));
    await manualCheck();
    expect(await screen.findByText("Update check failed")).toBeInTheDocument();
    expect(screen.getByText("The update server answered HTTP 500.")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText("No updates found")).toBeNull());
    expect(error).toHaveBeenLastCalledWith(
      "Update check failed",
      expect.objectContaining({ duration: 4500, id: toasts.manualResultToastId }),
    );
  });

  it("while offline shows the offline notice", async () => {
    clients.check.mockResolvedValue(null);
    mount();
    await startupCheckDone(store);
    setOnline(false);
    await manualCheck();
    expect(await screen.findByText("Offline")).toBeInTheDocument();
    expect(screen.getByText("Could not check for updates while offline.")).toBeInTheDocument();
  });

  it("raises the available notice again after a dismissal and removes the record", async () => {
    clients.check.mockResolvedValue(updateHandle());
    settings = deferred();
    settings.resolve({ autoUpdateEnabled: false });
    mount();
    expect(await screen.findByText("Update 1.2.0 available")).toBeInTheDocument();
    expect(suppression.readSuppression()).not.toBeNull();
    fireEvent.click(closeButtonOf("Update 1.2.0 available"));
    await waitFor(() => expect(screen.queryByText("Update 1.2.0 available")).toBeNull());
    await manualCheck();
    expect(await screen.findByText("Update 1.2.0 available")).toBeInTheDocument();
    expect(suppression.readSuppression()).toBeNull();
  });

  it("a failed install after a manual check shows Update failed, not Update check failed", async () => {
    clients.check.mockResolvedValueOnce(null).mockResolvedValue(updateHandle({}, () => Promise.reject("no space left")));
    mount();
    await startupCheckDone(store);
    await manualCheck();
    fireEvent.click((await screen.findAllByRole("button", { name: "Update" }))[0]);
    expect(await screen.findByText("Update failed")).toBeInTheDocument();
    expect(screen.getByText("Update download/install failed.")).toBeInTheDocument();
    expect(screen.queryByText("Update check failed")).toBeNull();
  });
});

describe("installed notice", () => {
  beforeEach(() => settings.resolve({}));

  async function mountInstalled() {
    clients.check.mockResolvedValue(updateHandle());
    mount();
    expect(await screen.findByText("Update ready")).toBeInTheDocument();
  }

  it.each([
    ["an error object", new Error("The host could not restart."), "The host could not restart."],
    ["a plain text", "nope", "Failed to restart the app."],
  ])("a restart refused with %s shows Restart failed for 6 s; Update ready stays", async (_name, reason, text) => {
    const error = vi.spyOn(sonner.toast, "error");
    await mountInstalled();
    clients.relaunch.mockRejectedValueOnce(reason).mockResolvedValueOnce();
    fireEvent.click(button("Restart")!);
    expect(await screen.findByText("Restart failed")).toBeInTheDocument();
    expect(error).toHaveBeenLastCalledWith("Restart failed", { description: text, duration: 6000, position: "bottom-right" });
    expect(screen.getByText("Update ready")).toBeInTheDocument();
    fireEvent.click(button("Restart")!);
    await waitFor(() => expect(clients.relaunch).toHaveBeenCalledTimes(2));
  });

  it("a missing process module gives its own restart failure text", async () => {
    vi.resetModules();
    vi.doMock("@/lib/updater", () => ({ check: () => clients.check() }));
    vi.doMock("@/lib/process", () => {
      throw new Error("module failed to load");
    });
    await loadPage();
    await mountInstalled();
    fireEvent.click(button("Restart")!);
    expect(await screen.findByText(store.missingProcessMessage)).toBeInTheDocument();
  });

  it("dismissing the downloading notice does not stop the download", async () => {
    const done = deferred<void>();
    clients.check.mockResolvedValue(updateHandle({}, () => done.promise));
    mount();
    expect(await screen.findByText("Downloading update...")).toBeInTheDocument();
    fireEvent.click(closeButtonOf("Downloading update..."));
    await waitFor(() => expect(screen.queryByText("Downloading update...")).toBeNull());
    act(() => done.resolve());
    expect(await screen.findByText("Update ready")).toBeInTheDocument();
  });
});

describe("UpdateToast", () => {
  it.each([
    ["available", true, "1.2.0", "Update 1.2.0 available. Downloading...", null],
    ["available", true, null, "Update available. Downloading...", null],
    ["available", false, "1.2.0", "Update 1.2.0 available", "Update"],
    ["available", false, null, "Update available", "Update"],
    ["downloading", false, "1.2.0", "Downloading update...", null],
    ["installed", true, null, "Update ready", "Restart"],
  ] as const)("%s (automatic %s, version %s) reads %s", async (variant, isAutoUpdating, version, text, action) => {
    const { UpdateToast } = await import("./update-toast");
    const handlers = { onUpdate: vi.fn(), onRestart: vi.fn(), onDismiss: vi.fn() };
    render(<UpdateToast variant={variant} version={version} isAutoUpdating={isAutoUpdating} {...handlers} />);
    expect(screen.getByText(text)).toBeInTheDocument();
    const buttons = screen.getAllByRole("button").map((b) => b.textContent || b.getAttribute("aria-label"));
    expect(buttons).toEqual(action ? [action, "Close"] : ["Close"]);
    if (action) fireEvent.click(button(action)!);
    fireEvent.click(button("Close")!);
    expect(handlers.onDismiss).toHaveBeenCalledTimes(1);
    expect(handlers.onUpdate).toHaveBeenCalledTimes(action === "Update" ? 1 : 0);
    expect(handlers.onRestart).toHaveBeenCalledTimes(action === "Restart" ? 1 : 0);
  });
});
