import "@/ui/testing/dom";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resolveWindowBootstrap } from "@/shell/window-bootstrap";
import { WindowBootstrapProvider } from "@/shell/window-bootstrap-context";
import { folderService, noteService } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import { MainApp } from "./main-app";
import { ModalProvider } from "./modal";
import { sidebarKeyTarget, folderIndent, folderRoots, sanitizeSnippet } from "./left-sidebar";
import { welcomeNoteContent, welcomeNoteTitle } from "./welcome-note";
import { accountDisplayName, membershipLabel } from "./account-menu";
import { makeFolder } from "@/store/testing/fixtures";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { serializeMarkdown } from "@/editor/format";
import { signOut, type AuthSession } from "@/auth/session";
import { windowSessionService } from "@/store";
import { FakeVaultDevice, FakeVaultService } from "@/vault/testing/fake-vault-host";
import { VaultHostContext } from "@/vault/vault-host";

// jsdom measures no text: ProseMirror's scrolling to the caret gets empty boxes.
if (!Range.prototype.getClientRects) {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
}

/** The rich editor of the note view, once it shows a note whose text contains `text`. */
async function shownEditor(text = ""): Promise<TiptapEditor> {
  let found: TiptapEditor | null = null;
  await waitFor(
    () => {
      const content = screen.getByTestId("pennova-editor-content") as unknown as { editor: TiptapEditor };
      expect(content.editor.getText()).toContain(text);
      found = content.editor;
    },
    // The first note waits for the editor's code, which loads on demand.
    { timeout: 20_000 },
  );
  return found!;
}

vi.mock("@/shell/updater", () => ({
  useAppUpdate: () => ({ checkForUpdates: async () => {} }),
  AppUpdateToasts: () => null,
}));

// A signed-in user without memberships unless a test gives a session: the organisation's access is active.
const auth = vi.hoisted(() => ({ session: null as AuthSession | null }));
vi.mock("@/auth/use-native-auth-session", () => ({
  useNativeAuthSession: () => ({
    session: auth.session,
    isHydrating: false,
    isSignedIn: true,
    refreshSession: async () => {},
    signOut: async () => {},
  }),
}));

const ORG = "org-1";

function mount(vaultDevice?: FakeVaultDevice) {
  const bootstrap = resolveWindowBootstrap("/", "browser", `?orgId=${ORG}`);
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const app = (
    <QueryClientProvider client={queryClient}>
      <WindowBootstrapProvider bootstrap={bootstrap}>
        <ModalProvider>
          <MainApp />
        </ModalProvider>
      </WindowBootstrapProvider>
    </QueryClientProvider>
  );
  return render(vaultDevice ? <VaultHostContext.Provider value={vaultDevice.deps}>{app}</VaultHostContext.Provider> : app);
}

const rowTitles = () => [...document.querySelectorAll("[data-sidebar-note-id]")].map((row) => row.querySelector("span span")?.textContent);

// The editor and the settings dialog load on first use; loading them here keeps those loads
// (which can take seconds on a busy machine) out of each case's waits.
beforeAll(async () => {
  await Promise.all([import("@/editor/editor"), import("@/settings/settings-modal")]);
}, 60_000);

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
  auth.session = null;
});

// Whole-window tests: generous time, as the machine may be busy with other builds.
configure({ asyncUtilTimeout: 5000 });
describe("MainApp", { timeout: 30_000 }, () => {
  it("offers the welcome note without notes, and creates it exactly", async () => {
    mount();
    await userEvent.click(await screen.findByRole("button", { name: "Create my first note" }));
    const editor = await shownEditor("Start anywhere.");
    // The editor shows the stored text as it is: writing it back would change nothing.
    expect(serializeMarkdown(editor.state.doc)).toBe(welcomeNoteContent);
    expect(screen.getByTestId("pennova-editor-title-input")).toHaveValue(welcomeNoteTitle);
    const [stored] = await noteService.listSummaries({ organizationId: ORG });
    const note = await noteService.get({ organizationId: ORG, noteId: stored.id });
    expect(note!.title).toBe(welcomeNoteTitle);
    expect(note!.content).toBe(welcomeNoteContent);
    expect(note!.metadata).toEqual({ editor: { collapsedSections: { "l2:/a-few-more-things:1": true } } });
  });

  it("creates a note from the sidebar, takes its title and text, and saves them", async () => {
    mount();
    await screen.findByText("No folders yet.");
    await userEvent.click(screen.getAllByRole("button", { name: "Create note" })[0]);
    const title = await screen.findByTestId("pennova-editor-title-input");
    // A new, empty "Untitled" note starts in its title.
    await waitFor(() => expect(title).toHaveFocus());
    await userEvent.clear(title);
    await userEvent.type(title, "Shopping{Enter}");
    const editor = await shownEditor();
    // Enter leaves the title for the start of the text.
    expect(editor.isFocused || document.activeElement === editor.view.dom).toBe(true);
    act(() => {
      editor.commands.insertContent("milk");
    });
    await waitFor(
      async () => {
        const [note] = await noteService.listSummaries({ organizationId: ORG });
        expect(await noteService.get({ organizationId: ORG, noteId: note.id })).toMatchObject({ title: "Shopping", content: "milk" });
      },
      { timeout: 3000 },
    );
    expect(rowTitles()).toEqual(["Shopping"]);
  });

  it("signing out writes what the editor holds first, without waiting for the save delay", async () => {
    const note = await noteService.create({ organizationId: ORG, title: "Diary", content: "day one" });
    mount();
    await userEvent.click(await screen.findByText("Diary"));
    const editor = await shownEditor("day one");
    act(() => {
      editor.commands.insertContentAt(editor.state.doc.content.size - 1, " and two");
    });
    // Neither the editor's report (250 ms) nor the save (500 ms) has run yet.
    expect(await noteService.get({ organizationId: ORG, noteId: note.id })).toMatchObject({ content: "day one" });
    // This test page has no desktop host to hold a session row, so the sign-out fails after its
    // first step; that step, the flush, is what is tested here.
    await expect(signOut()).rejects.toThrow(/desktop host/);
    expect(await noteService.get({ organizationId: ORG, noteId: note.id })).toMatchObject({ content: "day one and two" });
  });

  it("the note's \"...\" menu beside its title changes the note's page", async () => {
    const note = await noteService.create({ organizationId: ORG, title: "Layout", content: "text" });
    mount();
    await userEvent.click(await screen.findByText("Layout"));
    await shownEditor("text");
    await userEvent.click(screen.getByRole("button", { name: "Note actions" }));
    const items = (await screen.findAllByRole("menuitem")).map((item) => item.textContent);
    expect(items).toEqual([
      "Copy as Plain Text",
      "Copy as Markdown",
      "Auto Format Note",
      "Copy Note Link",
      "Appearance",
      "Page Options",
      "Open in New Tab",
      "Open in New Window",
      "Hide Note",
      "Lock Note",
      "Archive Note",
      "Delete Note",
      "Save as",
      "Share Note",
    ]);
    await userEvent.click(screen.getByRole("menuitem", { name: "Appearance" }));
    await userEvent.click(await screen.findByRole("menuitemradio", { name: "Narrow" }));
    await waitFor(async () => {
      expect((await noteService.get({ organizationId: ORG, noteId: note.id }))!.settings.pageWidth).toBe("narrow");
    });
  });

  it("a sidebar row's context menu lists the note's actions in order, link and share last", async () => {
    await noteService.create({ organizationId: ORG, title: "Menu", content: "text" });
    mount();
    fireEvent.contextMenu(await screen.findByText("Menu"));
    const items = await screen.findAllByRole("menuitem");
    expect(items.map((item) => [item.textContent, item.getAttribute("aria-disabled") === "true"])).toEqual([
      ["Close Tab", true],
      ["Open in New Tab", false],
      ["Open in New Window", false],
      ["Hide Note", false],
      ["Lock Note", false],
      ["Archive Note", false],
      ["Delete Note", false],
      ["Copy Note Link", false],
      ["Share Note", false],
    ]);
  });

  // The password is derived with real Argon2id: slow on a busy machine.
  it("Lock Note without a vault sets the vault up and then locks the note", { timeout: 60_000 }, async () => {
    const note = await noteService.create({ organizationId: ORG, title: "Diary", content: "dear diary" });
    const device = new FakeVaultDevice(new FakeVaultService());
    mount(device);
    fireEvent.contextMenu(await screen.findByText("Diary"));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Lock Note" }));
    await screen.findByRole("dialog", { name: "Set vault password" });
    await userEvent.keyboard("harbour lights{Tab}harbour lights{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull(), { timeout: 30_000 });
    expect(device.flags.get(ORG)).toBe(true);
    await waitFor(async () => expect((await noteService.get({ organizationId: ORG, noteId: note.id }))!.locked).toBe(true), {
      timeout: 5000,
    });
  });

  it("cancelling the vault set-up of Lock Note leaves the note unlocked", async () => {
    const note = await noteService.create({ organizationId: ORG, title: "Diary", content: "dear diary" });
    mount(new FakeVaultDevice(new FakeVaultService()));
    fireEvent.contextMenu(await screen.findByText("Diary"));
    await userEvent.click(await screen.findByRole("menuitem", { name: "Lock Note" }));
    await screen.findByRole("dialog", { name: "Set vault password" });
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect((await noteService.get({ organizationId: ORG, noteId: note.id }))!.locked).toBe(false);
  });

  it("search narrows the list and Escape brings the full list back", async () => {
    await noteService.create({ organizationId: ORG, title: "Alpha", content: "first" });
    await noteService.create({ organizationId: ORG, title: "Beta", content: "second" });
    mount();
    await waitFor(() => expect(rowTitles()).toHaveLength(2));
    const search = screen.getByPlaceholderText("Search...");
    await userEvent.type(search, "alpha");
    await waitFor(() => expect(rowTitles()).toEqual(["Alpha"]));
    expect(screen.getByText("Results")).toBeInTheDocument();
    await userEvent.type(search, "{Escape}");
    expect(search).toHaveValue("");
    await waitFor(() => expect(rowTitles()).toHaveLength(2));
    await userEvent.type(search, "zzz");
    expect(await screen.findByText("No matching notes.")).toBeInTheDocument();
  });

  it("opens a clicked note and moves on with ArrowDown after the click", async () => {
    // A fake clock only while storing, so that the second note is the newer one.
    vi.useFakeTimers({ toFake: ["Date"] });
    await noteService.create({ organizationId: ORG, title: "Older", content: "older text" });
    vi.setSystemTime(Date.now() + 5);
    await noteService.create({ organizationId: ORG, title: "Newer", content: "newer text" });
    vi.useRealTimers();
    mount();
    await waitFor(() => expect(rowTitles()).toEqual(["Newer", "Older"]));
    await userEvent.click(screen.getByText("Newer"));
    await shownEditor("newer text");
    await userEvent.keyboard("{ArrowDown}");
    await shownEditor("older text");
  });

  it("draws only a window of a long notes list, at its full height", async () => {
    for (let i = 0; i < 1000; i += 1) await noteService.create({ organizationId: ORG, title: `Note ${i}`, content: "" });
    mount();
    await waitFor(() => expect(document.querySelectorAll("[data-sidebar-note-id]").length).toBeGreaterThan(0));
    const drawn = document.querySelectorAll("[data-sidebar-note-id]").length;
    expect(drawn).toBeLessThan(120);
    const list = document.querySelector("[data-sidebar-note-id]")!.closest("ul")!;
    expect(list.style.height).toBe(`${1000 * 26}px`);
  });

  it("deleting a folder asks first, with a strict modal, and removes its notes", async () => {
    const folder = await folderService.create({ organizationId: ORG, title: "Trips" });
    const note = await noteService.create({ organizationId: ORG, title: "Rome", content: "" });
    await noteService.updateCore({ organizationId: ORG, noteId: note.id, title: "Rome", content: "", folderId: folder.id });
    mount();
    const row = await screen.findByText("Trips");
    fireEvent.contextMenu(row);
    await userEvent.click(await screen.findByRole("menuitem", { name: "Delete folder" }));
    const dialog = await screen.findByRole("alertdialog", { name: "Delete folder subtree?" });
    expect(dialog).toHaveTextContent('Delete "Trips" and all nested folders? All notes in this folder subtree will be deleted.');
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByText("Trips")).toBeNull());
    expect(await noteService.listSummaries({ organizationId: ORG })).toEqual([]);
    await act(async () => {});
  });
});

/** Presses the primary button on `element` at `x` and moves the pointer by `moves`, then releases it. */
function drag(element: Element, x: number, moves: number[]) {
  fireEvent.pointerDown(element, { button: 0, clientX: x });
  for (const dx of moves) fireEvent.pointerMove(window, { clientX: x + dx });
  fireEvent.pointerUp(window, { clientX: x + (moves.at(-1) ?? 0) });
}

/** The width the sidebar `slot` is drawn at: the nearest --sidebar-width at or above it. */
function widthOf(slot: string): string {
  for (let at = document.querySelector<HTMLElement>(`[data-slot="${slot}"]`); at; at = at.parentElement) {
    const width = at.style.getPropertyValue("--sidebar-width");
    if (width) return width;
  }
  return "";
}

describe("sidebar widths", { timeout: 30_000 }, () => {
  it.each([
    ["150 px to the right stops at 300 px", [60, 150], "300px"],
    ["150 px to the left stops at 200 px", [-60, -150], "200px"],
    ["40 px to the right gives 260 px", [40], "260px"],
  ])("dragging the left edge %s, and a new page starts at 220 px again", async (_name, moves, width) => {
    const first = mount();
    const handle = await screen.findByRole("separator", { name: "Resize left sidebar" });
    expect(handle).toHaveAttribute("aria-orientation", "vertical");
    drag(handle, 220, moves);
    expect(widthOf("left-sidebar")).toBe(width);
    expect(document.body.style.cursor).toBe("");
    first.unmount();
    mount();
    await screen.findByRole("separator", { name: "Resize left sidebar" });
    expect(widthOf("left-sidebar")).toBe("220px");
  });

  const mainSession = () => windowSessionService.get({ organizationId: ORG, windowId: `main-${ORG}` });

  it("stores the details width a drag ends on, and the next page shows it", async () => {
    const first = mount();
    await userEvent.click(await screen.findByRole("button", { name: "Toggle note details" }));
    const handle = await screen.findByRole("separator", { name: "Resize right sidebar" });
    expect(widthOf("note-details-sidebar")).toBe("280px");
    // While dragging the page shows the column-resize pointer and selects no text.
    fireEvent.pointerDown(handle, { button: 0, clientX: 900 });
    expect(document.body.style.cursor).toBe("col-resize");
    expect(document.body.style.userSelect).toBe("none");
    fireEvent.pointerMove(window, { clientX: 870 });
    fireEvent.pointerMove(window, { clientX: 850.4 });
    fireEvent.pointerUp(window, { clientX: 850.4 });
    expect(document.body.style.cursor).toBe("");
    expect(widthOf("note-details-sidebar")).toBe("330px");
    await waitFor(async () => expect(await mainSession()).toMatchObject({ right_sidebar_width: 330 }));
    first.unmount();
    mount();
    await userEvent.click(await screen.findByRole("button", { name: "Toggle note details" }));
    await waitFor(() => expect(widthOf("note-details-sidebar")).toBe("330px"));
  });

  it("the details panel counts the active note's words once opened, and follows a switch", async () => {
    await noteService.create({ organizationId: ORG, title: "Short", content: "one two three" });
    await noteService.create({ organizationId: ORG, title: "Longer", content: "# Head\n\nfour **five** six seven" });
    mount();
    const stat = (label: string) => screen.getByText(label).nextElementSibling?.textContent;
    fireEvent.click(await screen.findByText("Short"));
    await shownEditor("one two three");
    await userEvent.click(screen.getByRole("button", { name: "Toggle note details" }));
    await waitFor(() => expect(stat("Words")).toBe("3"));
    expect(stat("Characters")).toBe("13");
    fireEvent.click(screen.getByText("Longer"));
    await shownEditor("four five six seven");
    await waitFor(() => expect(stat("Words")).toBe("5"));
  });

  it("a click on the details edge without moving stores nothing, and a secondary press starts no drag", async () => {
    mount();
    await userEvent.click(await screen.findByRole("button", { name: "Toggle note details" }));
    const handle = await screen.findByRole("separator", { name: "Resize right sidebar" });
    await waitFor(async () => expect(await mainSession()).not.toBeNull());
    const before = await mainSession();
    drag(handle, 900, []);
    fireEvent.pointerDown(handle, { button: 2, clientX: 900 });
    fireEvent.pointerMove(window, { clientX: 800 });
    fireEvent.pointerUp(window, { clientX: 800 });
    expect(widthOf("note-details-sidebar")).toBe("280px");
    await act(async () => {});
    expect(await mainSession()).toEqual(before);
  });
});

describe("the account menu", { timeout: 30_000 }, () => {
  const session = (memberships: AuthSession["memberships"], user: Partial<AuthSession["user"]> = {}): AuthSession => ({
    expiresAt: "2030-01-01T00:00:00Z",
    scope: null,
    activeOrganizationId: ORG,
    memberships,
    user: { id: "u1", email: "ada@example.com", firstName: "Ada", lastName: "Lovelace", name: null, image: null, ...user },
  });
  const membership = (id: string, name: string | null, slug: string | null = null) => ({
    organization: { id, name, slug, status: null },
    role: "member",
  });
  const openMenu = async () => {
    await userEvent.click(await screen.findByRole("button", { name: "Open settings" }));
    return screen.findByRole("menu");
  };

  it("names the user, lists the items in order and offers the workspaces", async () => {
    auth.session = session([membership(ORG, "Home"), membership("org-2", null, "work-team"), membership("org-3", null)]);
    mount();
    const menu = await openMenu();
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((item) => item.textContent),
    ).toEqual(["Ada Lovelaceada@example.com", "Workspace", "Show hidden notes", "Export all notes", "Settings"]);
    expect(within(menu).getAllByRole("menuitem")[0]).toHaveAttribute("aria-disabled", "true");
    await userEvent.click(within(menu).getByRole("menuitem", { name: "Workspace" }));
    const choices = await screen.findAllByRole("menuitemradio");
    expect(choices.map((item) => [item.textContent, item.getAttribute("aria-checked")])).toEqual([
      ["Home", "true"],
      ["work-team", "false"],
      ["org-3", "false"],
    ]);
  });

  it("without a session says so, offers no workspaces, and shows hidden notes on request", async () => {
    const hidden = await noteService.create({ organizationId: ORG, title: "Secret plans", content: "" });
    await noteService.updateFlags({ organizationId: ORG, noteId: hidden.id, hidden: true });
    mount();
    await screen.findByText("No folders yet.");
    expect(screen.queryByText("Secret plans")).toBeNull();
    const menu = await openMenu();
    expect(within(menu).getAllByRole("menuitem")[0]).toHaveTextContent("Not signed in");
    await userEvent.click(within(menu).getByRole("menuitem", { name: "Workspace" }));
    expect(await screen.findByRole("menuitem", { name: "No workspaces" })).toHaveAttribute("aria-disabled", "true");
    await userEvent.keyboard("{Escape}");
    await userEvent.click(screen.getByRole("menuitem", { name: "Show hidden notes" }));
    expect(await screen.findByText("Secret plans")).toBeInTheDocument();
  });

  it("in a workspace whose membership is gone, says that access was revoked", async () => {
    auth.session = session([membership("org-2", "Other")]);
    mount();
    const menu = await openMenu();
    await userEvent.click(within(menu).getByRole("menuitem", { name: "Workspace" }));
    expect(await screen.findByRole("menuitem", { name: "Workspace access revoked. Switch workspaces." })).toHaveAttribute(
      "aria-disabled",
      "true",
    );
  });

  it("opens the settings dialog", async () => {
    mount();
    const menu = await openMenu();
    await userEvent.click(within(menu).getByRole("menuitem", { name: "Settings" }));
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
  });
});

describe("account names", () => {
  const user = (fields: Partial<Parameters<typeof accountDisplayName>[0] & object>) => ({
    name: null,
    firstName: null,
    lastName: null,
    email: "ada@example.com",
    ...fields,
  });
  it.each([
    ["the name first", user({ name: "Countess", firstName: "Ada" }), "Countess"],
    ["first and last name", user({ firstName: "Ada", lastName: "Lovelace" }), "Ada Lovelace"],
    ["a first name alone", user({ firstName: "Ada" }), "Ada"],
    ["a blank name counts as none", user({ name: "  ", lastName: "Lovelace" }), "Lovelace"],
    ["else the e-mail address", user({}), "ada@example.com"],
    ["no user", null, "Not signed in"],
  ])("%s", (_name, input, expected) => {
    expect(accountDisplayName(input)).toBe(expected);
  });

  it.each([
    [{ id: "o1", name: "Home", slug: "home" }, "Home"],
    [{ id: "o1", name: null, slug: "home" }, "home"],
    [{ id: "o1", name: " ", slug: null }, "o1"],
  ])("workspace %o is labelled %s", (organization, label) => {
    expect(membershipLabel({ organization: { status: null, ...organization } })).toBe(label);
  });
});

describe("sidebar rules", () => {
  it.each([
    { order: ["a", "b", "c"], start: "c", key: "ArrowDown" as const, end: false, target: null },
    { order: ["a", "b", "c"], start: "a", key: "ArrowUp" as const, end: false, target: null },
    { order: ["a", "b", "c"], start: null, key: "ArrowUp" as const, end: false, target: "c" },
    { order: ["a", "b", "c"], start: "b", key: "ArrowDown" as const, end: true, target: "c" },
    { order: [], start: null, key: "ArrowDown" as const, end: false, target: null },
  ])("$key from $start in $order (to end: $end) reaches $target", ({ order, start, key, end, target }) => {
    expect(sidebarKeyTarget(order, start, key, end)).toBe(target);
  });

  it.each([
    [0, 0],
    [3, 36],
    [10, 120],
    [14, 120],
  ])("a folder at depth %i is indented %i px", (depth, px) => {
    expect(folderIndent(depth)).toBe(px);
  });

  it("draws a folder whose parent is gone as a root", () => {
    const folders = [
      makeFolder({ id: "a" }),
      makeFolder({ id: "b", parent_folder_id: "a" }),
      makeFolder({ id: "c", parent_folder_id: "gone" }),
    ];
    expect(folderRoots(folders).map((f) => f.id)).toEqual(["a", "c"]);
  });

  it("keeps only the search's bold marks in a snippet", () => {
    expect(sanitizeSnippet('<b>milk</b> <img src=x onerror="alert(1)">')).toBe(
      "<b>milk</b> &lt;img src=x onerror=&quot;alert(1)&quot;&gt;",
    );
  });
});
