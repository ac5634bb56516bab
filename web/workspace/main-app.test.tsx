import "@/ui/testing/dom";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resolveWindowBootstrap } from "@/shell/window-bootstrap";
import { WindowBootstrapProvider } from "@/shell/window-bootstrap-context";
import { folderService, noteService } from "@/store";
import { resetStores } from "@/store/get-store";
import { resetBrowserLocalState } from "@/store/memory-store";
import { MainApp } from "./main-app";
import { ModalProvider } from "./modal";
import { sidebarKeyTarget, folderIndent, folderRoots, sanitizeSnippet } from "./left-sidebar";
import { welcomeNoteContent, welcomeNoteTitle } from "./welcome-note";
import { makeFolder } from "@/store/testing/fixtures";
import type { Editor as TiptapEditor } from "@tiptap/core";
import { serializeMarkdown } from "@/editor/format";
import { signOut } from "@/auth/session";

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
    { timeout: 5000 },
  );
  return found!;
}

vi.mock("@/shell/updater", () => ({
  useAppUpdate: () => ({ checkForUpdates: async () => {} }),
  AppUpdateToasts: () => null,
}));

// A signed-in user without memberships: the organisation's access is active.
vi.mock("@/auth/use-native-auth-session", () => ({
  useNativeAuthSession: () => ({
    session: null,
    isHydrating: false,
    isSignedIn: true,
    refreshSession: async () => {},
    signOut: async () => {},
  }),
}));

const ORG = "org-1";

function mount() {
  const bootstrap = resolveWindowBootstrap("/", "browser", `?orgId=${ORG}`);
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={queryClient}>
      <WindowBootstrapProvider bootstrap={bootstrap}>
        <ModalProvider>
          <MainApp />
        </ModalProvider>
      </WindowBootstrapProvider>
    </QueryClientProvider>,
  );
}

const rowTitles = () => [...document.querySelectorAll("[data-sidebar-note-id]")].map((row) => row.querySelector("span span")?.textContent);

beforeEach(() => {
  resetStores("browser-local-state");
  resetBrowserLocalState();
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
      "Save as Markdown...",
      "Save as Plain Text...",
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
    ]);
    await userEvent.click(screen.getByRole("menuitem", { name: "Appearance" }));
    await userEvent.click(await screen.findByRole("menuitemradio", { name: "Narrow" }));
    await waitFor(async () => {
      expect((await noteService.get({ organizationId: ORG, noteId: note.id }))!.settings.pageWidth).toBe("narrow");
    });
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
